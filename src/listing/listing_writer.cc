/*
 * Writes the listings for two callers, the listing command and the end of a tick run. Both load
 * [MAIN], pick the folder, and go through MakeListings: GatherListingData collects node, areas and
 * traffic, then WriteListings renders every page in memory and writes each file atomically,
 * index.html last. ListingsOutOfDate compares index.html's write time with every area's FILES.BBS,
 * which is how a failed or missed write is picked up again. Problems are collected in a list
 * rather than stopping the work; the command reports them as errors and fails, while the tick run
 * warns and keeps work for the next run.
 */
#include "listing/listing_writer.h"

#include <cstdio>
#include <optional>
#include <set>
#include <utility>

#include "app/commands.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/text.h"
#include "listing/file_lists.h"
#include "listing/files_bbs.h"
#include "listing/listing_gather.h"
#include "listing/web_chart.h"
#include "listing/web_pages.h"
#include "listing/web_text.h"
#include "platform/clock.h"
#include "platform/dir_search.h"
#include "platform/fs.h"

namespace zorvik {

namespace {

constexpr char kMainMissing[] = "[MAIN] Section in CFG missing";
constexpr char kNoListingDir[] =
    "No folder for the listings: name one (zorvik listing DIR) or set ListingDir in [MAIN]";
constexpr char kWriting[] = "Writing the listings into '%s' ...\n";
constexpr char kWritten[] = "Listings of %zu areas written into '%s' (%zu files)";
constexpr char kNotWritten[] = "Listings in '%s' not brought up to date (%zu problems)";
constexpr char kCannotMakeDir[] = "Cannot create the listing folder: %s";
constexpr char kCannotWrite[] = "Cannot write the listing '%s': %s";
constexpr char kBadUrl[] =
    "ListingURL '%s' is no http:// or https:// URL nor a path beginning with '/': the listings "
    "have no download links";
constexpr char kStalePage[] = "Cannot remove the page '%s' of an area that is gone: %s";
constexpr char kKeptCause[] = "listings in '%s': %s";

// The area pages in dir that no area has any more.
void RemoveStalePages(const std::string& dir, const std::vector<ListedArea>& areas,
                      std::vector<std::string>* problems) {
  std::set<std::string> current;
  for (const ListedArea& area : areas) current.insert(area.pageName);
  // Only names matching "area-*.html" are looked at, so other files in the folder stay.
  const auto pages = ListDirectory(dir, "area-*.html");
  if (!pages) return;
  for (const DirEntry& page : *pages) {
    if (current.count(page.name) != 0) continue;
    std::string err;
    const std::string path = JoinPath(dir, page.name);
    // Only a Failed result is reported as a problem.
    if (RemoveFile(path, &err) == FsResult::Failed)
      problems->push_back(FormatText(kStalePage, path.c_str(), err.c_str()));
  }
}

// Reads ListingDir of [MAIN] (one trailing "/" removed, as for every
// directory key).
std::optional<std::string> ListingDirValue() {
  if (!ProfileSelectSection("MAIN")) return std::nullopt;
  std::optional<std::string> dir = TakeDirectoryValue(kListingDirKey);
  // An empty ListingDir counts as not set.
  if (dir && dir->empty()) return std::nullopt;
  return dir;
}

// Gathers and writes; the problems (gathering included) in *problems.
std::size_t MakeListings(const std::string& dir, std::vector<std::string>* problems,
                         std::size_t* areaCount) {
  ListingData data = GatherListingData(Now(), problems);
  *areaCount = data.areas.size();
  const std::optional<std::string> url = ListingUrlValue();
  // A bad URL is reported, but the listings are still written, just without download links. It is
  // added before WriteListings counts its problems, so it does not hold back index.html.
  if (url && !url->empty() && !UsableBaseUrl(*url))
    problems->push_back(FormatText(kBadUrl, url->c_str()));
  return WriteListings(dir, data, problems);
}

}  // namespace

ListingData GatherListingData(std::time_t now, std::vector<std::string>* warnings) {
  ListingData data;
  data.node = GatherListingNode(now);
  data.areas = GatherListedAreas(warnings);
  // Arrival dates are taken before the traffic is gathered, so the estimate from the areas uses
  // the base's dates where the base knows the files.
  TakeArrivalsFromBase(&data.areas);
  // Without a usable base (reported by the base) the areas' files give an
  // estimate.
  std::optional<TrafficReport> traffic = GatherTrafficFromBase(data.areas, now);
  data.traffic = traffic ? std::move(*traffic) : GatherTrafficFromAreas(data.areas, now);
  return data;
}

std::size_t WriteListings(const std::string& dir, const ListingData& data,
                          std::vector<std::string>* problems) {
  std::string err;
  if (!MakeDirectories(dir, &err)) {
    problems->push_back(FormatText(kCannotMakeDir, err.c_str()));
    return 0;
  }
  // All pages are rendered before anything is written, and the index is placed last in the list.
  std::vector<std::pair<std::string, std::string>> files;
  for (const ListedArea& area : data.areas)
    files.emplace_back(area.pageName, RenderAreaPage(data.node, area));
  files.emplace_back(kNewFilesPageName, RenderNewFilesPage(data.node, data.areas));
  files.emplace_back(kTrafficPageName, RenderTrafficPage(data.node, data.traffic));
  files.emplace_back(kAllFilesName, RenderAllFilesText(data.node, data.areas));
  files.emplace_back(kNewFilesName, RenderNewFilesText(data.node, data.areas));
  files.emplace_back(kStyleSheetName, RenderStyleSheet());
  files.emplace_back(kIndexPageName, RenderIndexPage(data.node, data.areas));
  const std::size_t problemsBefore = problems->size();
  std::size_t written = 0;
  for (const auto& [name, contents] : files) {
    // The index says the listing is whole: only after everything else.
    if (name == kIndexPageName && problems->size() != problemsBefore) break;
    const std::string path = PathForWrite(dir, name);
    if (!WriteFileAtomic(path, contents, &err)) {
      problems->push_back(FormatText(kCannotWrite, path.c_str(), err.c_str()));
      continue;
    }
    ++written;
  }
  // This runs even after write failures, because it only looks at the areas' page names.
  RemoveStalePages(dir, data.areas, problems);
  return written;
}

bool ListingsOutOfDate(const std::string& dir) {
  const std::optional<FileStamp> index = StampOf(JoinPath(dir, kIndexPageName));
  // No index means nothing was ever written whole, so the listings are due.
  if (!index) return true;
  // Every area with a Path and a FILES.BBS is checked, passthru areas included. Only FILES.BBS
  // times count, so files changed without a FILES.BBS change do not mark the listings out of date.
  for (bool ok = ProfileSelectFirstSection("AREA "); ok; ok = ProfileSelectNextSection("AREA ")) {
    const std::optional<std::string> path = ProfileGetValue("Path");
    if (!path || path->empty()) continue;
    const std::optional<std::string> listing = FindPathNoCase(*path, kFilesBbsName);
    if (!listing) continue;
    const std::optional<FileStamp> stamp = StampOf(*listing);
    if (stamp && stamp->mtimeNs > index->mtimeNs) return true;
  }
  return false;
}

void UpdateListingsAfterTick() {
  if (!LoadSettings("MAIN")) return;
  const std::optional<std::string> dir = ListingDirValue();
  if (!dir || !ListingsOutOfDate(*dir)) return;
  std::vector<std::string> problems;
  std::size_t areaCount = 0;
  MakeListings(*dir, &problems, &areaCount);
  for (const std::string& problem : problems) ReportWarning(problem);
  // The kept cause names only the first problem; all of them were reported above.
  if (!problems.empty())
    KeepWorkForNextRun(FormatText(kKeptCause, dir->c_str(), problems.front().c_str()));
}

void ListingCommand(int argc, char** argv) {
  if (!LoadSettings("MAIN")) ReportFatal(kMainMissing);
  std::optional<std::string> dir;
  if (argc >= 3) {
    // A folder on the command line takes precedence over ListingDir.
    dir = argv[2];
  } else {
    dir = ListingDirValue();
  }
  if (!dir || dir->empty()) RefuseCommand(kNoListingDir);
  std::printf(kWriting, dir->c_str());
  std::vector<std::string> problems;
  std::size_t areaCount = 0;
  const std::size_t written = MakeListings(*dir, &problems, &areaCount);
  for (const std::string& problem : problems) ReportError(problem);
  // Each problem was reported above; this closes the command with their count.
  if (!problems.empty()) ReportFatal(FormatText(kNotWritten, dir->c_str(), problems.size()));
  LogAndPrint(FormatText(kWritten, areaCount, dir->c_str(), written));
}

}  // namespace zorvik
