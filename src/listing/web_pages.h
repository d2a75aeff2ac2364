// The pages of the node's web listing, as text: an index of the areas, a
// page per area, a page of the new files and the style sheet they share
// (the traffic page is in web_chart.h). Pure functions from the records of
// web_model.h to HTML; writing them is the caller's business.
//
// The pages are plain HTML and CSS, need no script, and fit a phone's
// screen (viewport, fluid layout, tables that become stacked rows on a
// narrow screen). Every text from the records is escaped (HtmlEscape); a
// download link is made only when the node has a usable base URL.
#ifndef ZORVIK_LISTING_WEB_PAGES_H_
#define ZORVIK_LISTING_WEB_PAGES_H_

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "listing/web_model.h"

namespace zorvik {

// The names of the files of the web listing, beside the area pages.
inline constexpr std::string_view kIndexPageName = "index.html";
inline constexpr std::string_view kNewFilesPageName = "newfiles.html";
inline constexpr std::string_view kTrafficPageName = "traffic.html";
inline constexpr std::string_view kStyleSheetName = "style.css";

std::string RenderStyleSheet();

// The areas in the given order: tag (linking to the area's page),
// description, number of files, their size and the last arrival; a total
// row after them.
std::string RenderIndexPage(const ListingNode& node, const std::vector<ListedArea>& areas);

// One area: its description and every file with size, date, description
// and, with a base URL, a download link. An area without files says so.
std::string RenderAreaPage(const ListingNode& node, const ListedArea& area);

// The new files of all areas (IsNewFile), newest first, each with its area.
std::string RenderNewFilesPage(const ListingNode& node, const std::vector<ListedArea>& areas);

// The download link of a file: JoinUrl(baseUrl, {area tag, file name});
// empty when the node has no usable base URL (UsableBaseUrl).
std::string FileUrl(const ListingNode& node, const ListedArea& area, const ListedFile& file);

// Whether the file arrived within the node's newDays days before now.
bool IsNewFile(const ListingNode& node, const ListedFile& file);

// The local date of t as "YYYY-MM-DD".
std::string IsoDate(std::time_t t);

// What every page begins and ends with: the document head (title, character
// set, viewport, style sheet), the node's name and address and the links
// between the pages; the footer says when the listing was made.
std::string PageStart(const ListingNode& node, std::string_view title);
std::string PageEnd(const ListingNode& node);

}  // namespace zorvik

#endif  // ZORVIK_LISTING_WEB_PAGES_H_
