// Writing the node's listings into a folder: ALLFILES.TXT, NEWFILES.TXT and
// the web site (index.html, an area-*.html page per area, newfiles.html,
// traffic.html, style.css). Used by `zorvik listing [DIR]` and, when [MAIN]
// ListingDir names the folder, by the tick run once an area changed.
//
// Every file is written whole to a temporary name in the folder and renamed
// over the old one, so a reader (a web server, a BBS) sees the old page or
// the new one, never half of one. index.html is written last: a listing
// whose index is older than an area's FILES.BBS is out of date (or its
// last writing failed) and is written again by the next tick run. Area
// pages of areas that are gone are removed; nothing else in the folder is
// touched.
#ifndef ZORVIK_LISTING_LISTING_WRITER_H_
#define ZORVIK_LISTING_LISTING_WRITER_H_

#include <ctime>
#include <string>
#include <vector>

#include "listing/web_model.h"

namespace zorvik {

// Everything that the listings show, gathered from the node.
struct ListingData {
  ListingNode node;
  std::vector<ListedArea> areas;
  TrafficReport traffic;
};

// Gathers the listings' data as of now (settings loaded); *warnings gets a
// line per area that could not be read.
ListingData GatherListingData(std::time_t now, std::vector<std::string>* warnings);

// Writes the listings of data into dir (created when missing). Returns the
// number of files written; *problems gets a line, naming the file and the
// system's reason, for each that could not be written (the old file then
// stays). index.html is not written when anything before it failed.
std::size_t WriteListings(const std::string& dir, const ListingData& data,
                          std::vector<std::string>* problems);

// Whether the listings in dir are older than an area's FILES.BBS (or have
// no index.html yet).
bool ListingsOutOfDate(const std::string& dir);

// At the end of the tick run: when [MAIN] ListingDir is set and the
// listings there are out of date, writes them. Problems are reported (standard
// error and the log) and the run's exit code shows work kept for the next
// run, which tries again.
void UpdateListingsAfterTick();

}  // namespace zorvik

#endif  // ZORVIK_LISTING_LISTING_WRITER_H_
