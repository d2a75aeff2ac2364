// The listings' figures from the file base (filebase/file_base.h).
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <unordered_map>

#include "core/address.h"
#include "core/text.h"
#include "filebase/file_base.h"
#include "listing/listing_gather.h"
#include "platform/clock.h"

namespace zorvik {

namespace {

// "YYYY-MM-DD" as a day number; nullopt when it is not such a date.
std::optional<long> DayOfText(const std::string& day) {
  int year = 0;
  int month = 0;
  int mday = 0;
  char rest = 0;
  if (std::sscanf(day.c_str(), "%4d-%2d-%2d%c", &year, &month, &mday, &rest) != 3) return std::nullopt;
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = mday;
  local.tm_hour = 12;
  const std::optional<std::time_t> noon = MakeLocalTime(local);
  if (!noon) return std::nullopt;
  return LocalDayNumber(*noon);
}

// A node's address in the short form, so that "2:240/10.0" and "2:240/10"
// are one chart.
std::string NodeLabel(const std::string& key) {
  FidoAddress address;
  return ParseAddress(key, &address) ? FormatAddress(address) : key;
}

TrafficSeries& SeriesOf(std::map<std::string, TrafficSeries>* all, const std::string& label) {
  TrafficSeries& series = (*all)[ToLowerAscii(label)];
  if (series.days.empty()) series = {label, std::vector<TrafficDay>(kTrafficDays)};
  return series;
}

void AddRows(const std::vector<DailyTraffic>& rows, long today, bool nodes,
             std::map<std::string, TrafficSeries>* all) {
  for (const DailyTraffic& row : rows) {
    const std::optional<long> day = DayOfText(row.day);
    if (!day || *day > today || today - *day >= kTrafficDays) continue;
    TrafficSeries& series = SeriesOf(all, nodes ? NodeLabel(row.key) : row.key);
    TrafficDay& cell = series.days[static_cast<std::size_t>(kTrafficDays - 1 - (today - *day))];
    cell.filesIn += static_cast<std::uint32_t>(row.receivedFiles);
    cell.bytesIn += row.receivedBytes;
    cell.filesOut += static_cast<std::uint32_t>(row.sentFiles);
    cell.bytesOut += row.sentBytes;
  }
}

}  // namespace

std::optional<TrafficReport> GatherTrafficFromBase(const std::vector<ListedArea>& areas,
                                                   std::time_t now) {
  if (!FileBaseOpen()) return std::nullopt;
  const long today = LocalDayNumber(now);
  std::map<std::string, TrafficSeries> byArea;
  std::map<std::string, TrafficSeries> byNode;
  AddRows(FileBaseTraffic(TrafficBy::Area, kTrafficDays, now), today, false, &byArea);
  AddRows(FileBaseTraffic(TrafficBy::Node, kTrafficDays, now), today, true, &byNode);
  TrafficReport report;
  report.lastDay = now;
  report.source = "From the file base: what arrived and what was sent, per day.";
  // The listed areas in their order; the base's figures of areas that are
  // no longer configured are left out.
  for (const ListedArea& area : areas) report.areas.push_back(SeriesOf(&byArea, area.tag));
  for (const ListedArea& area : areas) {
    for (const std::string& node : area.downlinks) (void)SeriesOf(&byNode, node);
  }
  for (auto& [key, series] : byNode) report.downlinks.push_back(std::move(series));
  return report;
}

void TakeArrivalsFromBase(std::vector<ListedArea>* areas) {
  if (!FileBaseOpen()) return;
  for (ListedArea& area : *areas) {
    std::unordered_map<std::string, std::time_t> arrivals;
    for (const KnownFile& file : FileBaseAreaFiles(area.tag))
      arrivals.emplace(ToLowerAscii(file.name), file.arrived);
    for (ListedFile& file : area.files) {
      auto it = arrivals.find(ToLowerAscii(file.name));
      if (it != arrivals.end() && it->second != 0) file.arrived = it->second;
    }
  }
}

}  // namespace zorvik
