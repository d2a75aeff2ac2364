// The tick run: received files and their TIC files from the inbound
// directories (and the hatch directory) into the local file areas, passed on
// to the downlinks.
//
// TickRun (declared in app/commands.h) is the driver. For each inbound
// directory it unpacks TIC archives (*.Z?C), then takes every *.TIC through
// the fixed sequence: read, find the file, identify the sender and the area
// (area_resolution.h), import or passthru (import.h, passthru.h), forward
// (distribution/forward.h), delete. Every TIC ends in one of five ways:
//   accepted  - the TIC and the inbound file are deleted, once the copy, the
//               listing and every downlink's flow entry are durable;
//   set aside - NAME.TIC is renamed to NAME.BAD, the file stays;
//   killed    - the file and the TIC are deleted;
//   moved     - the import moved both to DupeDir;
//   kept      - a step failed in a way that may pass: both stay for the
//               next run, which goes on where the journal says.
// The steps report what went wrong and return a TicOutcome; the driver alone
// carries out "set aside" and "killed" and counts them (renamedToBad,
// deleted), so the steps never rename or delete the TIC themselves (except
// the move to DupeDir, which the import does and reports as Moved).
#ifndef ZORVIK_TICK_TICK_RUN_H_
#define ZORVIK_TICK_TICK_RUN_H_

#include <optional>
#include <string>

#include "platform/fs.h"

namespace zorvik {

// What a step of one TIC decided. Proceed: go on with the next step.
// Retry: a step failed in a way that may pass (no space, no permission, a
// read-only disk: IsTransientErrno); the TIC and its file stay as they are,
// and the next run finishes what this one began (tic_journal.h).
enum class TicOutcome { Proceed, SetAside, Killed, Moved, Retry };

// The outcome of a failed step, from LastFsErrno(): Retry when the failure
// may pass, SetAside otherwise.
TicOutcome FailureOutcome();

// The directory and archiver values the run reads from [MAIN] at its start
// (trailing "/" already removed). The run keeps its own copy; the import
// reads tempDir and the archivers for FILE_ID.DIZ, the passthru copy reads
// passthru.
struct TickRunDirs {
  std::string mailerBase;
  std::string passthru;
  std::string newAreas;
  std::string tempDir;
  std::optional<std::string> zip;
  std::optional<std::string> lzh;
  std::optional<std::string> arj;
  std::optional<std::string> rar;
  std::string hatchDir;  // empty when HatchDir is not configured
};

extern TickRunDirs TickDirs;

// Where the current TIC and its file lie. fileName is the name the file has
// on disk, found without regard to letter case from the TIC's File value
// (which may differ in case); copies into areas and the Passthru directory
// take the TIC's File value as their name.
struct TicLocation {
  std::string inboundDir;  // the directory the TIC was found in
  std::string ticName;     // the TIC's name as found ("news.tic")
  std::string ticPath;     // inboundDir + "/" + ticName
  std::string fileName;    // the received file's name on disk
  std::string filePath;    // inboundDir + "/" + fileName
};

// The current TIC's received file, opened once for every step that reads
// it (its size, the checksums, the link or copy into the area): the file
// open now when it was opened by path, else path opened now (see
// ReceivedFile::Open for a file that cannot be). The driver closes it when
// the TIC is done.
ReceivedFile& HeldReceivedFile(const std::string& path);
void CloseHeldReceivedFile();
// CopyReceivedFile of the held file into target, durable with the batch;
// by path when the file cannot be held open. nameChecked: as for
// CopyReceivedFile.
[[nodiscard]] CopyResult CopyHeldReceivedFile(const std::string& path, const std::string& target,
                                              bool replace, std::string* err,
                                              bool nameChecked = false);

// Renames the TIC at path from NAME.TIC to NAME.BAD in the same directory,
// keeping the letter case of the extension (x.tic -> x.bad). Does nothing
// when the name holds no ".TIC" (any case). Returns whether the rename took
// place; a TIC that could not be renamed (a .BAD of that name exists) stays
// a .TIC and is picked up by the next run.
bool RenameTicToBad(const std::string& path);

// Clears TickDirs and the run's kept directory names (tests call it in SetUp).
void ResetTickRun();

}  // namespace zorvik

#endif  // ZORVIK_TICK_TICK_RUN_H_
