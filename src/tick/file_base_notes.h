// What the tick run tells the file base (filebase/file_base.h), and the
// duplicate check by content that the base makes possible.
//
// The import calls ContentDuplicate before its copy into the area; the
// driver calls NoteArrivalInBase once a TIC's file is stored and queued for
// its downlinks, and FileBaseCommit with the batch (before the received
// files are deleted), so that a run cut off before the commit finds the
// files in the inbound again and notes them then.
#ifndef ZORVIK_TICK_FILE_BASE_NOTES_H_
#define ZORVIK_TICK_FILE_BASE_NOTES_H_

#include <optional>
#include <string>
#include <vector>

#include "tick/tick_run.h"

namespace zorvik {

struct TicRecord;
struct AreaSettings;

// An area's DupeCheck: Name (the default; names are compared in the area
// and the areas of its dupe groups), Content (size and SHA-256 compared
// there instead of names in the dupe groups) or Both.
enum class DupeCheckMode { Name, Content, Both };

// The DupeCheck of [AREA areaTag]; an unknown word counts as Name (check
// reports it). The profile's current section is as before.
DupeCheckMode AreaDupeCheck(const std::string& areaTag);

// Where area asks for it, the earlier file that holds the bytes of the
// received file (where.filePath) in the area or the areas of the dupe
// groups of group, as "'NAME' in area TAG"; nullopt when none does, when
// the area compares names only or when the base cannot be read.
std::optional<std::string> ContentDuplicate(const TicRecord& tic, const AreaSettings& area,
                                            const std::string& group, const TicLocation& where);

// A TIC without a Crc gets the one the received file's read took, so that
// forwarding does not read the file again to compute it.
void TakeCrcFromDigest(TicRecord& tic, const TicLocation& where);

// Notes the file of tic, stored at storedPath in area and sent to sentTo,
// in the base; with a Replaces value, the files of the area it removed are
// noted as replaced. Failures are reported by the base, never fatal.
void NoteArrivalInBase(const TicRecord& tic, const AreaSettings& area, const TicLocation& where,
                       const std::string& storedPath, const std::vector<std::string>& sentTo);

}  // namespace zorvik

#endif  // ZORVIK_TICK_FILE_BASE_NOTES_H_
