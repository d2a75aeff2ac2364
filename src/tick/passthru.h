// Passthru copies and dupe groups.
//
// A passthru file is only passed on: PassthruCopy puts a complete copy of the
// received file into the Passthru directory (TickDirs.passthru), from where
// forwarding queues it for the downlinks; no local area keeps it. The tick
// run calls it when AreaSettings.passthru is set and the area has downlinks.
//
// Dupe groups tie areas together for duplicate detection: the [GROUP name]
// section of an area's group may list, in DupeGroups, the groups whose areas
// share their files. DupeGroupCheck searches the FILES.BBS listings of those
// areas for the file (and carries the TIC's Replaces into them).
#ifndef ZORVIK_TICK_PASSTHRU_H_
#define ZORVIK_TICK_PASSTHRU_H_

#include <optional>
#include <string>
#include <string_view>

#include "tick/tick_run.h"

namespace zorvik {

struct TicRecord;

// Copies the received file (where.filePath) into the Passthru directory under
// the TIC's File name, without replacing a file of that name (any case).
// Returns Proceed with *copyPath set to the full path of the copy; or, after
// reporting, SetAside ("Error creating/accessing PassThru dir '%s'", "Error
// moving file '%s' to PassThru directory", or a duplicate / low disk space
// without the matching KILLONERROR word) or Killed ("Duplicate file '%s' in
// PassThru directory" with Dupe, "Insufficent diskspace ..." with DiskFull in
// KILLONERROR). A duplicate counts TickStatistics.dupesToBase.
[[nodiscard]] TicOutcome PassthruCopy(const TicRecord& tic, const TicLocation& where,
                                      std::string* copyPath);

// Searches the areas of the dupe groups of group (the DupeGroups of [GROUP
// group]) other than areaTag itself, in configuration order, for fileName in
// their FILES.BBS. Where replacesName (a name, or a pattern with '*' and '?')
// stands for files listed in such an area, their entries and files are
// removed there and "Replacing '%s' (in %s) by '%s' (in %s) -> DupeGroup" is
// reported for each; with replacingUplink given, only in the areas whose
// Uplinks list it (elsewhere "Replaces ... not carried into area ..." is
// reported and nothing removed). Returns the tag of the first area that
// lists fileName, or nullopt. Missing area directories are created. The
// profile's current section and the working directory are as before.
std::optional<std::string> DupeGroupCheck(
    std::string_view fileName, const std::optional<std::string>& replacesName,
    std::string_view group, std::string_view areaTag,
    const std::optional<std::string>& replacingUplink = std::nullopt);

}  // namespace zorvik

#endif  // ZORVIK_TICK_PASSTHRU_H_
