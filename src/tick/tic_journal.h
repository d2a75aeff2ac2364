// The journal of one received file: what the tick run has done for a TIC so
// far, so that a run cut off half-way (killed, out of space, power gone) is
// finished by the next one as if nothing had happened: the copy it made is
// not taken for a duplicate, a missing listing is written, and only the
// downlinks that did not get the file yet get it.
//
// One small text file per TIC in HoldDir, named "ZVJ" and 16 hexadecimal
// digits (two CRC-32s of the TIC's full path) with ".JNL". The tick run
// creates it before the first effect of the TIC and appends one line after
// each step; it removes it once the received file and the TIC are gone:
//   ZVJ1 <TIC path>      the TIC it belongs to (always the first line)
//   Id <token>           names this journal among all of the TIC path's:
//                        the key of the file's announcement on record
//   Copy <path>          a copy is about to be made at path, where no file
//                        of that name was (area or Passthru directory)
//   Copied               the copy is complete
//   Listed               FILES.BBS lists the file, its announcement is noted
//   Sent <recipient>     one flow entry or busy record for that recipient
//   Done                 all of it is durable; only the deletion is left
// Lines are appended with one write each and never fsynced on their own: a
// kill keeps them, and a power failure keeps a line only after what it
// records on the ordered file systems Linux mounts by default. The journal
// lives in HoldDir, not in the inbound, so that no sender can forge one.
//
// The journal of the TIC being processed is CurrentJournal; the driver
// loads it (JournalLoad) when it takes a TIC, and the import, the passthru
// copy and forwarding note their steps in it.
#ifndef ZORVIK_TICK_TIC_JOURNAL_H_
#define ZORVIK_TICK_TIC_JOURNAL_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

struct TicJournal {
  std::string ticPath;              // full path of the TIC
  std::string path;                 // the journal file; empty when it cannot be had
  bool exists = false;              // the file is there (found or created)
  bool resumed = false;             // it was there before this run took the TIC
  std::string token;                // Id
  std::optional<std::string> copy;  // Copy
  bool copied = false;
  bool listed = false;
  std::vector<std::string> sent;  // Sent, in order
  bool done = false;
};

extern TicJournal CurrentJournal;

// Empties *journal and looks for the journal of the TIC at ticPath (taken
// against the current directory when relative) in MainSettings.holdDir;
// when there is one, reads what it records and sets exists and resumed.
void JournalLoad(const std::string& ticPath, TicJournal* journal);

// Creates the journal file unless it exists (HoldDir created when missing).
// false, with *err set, when it cannot be created: no effect may then be
// started for the TIC. LastFsErrno() tells why.
[[nodiscard]] bool JournalBegin(TicJournal* journal, std::string* err);

// Appends one line (without its line end) and updates *journal. Then a
// KillPoint. false, with *err set, when the line cannot be written.
[[nodiscard]] bool JournalNote(TicJournal* journal, std::string_view line, std::string* err);

// Whether the journal records a step beyond its first line.
bool JournalHasSteps(const TicJournal& journal);
// Whether recipient stands in a Sent line (any letter case).
bool JournalSent(const TicJournal& journal, std::string_view recipient);
// Whether the file at copyPath is the copy this journal's TIC made: the
// Copy line names it and it holds the same bytes (size and CRC-32) as the
// received file.
bool JournalOwnsCopy(const TicJournal& journal, const std::string& receivedPath,
                     const std::string& copyPath);

// Deletes the journal file and empties *journal.
void JournalRemove(TicJournal* journal);

// Deletes the journals in HoldDir whose TIC is gone, as .TIC and as .BAD:
// left by a run cut off between the deletion of a TIC and of its journal.
void JournalSweep();

// Whether the file at path holds the same bytes as the file named like
// otherPath in its directory (found in any letter case): same size, same
// CRC-32.
bool SameContents(const std::string& path, const std::string& otherPath);

}  // namespace zorvik

#endif  // ZORVIK_TICK_TIC_JOURNAL_H_
