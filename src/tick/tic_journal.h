// The journal of the received files: what the tick run has done for each
// TIC so far, so that a run cut off half-way (killed, out of space, power
// gone) is finished by the next one as if nothing had happened: the copy it
// made is not taken for a duplicate, a missing listing is written, and only
// the downlinks that did not get the file yet get it.
//
// One text file per batch of TICs in HoldDir, named "ZVJ" and hexadecimal
// digits (the time, the process and a count, so that the names sort in the
// order the batches were made) with ".JNL". Every line begins with the
// number the TIC has in that journal and a blank. The tick run writes a
// TIC's first lines before its first effect and appends one line after each
// step:
//   <n> ZVJ1 <TIC path>  the TIC the number stands for (always its first line)
//   <n> Tic <crc> <size> the TIC's own bytes: their CRC-32 (8 hexadecimal
//                        digits) and their number, written with the first line
//   <n> Id <token>       names the TIC among all of its path's: the key of
//                        the file's announcement on record
//   <n> Copy <path>      a copy is about to be made at path, where no file
//                        of that name was (area or Passthru directory)
//   <n> Copied           the copy is complete
//   <n> Listed           FILES.BBS lists the file, its announcement is noted
//   <n> Sent <recipient> one flow entry or busy record for that recipient
//   <n> Done             all of it is durable; only the deletion is left
//   <n> Gone             the received file and the TIC are deleted
// The journal is removed when the batch ends with every TIC in it gone;
// else the sweep at the end of the run removes it once no TIC it names is
// there as .TIC or .BAD. A TIC resumed from an earlier run's journal gets a
// new number in the journal of the batch in hand; its lines in both count.
//
// TIC names repeat (senders make them from counters or short hashes), so a
// path alone does not tell which TIC the lines are about: a run cut off
// after deleting a TIC and before its Gone line leaves it Done, and the
// mailer may put a new TIC of that name in the inbound before the next
// run. The lines of a path count for the TIC found there only when their
// Tic line names the same bytes; another TIC at that path is new work, done
// from the start, and the lines on record count as gone (of two journals
// that name different bytes for one path, the later one holds). The inode
// number would not do: a deleted file's is given to the next one made.
// Lines without a Tic line (journals of older runs) count by the path.
// Lines are appended with one write each and never fsynced on their own
// (the batch's flush makes them durable with the rest): a kill keeps them,
// and a power failure keeps a line only after what it records on the
// ordered file systems Linux mounts by default. The journal lives in
// HoldDir, not in the inbound, so that no sender can forge one.
//
// A line whose loss a kill cannot make harmful waits in memory and goes
// out in the same write as the next line that must be on record:
//   - the first lines of a TIC (once the batch's journal exists): until
//     its first step nothing is there for the next run to finish, and a
//     TIC with no steps on record is taken as new; they go out before its
//     first attach at the latest, so that a run cut off after one looks
//     for it in the outbound;
//   - Copied: a Copy line alone makes the next run check the copy it finds
//     (same size and CRC-32 as the received file) and take it as its own;
//   - Listed, in an area that announces nothing: the next run lists the
//     file again, which the listing that holds the name already takes as a
//     rewrite of that one line;
//   - Sent, until the TIC's last attach: the TIC is on record before its
//     first, so the next run resumes it and finds in the outbound each
//     attach that was made but not noted;
//   - the Done lines of a whole batch, in one write once the batch is
//     durable, before the first deletion.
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
  std::string path;                 // the journal its lines go to; empty without HoldDir
  unsigned number = 0;              // its number there; 0 before its first line
  bool exists = false;              // lines of it are on record (found or written)
  bool resumed = false;             // an earlier run's journal holds lines of it
  std::string token;                // Id
  std::string identity;             // Tic: the TIC's bytes; empty when not known
  std::optional<std::string> copy;  // Copy
  bool copied = false;
  bool listed = false;
  std::vector<std::string> sent;  // Sent, in order
  bool done = false;
  bool onRecord = false;  // its first lines are written (not only held)
  std::string held;       // numbered lines that go out with the next write
};

extern TicJournal CurrentJournal;

// A new run: the journals found in HoldDir are read again at the next
// JournalLoad, and the next TIC begins a new batch's journal.
void JournalStartRun();

// What names a TIC among all of its path's: "<CRC-32> <size>" of its bytes.
std::string TicIdentity(std::string_view ticBytes);

// Empties *journal and looks up what the journals of earlier runs in
// MainSettings.holdDir record for the TIC at ticPath (taken against the
// current directory when relative); when they hold lines of it, sets exists
// and resumed. identity is TicIdentity of the TIC's bytes, empty when they
// could not be read: lines on record that name other bytes (or any bytes,
// for an empty identity) are not this TIC's. path is the journal of the
// batch in hand. false, with *failure saying why, when HoldDir or a journal
// in it cannot be read: the TIC may be one an earlier run began, and must
// wait for a run that can tell.
[[nodiscard]] bool JournalLoad(const std::string& ticPath, TicJournal* journal,
                               std::string* failure = nullptr, std::string_view identity = {});

// Writes the TIC's first lines into the batch's journal unless they are
// there (the journal created, HoldDir too, when missing). false, with *err
// set, when they cannot be written: no effect may then be started for the
// TIC. LastFsErrno() tells why.
[[nodiscard]] bool JournalBegin(TicJournal* journal, std::string* err);

// Appends one line (without its number and its line end) and updates
// *journal; lines held back go out in the same write. Then a KillPoint.
// false, with *err set, when the line cannot be written.
[[nodiscard]] bool JournalNote(TicJournal* journal, std::string_view line, std::string* err);
// The same for a line that may wait for the next one (see above): *journal
// is updated and the line held. Then a KillPoint.
void JournalNoteLater(TicJournal* journal, std::string_view line);
// Writes the lines held back, if any. false, with *err set, when they
// cannot be written.
[[nodiscard]] bool JournalFlush(TicJournal* journal, std::string* err);
// Notes line for every TIC of journals in one write per journal file (their
// held lines with it): the batch's Done. Then a KillPoint. false, with *err
// set, when a write failed; no line of that file counts as noted then.
[[nodiscard]] bool JournalNoteEach(const std::vector<TicJournal*>& journals, std::string_view line,
                                   std::string* err);

// Whether the journal records a step beyond its first lines.
bool JournalHasSteps(const TicJournal& journal);
// Whether recipient stands in a Sent line (any letter case).
bool JournalSent(const TicJournal& journal, std::string_view recipient);
// Whether the file at copyPath is the copy this journal's TIC made: the
// Copy line names it and it holds the same bytes (size and CRC-32) as the
// received file.
bool JournalOwnsCopy(const TicJournal& journal, const std::string& receivedPath,
                     const std::string& copyPath);

// The TIC is finished (its files deleted, or it is dropped): notes "Gone"
// and empties *journal.
void JournalRemove(TicJournal* journal);

// The batch's effects are durable and its received files deleted: closes
// the batch's journal, and removes it when every TIC in it is gone. The next
// TIC begins a new one.
void JournalEndBatch();

// Ends the batch, then deletes the journals in HoldDir of which no TIC is
// there any more, as .TIC or as .BAD: left by a run cut off between the
// deletion of a TIC and the end of its batch.
void JournalSweep();

// Whether the file at path holds the same bytes as the file named like
// otherPath in its directory (found in any letter case): same size, same
// CRC-32.
bool SameContents(const std::string& path, const std::string& otherPath);

}  // namespace zorvik

#endif  // ZORVIK_TICK_TIC_JOURNAL_H_
