// Import of a received file into its area directory.
//
// The tick run calls ImportFile after LoadAreaSettings for every TIC whose
// area is not a passthru area, with the working directory guarded. In order:
// kill-file test, Group, area directory (Path, created when missing), free
// space against LOWDISKLIMIT, CRC-32 (Flags Crc32), dupe groups (unless
// NoDupeChk or a kill file), Replaces, kill file, the copy into the area,
// MoveDup, the file date (TrueDate), the long description, the FILES.BBS
// entry and the announcement record. Every failure is reported (log and
// console) here; the driver carries out "set aside" and "killed" and counts
// them.
//
// The copy into the area goes through the platform copy: a temporary name
// in the area directory renamed into place, the received file's date kept,
// and a distinct "exists" refusal (any letter case) that makes the file a
// duplicate. The inbound file is never touched here, except when MoveDup
// moves a duplicate and its TIC to DupeDir (both copied completely first).
#ifndef ZORVIK_TICK_IMPORT_H_
#define ZORVIK_TICK_IMPORT_H_

#include <string>

#include "tick/tick_run.h"

namespace zorvik {

struct TicRecord;
struct AreaSettings;

// Imports the file of tic (lying at where.filePath) into area's directory
// under the TIC's File name.
//
// Returns:
//   Proceed, area->passthru false: imported; *targetPath holds the full path
//       of the copy in the area, the file that forwarding queues. Errorlevel
//       has the value 8. A FILES.BBS failure after a complete copy is
//       reported and returns SetAside (the copy stays in the area).
//   Proceed, area->passthru true: not imported but to be passed on through
//       the Passthru directory (a dupe-group hit, or a kill file); when the
//       area has no downlinks the driver just deletes file and TIC.
//   SetAside / Killed: reported; the driver renames the TIC to .BAD or
//       deletes file and TIC.
//   Moved: a duplicate with MoveDup; file and TIC are now in DupeDir and gone
//       from the inbound; the driver does nothing more with them.
//
// Counts into TickStatistics: crcErrors, dupesToBase, movedToDupeDir,
// passthruDupes, and deleted for a dupe-group hit of an area without
// downlinks. Changes tic.longDescription. The current directory afterwards
// is unspecified (the driver's guard restores it).
[[nodiscard]] TicOutcome ImportFile(TicRecord& tic, AreaSettings* area, const TicLocation& where,
                                    std::string* targetPath);

// The received file against the TIC's Crc, whatever the area's Flags:
// Proceed when the TIC has no Crc or it matches. A mismatch is reported
// ("CRC32 Error in File"), counted, and the TIC set aside; Killed only when
// the area has Crc32 and KILLONERROR has BadCrc. ImportFile calls it; the
// driver calls it for a passthru area before the passthru copy.
[[nodiscard]] TicOutcome CheckReceivedCrc(const TicRecord& tic, const AreaSettings& area,
                                          const TicLocation& where);

}  // namespace zorvik

#endif  // ZORVIK_TICK_IMPORT_H_
