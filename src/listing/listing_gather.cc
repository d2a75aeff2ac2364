/*
 * Builds the listing records from the Profile and the disk: GatherListedAreas walks the [AREA ...]
 * sections, reads each area's directory into DirectoryFiles and parses its FILES.BBS with
 * ParseListingText, keeping only names that match a regular file there. ListingUrlValue and
 * GatherListingNode read [MAIN], and GatherTrafficFromAreas turns the gathered files into per-day
 * charts when no file base is available. The Profile's current section is shared state: the area
 * walk moves it section by section, and ListingUrlValue selects MAIN, so the two must not be
 * interleaved.
 */
#include "listing/listing_gather.h"

#include <map>
#include <set>
#include <unordered_map>

#include "core/address.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/text_lines.h"
#include "listing/files_bbs.h"
#include "listing/web_text.h"
#include "platform/clock.h"
#include "platform/dir_search.h"
#include "platform/fs.h"

namespace zorvik {

namespace {

constexpr std::string_view kAreaPrefix = "AREA ";
constexpr char kCtrlZ = '\x1a';

// The description without the download counter DownLoadCounter puts in
// front of it: the opening character, blanks and digits, the closing one
// and a blank.
std::string WithoutCounter(std::string description) {
  // A counter needs an opening and a closing character, so a setting shorter than two leaves every
  // description untouched.
  if (!MainSettings.downloadCounter || MainSettings.downloadCounter->size() < 2)
    return description;
  const std::string& counter = *MainSettings.downloadCounter;
  if (description.size() < counter.size() || description[0] != counter.front() ||
      description[counter.size() - 1] != counter.back())
    return description;
  for (std::size_t i = 1; i + 1 < counter.size(); ++i) {
    const char c = description[i];
    if (c != ' ' && (c < '0' || c > '9')) return description;
  }
  std::size_t start = counter.size();
  if (start < description.size() && description[start] == ' ') ++start;
  return description.substr(start);
}

// The regular files of a directory by name: exact names, and lower-cased
// names for the lookups in another letter case. Links are left out: what
// they name is never listed.
struct DirectoryFiles {
  std::unordered_map<std::string, const DirEntry*> exact;
  std::unordered_map<std::string, const DirEntry*> folded;
  std::vector<DirEntry> entries;

  const DirEntry* Find(const std::string& name) const {
    // An exact match wins over a letter-case match, so "news.zip" finds "news.zip" even when
    // "NEWS.ZIP" lies beside it.
    if (auto it = exact.find(name); it != exact.end()) return it->second;
    auto it = folded.find(ToLowerAscii(name));
    return it == folded.end() ? nullptr : it->second;
  }
};

bool ReadDirectoryFiles(const std::string& dir, DirectoryFiles* files) {
  std::optional<std::vector<DirEntry>> entries = ListDirectory(dir, "*", kAttrReadOnly);
  if (!entries) return false;
  // The entries are moved in before any pointer is taken, so the pointers stored below stay valid.
  files->entries = std::move(*entries);
  for (const DirEntry& entry : files->entries) {
    if (entry.link || (entry.attributes & kAttrDirectory) != 0) continue;
    files->exact.emplace(entry.name, &entry);
    files->folded.emplace(ToLowerAscii(entry.name), &entry);  // the first in byte order stays
  }
  return true;
}

std::vector<std::string> AreaDownlinks(const std::optional<std::string>& value) {
  std::vector<std::string> nodes;
  if (!value) return nodes;
  std::string word;
  // The appended blank ends the last word, so it is checked like the others.
  const std::string text = *value + " ";
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
      FidoAddress address;
      // Words that do not parse as addresses, such as "nonsense" in the test, are dropped;
      // FormatAddress gives the short form, so "2:240/10.0" is kept as "2:240/10".
      if (!word.empty() && ParseAddress(word, &address)) nodes.push_back(FormatAddress(address));
      word.clear();
    } else {
      word += c;
    }
  }
  return nodes;
}

// The area of the current section, its files read from its directory.
ListedArea ReadArea(const std::string& tag, const std::string& dir,
                    std::vector<std::string>* warnings) {
  ListedArea area;
  area.tag = tag;
  DirectoryFiles files;
  if (!ReadDirectoryFiles(dir, &files)) {
    warnings->push_back("Cannot read the directory '" + dir + "' of area '" + tag + "'");
    return area;
  }
  const std::optional<std::string> listingPath = FindPathNoCase(dir, kFilesBbsName);
  // An area without a FILES.BBS is listed empty, with no warning.
  if (!listingPath) return area;
  std::string err;
  const std::optional<std::string> text = ReadWholeFile(*listingPath, &err);
  if (!text) {
    warnings->push_back("Cannot read the FILES.BBS of area '" + tag + "': " + err);
    return area;
  }
  std::set<std::string> seen;
  for (ListingEntry& entry : ParseListingText(*text)) {
    const DirEntry* found = files.Find(entry.name);
    // The guard is keyed on the name on disk, so "news.zip" and "NEWS.ZIP" in the listing count as
    // one file; the first line wins, with its description.
    if (found == nullptr || !seen.insert(ToLowerAscii(found->name)).second) continue;
    area.files.push_back(
        ListedFile{found->name, found->size, found->modTime, std::move(entry.description)});
  }
  return area;
}

// The civil day number of a calendar date (days since 1970-01-01).
long DaysFromCivil(long year, long month, long day) {
  year -= month <= 2 ? 1 : 0;
  const long era = (year >= 0 ? year : year - 399) / 400;
  const long yearOfEra = year - era * 400;
  const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::vector<ListingEntry> ParseListingText(std::string_view text) {
  std::vector<ListingEntry> entries;
  // While this is true, entries is not empty, so entries.back() below is safe.
  bool continuing = false;  // the line above was an entry's
  while (!text.empty()) {
    std::string_view line = TakeLine(&text);
    const std::size_t ctrlZ = line.find(kCtrlZ);
    // A Ctrl-Z at the start of a line ends the text; one later in the line only cuts that line.
    if (ctrlZ == 0) break;
    if (ctrlZ != std::string_view::npos) line = line.substr(0, ctrlZ);
    if (line.empty()) {
      // A blank line ends the description above, so indented lines after it are ignored.
      continuing = false;
      continue;
    }
    if (line[0] == ' ' || line[0] == '\t') {
      std::size_t start = line.find_first_not_of(" \t");
      // An indented line with no entry above it, or one holding only blanks, is dropped.
      if (!continuing || start == std::string_view::npos) continue;
      if (line[start] == '|' || line[start] == '+') start = line.find_first_not_of(" \t", start + 1);
      if (start == std::string_view::npos) continue;
      std::string& description = entries.back().description;
      description += (description.empty() ? "" : "\n") + std::string(line.substr(start));
      continue;
    }
    const std::size_t end = line.find_first_of(" \t");
    ListingEntry entry;
    entry.name = std::string(line.substr(0, end));
    if (end != std::string_view::npos) {
      const std::size_t start = line.find_first_not_of(" \t", end);
      if (start != std::string_view::npos) entry.description = WithoutCounter(std::string(line.substr(start)));
    }
    // Comment and header lines of BBS programs are no file names.
    continuing = entry.name.find_first_of(";-=*#") != 0;
    if (continuing) entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::string> ListingUrlValue() {
  if (!ProfileSelectSection("MAIN")) return std::nullopt;
  std::optional<std::string> url = ProfileGetValue(kListingUrlKey);
  // The value is still returned when it becomes empty; callers treat "" as not set.
  if (url) *url = std::string(SkipWhiteSpace(*url));
  return url;
}

ListingNode GatherListingNode(std::time_t now) {
  ListingNode node;
  node.name = !MainSettings.defaultOrigin.empty() ? MainSettings.defaultOrigin
                                                  : MainSettings.sysopName + "'s node";
  node.address = FormatAddress(MainSettings.mainAddress);
  node.baseUrl = ListingUrlValue().value_or("");
  node.now = now;
  return node;
}

std::vector<ListedArea> GatherListedAreas(std::vector<std::string>* warnings) {
  std::vector<ListedArea> areas;
  // The prefix filter and the loop rely on the Profile's current section, which each step moves
  // on.
  for (bool ok = ProfileSelectFirstSection(kAreaPrefix); ok;
       ok = ProfileSelectNextSection(kAreaPrefix)) {
    const std::string tag = ProfileCurrentSectionName()->substr(kAreaPrefix.size());
    const std::optional<std::string> flags = ProfileGetValue("Flags");
    // The word is searched anywhere in Flags, without regard to letter case.
    if (flags && StrFindNoCase(*flags, "Pass")) continue;
    const std::optional<std::string> path = ProfileGetValue("Path");
    const std::optional<std::string> description = ProfileGetValue("Desc");
    const std::optional<std::string> downlinks = ProfileGetValue("Downlinks");
    // An area without a Path is skipped silently, while one whose directory cannot be read is kept
    // and gets a warning from ReadArea.
    if (!path || path->empty()) continue;
    ListedArea area = ReadArea(tag, *path, warnings);
    if (description) area.description = *description;
    area.downlinks = AreaDownlinks(downlinks);
    areas.push_back(std::move(area));
  }
  // Page names are set after all areas are known; the test expects "area-files.html" for FILES.
  AssignPageNames(&areas);
  return areas;
}

long LocalDayNumber(std::time_t t) {
  const std::tm local = LocalTime(t);
  // This counts local calendar days, so 23:00 and 01:00 of the next day are one day apart.
  return DaysFromCivil(local.tm_year + 1900L, local.tm_mon + 1L, local.tm_mday);
}

TrafficReport GatherTrafficFromAreas(const std::vector<ListedArea>& areas, std::time_t now) {
  TrafficReport report;
  report.lastDay = now;
  report.source =
      "The figures are the files kept in the areas, by their dates; what went counts them once "
      "for every downlink the area has now.";
  const long today = LocalDayNumber(now);
  std::map<std::string, TrafficSeries> byDownlink;
  for (const ListedArea& area : areas) {
    TrafficSeries series{area.tag, std::vector<TrafficDay>(kTrafficDays)};
    for (const ListedFile& file : area.files) {
      // The age in calendar days picks the cell: age 0 is the last cell and age 1 the one before
      // it. Files dated in the future or outside the window are skipped.
      const long age = today - LocalDayNumber(file.arrived);
      if (age < 0 || age >= kTrafficDays) continue;
      TrafficDay& day = series.days[static_cast<std::size_t>(kTrafficDays - 1 - age)];
      ++day.filesIn;
      day.bytesIn += file.size;
      // Each downlink is counted as one send. In the test, file A of 100 bytes with two downlinks
      // gives filesOut 2 and bytesOut 200 here, and 100 bytes on each downlink's chart.
      day.filesOut += static_cast<std::uint32_t>(area.downlinks.size());
      day.bytesOut += file.size * area.downlinks.size();
      for (const std::string& node : area.downlinks) {
        // Unlike the file base charts, the keys here are the address strings as they stand, so the
        // order is plain byte order.
        TrafficSeries& nodeSeries = byDownlink[node];
        if (nodeSeries.days.empty()) nodeSeries = {node, std::vector<TrafficDay>(kTrafficDays)};
        TrafficDay& nodeDay = nodeSeries.days[static_cast<std::size_t>(kTrafficDays - 1 - age)];
        ++nodeDay.filesOut;
        nodeDay.bytesOut += file.size;
      }
    }
    report.areas.push_back(std::move(series));
  }
  // Downlinks with nothing in the window still get their (empty) chart.
  for (const ListedArea& area : areas) {
    for (const std::string& node : area.downlinks) {
      TrafficSeries& nodeSeries = byDownlink[node];
      if (nodeSeries.days.empty()) nodeSeries = {node, std::vector<TrafficDay>(kTrafficDays)};
    }
  }
  for (auto& [node, series] : byDownlink) report.downlinks.push_back(std::move(series));
  return report;
}

}  // namespace zorvik
