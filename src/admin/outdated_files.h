// `chkold`: keeps file areas from growing without end.
//
// Every area whose Outdated key names a number of days greater than 0 and an
// action is walked once: the files its FILES.BBS lists whose date lies more
// than that many days back are deleted ("Del" or "Kill") or moved into
// another area ("Move <tag>"), each together with its FILES.BBS entry. Only
// the date counts, not the time of day (FileOlderThan).
//
// Nothing is lost and no listing names a missing file, whenever the run is
// killed: a deletion first takes the entries out of FILES.BBS and then
// deletes the files; a move first copies the files into the target area
// (made durable), then lists them there, then takes the source entries out
// and last deletes the source files. Each FILES.BBS is rewritten at most once
// per area, so the cost grows with the number of files.
//
// An area with a KeepNewest key keeps only that many of its listed files,
// the newest (core/keep_newest.h); the others are handled as outdated ones,
// with the Outdated action, or deleted when the area has none.
//
// Only names that FILES.BBS lists as entries and that exist in the area's
// own directory are ever touched; a symbolic link is neither read nor
// deleted.
#ifndef ZORVIK_ADMIN_OUTDATED_FILES_H_
#define ZORVIK_ADMIN_OUTDATED_FILES_H_

#include <string>
#include <string_view>

namespace zorvik {

enum class OutdatedAction { None, Delete, Move };

struct OutdatedRule {
  long days = 0;
  OutdatedAction action = OutdatedAction::None;
  std::string targetTag;  // Move only
};

// Reads an Outdated value: a decimal number of days, then the action words,
// found as substrings in any letter case. "Move" followed by blanks or tabs
// and a tag moves; otherwise "Del" or "Kill" deletes. A value holding both
// moves (a tag such as OLDKILL must not turn a move into a deletion). No
// number, a number not greater than 0, or no action word: None.
OutdatedRule ParseOutdated(std::string_view value);

// The command: loads [MAIN] (fatal when missing), prints "scanning FileBase
// for outdated Files ...", and handles every area in configuration order.
// Sets 8 in Errorlevel when a file was removed or moved.
void CheckOutdatedFiles();

}  // namespace zorvik

#endif  // ZORVIK_ADMIN_OUTDATED_FILES_H_
