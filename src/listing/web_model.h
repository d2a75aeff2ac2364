// What the node's file listings show, as plain records: the areas with their
// files, the node that publishes them and the daily traffic. The gatherer
// (listing_gather.h) fills them from the configuration and the disk; the
// renderers (web_pages.h, web_chart.h, file_lists.h) turn them into text and
// touch nothing else, so they are tested with records made by hand.
//
// Every text in here (names, descriptions, area tags) may have come from the
// network: the renderers escape it for the format they write.
#ifndef ZORVIK_LISTING_WEB_MODEL_H_
#define ZORVIK_LISTING_WEB_MODEL_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace zorvik {

struct ListedFile {
  std::string name;
  std::uint64_t size = 0;
  std::time_t arrived = 0;  // when it came into the area (the file's date)
  std::string description;  // lines separated by "\n"; may be empty
};

struct ListedArea {
  std::string tag;
  std::string description;  // the area's Desc, or empty
  // The file name of the area's page in the listing folder: made from the
  // tag by AreaPageName, unique among the areas.
  std::string pageName;
  std::vector<ListedFile> files;  // in the order of the area's FILES.BBS
  std::vector<std::string> downlinks;  // the nodes the area sends to, "2:240/10"
};

// Who publishes the listings and where the files can be fetched.
struct ListingNode {
  std::string name;     // the system's name
  std::string address;  // its main address, "2:240/1"
  // Base URL of the downloads: a file's link is the base, the area tag and
  // the file name joined with "/" (FileUrl). Empty: no download links.
  std::string baseUrl;
  std::time_t now = 0;  // when the listings are made
  int newDays = 7;      // files of the last newDays days are new
};

// One day of an area's or a node's traffic.
struct TrafficDay {
  std::uint32_t filesIn = 0;
  std::uint64_t bytesIn = 0;
  std::uint32_t filesOut = 0;
  std::uint64_t bytesOut = 0;
};

// What came and went per day for one area or one downlink.
struct TrafficSeries {
  std::string label;  // area tag or node address
  std::vector<TrafficDay> days;  // oldest first, one per day of the chart
};

struct TrafficReport {
  std::time_t lastDay = 0;  // a moment of the chart's last (newest) day
  std::vector<TrafficSeries> areas;
  std::vector<TrafficSeries> downlinks;
  // Where the figures come from, shown under the charts.
  std::string source;
};

// The number of days a traffic chart shows.
inline constexpr int kTrafficDays = 90;

std::uint64_t TotalBytes(const ListedArea& area);
// The latest arrival among the area's files; 0 when it has none.
std::time_t LastArrival(const ListedArea& area);

}  // namespace zorvik

#endif  // ZORVIK_LISTING_WEB_MODEL_H_
