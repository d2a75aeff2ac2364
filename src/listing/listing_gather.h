// Fills the records of web_model.h from the node as it stands: the [MAIN]
// settings, the [AREA] sections of the Profile, each area's FILES.BBS and
// the files themselves, and from the file base (listing_base.cc) the
// arrivals and the daily traffic.
//
// Callers have loaded the settings (LoadSettings("MAIN")); relative area
// paths are taken from the current directory, as everywhere else.
//
// A file is listed when FILES.BBS names it and it lies in the area's
// directory as a regular file (found without regard to letter case, a
// symbolic link never followed); its date is the file's last-write time,
// the moment it was put into the area. A file the listing names twice is
// listed once. Passthru areas keep no files and are left out.
#ifndef ZORVIK_LISTING_LISTING_GATHER_H_
#define ZORVIK_LISTING_LISTING_GATHER_H_

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listing/web_model.h"

namespace zorvik {

// The [MAIN] keys of the listings.
inline constexpr std::string_view kListingDirKey = "ListingDir";
inline constexpr std::string_view kListingUrlKey = "ListingURL";

// The node's name (DEFAULTORIGIN, else the sysop's name), main address,
// ListingURL and now.
ListingNode GatherListingNode(std::time_t now);

// ListingURL of [MAIN], or nullopt when it is not set.
std::optional<std::string> ListingUrlValue();

// The areas in the order of the configuration, with their page names set.
// An area whose directory or FILES.BBS cannot be read is listed without
// files, and a line for *warnings says which and why.
std::vector<ListedArea> GatherListedAreas(std::vector<std::string>* warnings);

// The entries of one FILES.BBS text: a file's description gathers the
// continuation lines below its line (lines starting with a blank or a tab,
// their leading blanks and a "|" or "+" mark taken off), one "\n" between
// them. A download counter at the start of a description (as DownLoadCounter
// writes it) is taken off.
struct ListingEntry {
  std::string name;
  std::string description;
};
std::vector<ListingEntry> ParseListingText(std::string_view text);

// The traffic of the last kTrafficDays days as far as the areas show it:
// what came is each area's files by their dates; what went is those files
// once for each downlink of their area, per area and per downlink (the
// areas' Downlinks as linked now).
TrafficReport GatherTrafficFromAreas(const std::vector<ListedArea>& areas, std::time_t now);

// The same from the file base: per area what arrived and what was sent of
// it, per node what came from it and what went to it, by the days the base
// recorded; the areas and their downlinks without traffic get empty charts.
// nullopt when the base cannot be opened.
std::optional<TrafficReport> GatherTrafficFromBase(const std::vector<ListedArea>& areas,
                                                   std::time_t now);

// Where the file base knows a listed file (same area and name, any letter
// case), its arrival replaces the file's date: a file kept with its
// original date (TrueDate) still counts as new when it came.
void TakeArrivalsFromBase(std::vector<ListedArea>* areas);

// Days from 1970-01-01 to the local calendar date of t.
long LocalDayNumber(std::time_t t);

}  // namespace zorvik

#endif  // ZORVIK_LISTING_LISTING_GATHER_H_
