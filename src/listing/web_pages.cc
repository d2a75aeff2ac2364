/*
 * Builds the HTML pages of the web listing from the records of web_model.h: the index of areas,
 * one page per area, the page of new files, and the style sheet they all link to. Each page is
 * PageStart, then a body, then PageEnd. Body rows are made of Cell, and each cell carries a
 * data-label that the style sheet's narrow-screen rules print in front of the value. Texts from
 * the records go through HtmlEscape. File links come only from FileUrl, which returns empty unless
 * the base URL passes UsableBaseUrl. Dates come from IsoDate in local time, so the time zone
 * setting decides which day is printed.
 */
#include "listing/web_pages.h"

#include <algorithm>
#include <cstdio>

#include "listing/web_text.h"
#include "platform/clock.h"

namespace zorvik {

namespace {

// At widths of 40rem or less the list tables become stacked blocks: each cell's data-label is
// printed before its content, and empty cells are hidden.
constexpr char kStyleSheet[] = R"(:root { color-scheme: light dark; }
body { font-family: system-ui, sans-serif; line-height: 1.4; margin: 0 auto; max-width: 64rem;
       padding: 0 1rem; }
header { border-bottom: 1px solid #8886; padding: .5rem 0; }
header .node { font-size: 1.2rem; font-weight: bold; margin: 0; }
header .address { font-weight: normal; white-space: nowrap; }
nav a { display: inline-block; margin: .2rem 1rem .2rem 0; }
h1 { font-size: 1.5rem; overflow-wrap: anywhere; }
table { border-collapse: collapse; width: 100%; }
th, td { border-bottom: 1px solid #8884; padding: .3rem .5rem; text-align: left;
         vertical-align: top; }
.num { text-align: right; white-space: nowrap; }
.date { white-space: nowrap; }
.desc { white-space: pre-line; overflow-wrap: anywhere; }
.name { font-family: ui-monospace, "DejaVu Sans Mono", monospace, monospace;
        overflow-wrap: anywhere; }
tfoot td { font-weight: bold; }
footer { border-top: 1px solid #8886; color: #888; font-size: .9rem; margin-top: 2rem; }
svg.chart { display: block; height: auto; max-width: 100%; width: 100%; }
svg.chart .in { fill: #2b7bb9; }
svg.chart .out { fill: #d97a1f; }
svg.chart .axis { stroke: #888; stroke-width: 1; }
svg.chart text { fill: #888; font-family: sans-serif; font-size: 10px; }
.legend .in { color: #2b7bb9; }
.legend .out { color: #d97a1f; }
@media (max-width: 40rem) {
  table.list thead { display: none; }
  table.list tr { border-bottom: 1px solid #8886; display: block; padding: .4rem 0; }
  table.list td { border: 0; display: block; padding: .1rem 0; text-align: left; }
  table.list td:empty { display: none; }
  table.list td[data-label]::before { content: attr(data-label) ": "; font-family: system-ui,
                                      sans-serif; font-weight: bold; }
}
)";

// Class and label are inserted unescaped and html is inserted as given. Callers therefore pass
// fixed strings for class and label, and already escaped markup for the content.
std::string Cell(std::string_view cssClass, std::string_view label, std::string_view html) {
  return "<td class=\"" + std::string(cssClass) + "\" data-label=\"" + std::string(label) + "\">" +
         std::string(html) + "</td>";
}

// A time of 0 means no date, as for an area without files, and prints "-" without a <time>
// element.
std::string DateCell(std::time_t t, std::string_view label = "Date") {
  const std::string date = t == 0 ? "-" : IsoDate(t);
  return Cell("date", label, t == 0 ? date : "<time datetime=\"" + date + "\">" + date + "</time>");
}

// Shows the rounded size and keeps the exact count in the title: 10240 bytes show "10.0K" with the
// title "10240 bytes".
std::string SizeCell(std::uint64_t bytes) {
  return Cell("num", "Size",
              "<span title=\"" + std::to_string(bytes) + " bytes\">" + HumanSize(bytes) + "</span>");
}

// pageName is escaped as well, though AreaPageName builds it only from lowercase letters, digits,
// '-', '_' and ".html".
std::string AreaLink(const ListedArea& area) {
  return "<a href=\"" + HtmlEscape(area.pageName) + "\">" + HtmlEscape(area.tag) + "</a>";
}

// The file's name, a download link when there is a URL.
std::string FileNameHtml(const ListingNode& node, const ListedArea& area, const ListedFile& file) {
  const std::string url = FileUrl(node, area, file);
  // Without a usable URL the name goes in a span with the same "file" class, so file names are
  // styled the same either way.
  if (url.empty()) return "<span class=\"file\">" + HtmlEscape(file.name) + "</span>";
  return "<a class=\"file\" href=\"" + HtmlEscape(url) + "\">" + HtmlEscape(file.name) + "</a>";
}

// withArea adds the area's link as the second column: the new-files page passes true, an area page
// passes false.
std::string FileRow(const ListingNode& node, const ListedArea& area, const ListedFile& file,
                    bool withArea) {
  std::string row = "<tr>" + Cell("name", "File", FileNameHtml(node, area, file));
  if (withArea) row += Cell("area", "Area", AreaLink(area));
  row += SizeCell(file.size) + DateCell(file.arrived);
  // Passing true keeps the "\n" of multi-line descriptions; the .desc rule white-space: pre-line
  // shows them as line breaks.
  row += Cell("desc", "Description", HtmlEscape(file.description, true));
  return row + "</tr>\n";
}

// The columns must match FileRow's for the same withArea. The tbody opened here is closed by the
// caller.
std::string FileTableHead(bool withArea) {
  std::string head = "<table class=\"list files\">\n<thead><tr><th>File</th>";
  if (withArea) head += "<th>Area</th>";
  return head + "<th class=\"num\">Size</th><th>Date</th><th>Description</th></tr></thead>\n<tbody>\n";
}

}  // namespace

// Uses the local date. The modulo operations keep each number within its field width, so the text
// is at most 10 characters and fits the buffer.
std::string IsoDate(std::time_t t) {
  const std::tm local = LocalTime(t);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", (local.tm_year + 1900) % 10000,
                (local.tm_mon + 1) % 100, local.tm_mday % 100);
  return text;
}

std::string FileUrl(const ListingNode& node, const ListedArea& area, const ListedFile& file) {
  if (!UsableBaseUrl(node.baseUrl)) return "";
  return JoinUrl(node.baseUrl, {area.tag, file.name});
}

bool IsNewFile(const ListingNode& node, const ListedFile& file) {
  // The boundary is exclusive: with newDays 7, a file exactly 7*86400 seconds old is not new, and
  // a file one second younger is.
  return file.arrived > node.now - static_cast<std::time_t>(node.newDays) * 86400;
}

// Escapes the title, the node's name and its address; the page names in the nav are constants.
std::string PageStart(const ListingNode& node, std::string_view title) {
  const std::string nodeName = HtmlEscape(node.name);
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<title>" + HtmlEscape(title) + " - " + nodeName + "</title>\n";
  page += "<link rel=\"stylesheet\" href=\"" + std::string(kStyleSheetName) + "\">\n";
  page += "</head>\n<body>\n<header>\n<p class=\"node\">" + nodeName +
          " <span class=\"address\">" + HtmlEscape(node.address) + "</span></p>\n";
  page += "<nav><a href=\"" + std::string(kIndexPageName) + "\">Areas</a> <a href=\"" +
          std::string(kNewFilesPageName) + "\">New files</a> <a href=\"" +
          std::string(kTrafficPageName) +
          "\">Traffic</a> <a href=\"ALLFILES.TXT\">ALLFILES.TXT</a> "
          "<a href=\"NEWFILES.TXT\">NEWFILES.TXT</a></nav>\n</header>\n<main>\n";
  return page;
}

std::string PageEnd(const ListingNode& node) {
  // The footer prints node.now as the local date plus HH:MM, which is at most 16 characters.
  const std::tm local = LocalTime(node.now);
  char when[32];
  std::snprintf(when, sizeof when, "%s %02d:%02d", IsoDate(node.now).c_str(), local.tm_hour % 100,
                local.tm_min % 100);
  return "</main>\n<footer><p>Listing of " + HtmlEscape(node.name) + ", " +
         HtmlEscape(node.address) + ", made " + when + ".</p></footer>\n</body>\n</html>\n";
}

std::string RenderStyleSheet() { return kStyleSheet; }

std::string RenderIndexPage(const ListingNode& node, const std::vector<ListedArea>& areas) {
  std::string page = PageStart(node, "File areas");
  page += "<h1>File areas</h1>\n";
  // With no areas the page says so and has neither a table nor a total row.
  if (areas.empty()) return page + "<p>This node keeps no file areas.</p>\n" + PageEnd(node);
  page += "<table class=\"list areas\">\n<thead><tr><th>Area</th><th>Description</th>"
          "<th class=\"num\">Files</th><th class=\"num\">Size</th><th>Last arrival</th></tr>"
          "</thead>\n<tbody>\n";
  // Totals over all areas, built in the same loop as the rows.
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::time_t last = 0;
  for (const ListedArea& area : areas) {
    page += "<tr>" + Cell("name", "Area", AreaLink(area)) +
            Cell("desc", "Description", HtmlEscape(area.description)) +
            Cell("num", "Files", std::to_string(area.files.size())) + SizeCell(TotalBytes(area)) +
            DateCell(LastArrival(area), "Last arrival") + "</tr>\n";
    files += area.files.size();
    bytes += TotalBytes(area);
    // LastArrival is 0 for an empty area, so it never raises last; if no area has files, the
    // footer shows "-".
    last = std::max(last, LastArrival(area));
  }
  // The empty description cell keeps the footer's columns in line with the header's.
  page += "</tbody>\n<tfoot><tr>" + Cell("name", "Areas", std::to_string(areas.size()) + " areas") +
          Cell("desc", "", "") + Cell("num", "Files", std::to_string(files)) + SizeCell(bytes) +
          DateCell(last, "Last arrival") + "</tr></tfoot>\n</table>\n";
  return page + PageEnd(node);
}

std::string RenderAreaPage(const ListingNode& node, const ListedArea& area) {
  std::string page = PageStart(node, area.tag);
  page += "<h1>" + HtmlEscape(area.tag) + "</h1>\n";
  if (!area.description.empty()) page += "<p>" + HtmlEscape(area.description) + "</p>\n";
  // An empty area gets a sentence instead of an empty table.
  if (area.files.empty()) return page + "<p>No files in this area.</p>\n" + PageEnd(node);
  // Uses "file" for exactly one file and "files" otherwise.
  page += "<p>" + std::to_string(area.files.size()) + (area.files.size() == 1 ? " file, " : " files, ") +
          HumanSize(TotalBytes(area)) + ".</p>\n";
  page += FileTableHead(false);
  for (const ListedFile& file : area.files) page += FileRow(node, area, file, false);
  return page + "</tbody>\n</table>\n" + PageEnd(node);
}

std::string RenderNewFilesPage(const ListingNode& node, const std::vector<ListedArea>& areas) {
  // Points into areas and its files, which stay unchanged for this call because they are passed by
  // const reference.
  struct NewFile {
    const ListedArea* area;
    const ListedFile* file;
  };
  std::vector<NewFile> found;
  for (const ListedArea& area : areas) {
    for (const ListedFile& file : area.files) {
      if (IsNewFile(node, file)) found.push_back({&area, &file});
    }
  }
  // Newest first. stable_sort keeps files that arrived at the same time in area order, then in
  // FILES.BBS order.
  std::stable_sort(found.begin(), found.end(), [](const NewFile& a, const NewFile& b) {
    return a.file->arrived > b.file->arrived;
  });
  std::string page = PageStart(node, "New files");
  page += "<h1>New files of the last " + std::to_string(node.newDays) + " days</h1>\n";
  if (found.empty()) return page + "<p>No new files.</p>\n" + PageEnd(node);
  page += FileTableHead(true);
  for (const NewFile& entry : found) page += FileRow(node, *entry.area, *entry.file, true);
  return page + "</tbody>\n</table>\n" + PageEnd(node);
}

// Adds the file sizes; 0 for an area without files.
std::uint64_t TotalBytes(const ListedArea& area) {
  std::uint64_t bytes = 0;
  for (const ListedFile& file : area.files) bytes += file.size;
  return bytes;
}

std::time_t LastArrival(const ListedArea& area) {
  std::time_t last = 0;
  for (const ListedFile& file : area.files) last = std::max(last, file.arrived);
  return last;
}

}  // namespace zorvik
