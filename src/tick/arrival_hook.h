// The area key Exec: a program of the sysop's that runs for every file that
// arrives in the area, from an uplink or hatched on this node.
//
//   Exec PROGRAM [ARGS]
//
// PROGRAM and ARGS are split at blanks and tabs (no quoting, no shell). In
// ARGS the placeholders %FILE% (full path of the file in the area), %AREA%,
// %NAME%, %SIZE% (bytes), %DESC% and %EVENT% ("arrival" or "hatch") are
// replaced, each value staying within its one argument; when ARGS name none
// of them, the path, area, name, size and description are appended in this
// order. The same values are in the environment as ZORVIK_FILE,
// ZORVIK_AREA, ZORVIK_NAME, ZORVIK_SIZE, ZORVIK_DESC and ZORVIK_EVENT.
// Control characters of the description (text from the network) are left
// out. The program runs in the directory of ZORVIK.CFG with [MAIN]
// ExecTimeLimit seconds to finish; its exit code and up to 4 KB of its
// output go to the log.
//
// The protocol of the tick run: after a TIC's import succeeded, NoteArrival;
// when the TIC is finished, SettleArrival; when its batch is durable on disk
// (or could not be made so), RunArrivalHooks. A hook thus runs only for a
// file whose import can no longer be lost, and before the received file
// leaves the inbound: a run cut off before its hooks ran finishes the TIC
// again in the next run, hook included, so a hook may run twice for one
// file but is never left out. A hook that fails, cannot start or is stopped
// at its time limit is reported on standard error and in the log and sets
// kErrorlevelHookFailed; the file stays imported and forwarded.
#ifndef ZORVIK_TICK_ARRIVAL_HOOK_H_
#define ZORVIK_TICK_ARRIVAL_HOOK_H_

#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

struct TicRecord;

// What a hook is told about one file.
struct ArrivalFacts {
  std::string path;         // the file in the area, absolute
  std::string area;         // the area's tag
  std::string name;         // its name there
  std::string size;         // bytes, decimal
  std::string description;  // one line, without control characters
  std::string event;        // "arrival" or "hatch"
};

// The program's argv for an Exec value and the facts (see above). Empty
// when the value names no program.
std::vector<std::string> HookArguments(std::string_view execValue, const ArrivalFacts& facts);

// text without its control characters (bytes below 32 and 127), blanks at
// both ends removed.
std::string WithoutControlCharacters(std::string_view text);

// Notes that tic's file now lies at filePath in area areaTag (hatched: it
// was this node's own). Reads the area's Exec; nothing is noted without one.
// Selects the area's section in the Profile.
void NoteArrival(const TicRecord& tic, const std::string& areaTag, const std::string& filePath,
                 bool hatched);
// The TIC at hand is finished: accepted, its hook waits for the batch;
// otherwise it is forgotten.
void SettleArrival(bool accepted);
// The batch of the accepted TICs is durable (run their hooks, in order) or
// is not (forget them: the next run imports the files again).
void RunArrivalHooks(bool durable);

}  // namespace zorvik

#endif  // ZORVIK_TICK_ARRIVAL_HOOK_H_
