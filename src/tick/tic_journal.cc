#include "tick/tic_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "core/address.h"
#include "core/format_text.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/crc32.h"
#include "platform/dir_search.h"
#include "platform/fs.h"
#include "platform/kill_point.h"
#include "platform/process.h"
#include "tick/tick_run.h"

namespace zorvik {

TicJournal CurrentJournal;

namespace {

constexpr std::string_view kFirstLineTag = "ZVJ1 ";
constexpr std::string_view kGone = "Gone";
constexpr std::string_view kTicTag = "Tic ";
// Room reserved when a batch's journal is created, and again each time its
// lines come near the end of the room taken (a TIC with five downlinks
// takes about 300 bytes): the lines of a batch still fit when HoldDir
// fills up meanwhile, while a HoldDir with little room left can still take
// a batch's journal.
constexpr std::uint64_t kReservedBytes = 64 * 1024;

// The journal of the batch in hand: its file, open while the batch lasts,
// the number its next TIC gets and the TICs it names that are not gone yet.
struct BatchJournal {
  std::string path;
  AppendOnlyFile file;
  unsigned nextNumber = 1;
  std::set<unsigned> open;
  // The file was made; file may still not be open (then each line opens
  // the file by its name).
  bool created = false;
  // Bytes written to it, and the room taken for it.
  std::uint64_t size = 0;
  std::uint64_t reserved = 0;

  void Reset() {
    path.clear();
    file.Close();
    created = false;
    size = 0;
    reserved = 0;
    nextNumber = 1;
    open.clear();
  }
};
BatchJournal batch;
unsigned batchCount = 0;

// What the journals an earlier run left hold, by TIC path: read once per run.
struct Leftovers {
  bool read = false;
  std::map<std::string, TicJournal> tics;
  // Why the journals of earlier runs could not all be read; empty when they
  // could. Without them no TIC can be told apart from one already begun.
  std::string failure;
};
Leftovers leftovers;

void ApplyStep(std::string_view line, TicJournal* journal) {
  if (line.substr(0, kTicTag.size()) == kTicTag) {
    if (journal->identity.empty())
      journal->identity = std::string(line.substr(kTicTag.size()));
  } else if (line.substr(0, 3) == "Id ") {
    if (journal->token.empty())
      journal->token = std::string(line.substr(3));
  } else if (line.substr(0, 5) == "Copy ") {
    journal->copy = std::string(line.substr(5));
  } else if (line == "Copied") {
    journal->copied = true;
  } else if (line == "Listed") {
    journal->listed = true;
  } else if (line.substr(0, 5) == "Sent ") {
    journal->sent.emplace_back(line.substr(5));
  } else if (line == "Done") {
    journal->done = true;
  }
}

// Calls step(number, rest) for every complete line "<number> <rest>" of a
// journal's text. A last line without its line end (a write cut short) does
// not count.
template <typename Step>
void ForEachLine(std::string_view text, Step step) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
      break;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::size_t blank = line.find(' ');
    if (blank == 0 || blank == std::string_view::npos)
      continue;
    unsigned number = 0;
    bool digits = true;
    for (char c : line.substr(0, blank)) {
      digits = digits && c >= '0' && c <= '9';
      number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (digits)
      step(number, line.substr(blank + 1));
  }
}

// What a journal's text records: the TICs by number, their paths and
// steps, and the paths of the TICs it says are finished ("Gone"), which are
// left out. A journal of one TIC alone, whose lines carry no number, reads as
// TIC 0.
struct JournalText {
  std::map<unsigned, TicJournal> tics;
  std::vector<std::string> gone;
};
JournalText ParseJournal(std::string_view text) {
  std::string numbered;
  if (text.substr(0, kFirstLineTag.size()) == kFirstLineTag) {
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      end = end == std::string_view::npos ? text.size() : end + 1;
      numbered += "0 ";
      numbered.append(text.substr(at, end - at));
      at = end;
    }
    text = numbered;
  }
  JournalText parsed;
  std::set<unsigned> gone;
  ForEachLine(text, [&](unsigned number, std::string_view rest) {
    if (rest.substr(0, kFirstLineTag.size()) == kFirstLineTag) {
      parsed.tics[number].ticPath = std::string(rest.substr(kFirstLineTag.size()));
      gone.erase(number);
      return;
    }
    auto it = parsed.tics.find(number);
    if (it == parsed.tics.end())
      return;
    if (rest == kGone) {
      gone.insert(number);
    } else {
      ApplyStep(rest, &it->second);
    }
  });
  for (unsigned number : gone) {
    parsed.gone.push_back(parsed.tics[number].ticPath);
    parsed.tics.erase(number);
  }
  return parsed;
}

// Adds what one journal records for a TIC to what the others did. A later
// journal that names another TIC at that path (its bytes differ) holds the
// record: the earlier TIC was finished, and its end did not reach the
// journal.
void Merge(const TicJournal& more, TicJournal* into) {
  if (!more.identity.empty() && !into->identity.empty() && more.identity != into->identity) {
    *into = more;
    return;
  }
  if (into->identity.empty())
    into->identity = more.identity;
  if (into->token.empty())
    into->token = more.token;
  if (more.copy)
    into->copy = more.copy;
  into->copied = into->copied || more.copied;
  into->listed = into->listed || more.listed;
  into->done = into->done || more.done;
  for (const std::string& sent : more.sent)
    into->sent.push_back(sent);
}

// The journal files in HoldDir, in the order they were made. When HoldDir
// cannot be read, none, with *failure (if given) saying why.
std::vector<std::string> JournalFiles(std::string* failure = nullptr) {
  std::vector<std::string> paths;
  const std::string& holdDir = MainSettings.holdDir;
  if (holdDir.empty())
    return paths;
  const auto names = ListNames(holdDir, "ZVJ*.JNL");
  if (!names) {
    const int listErrno = errno;
    if (failure != nullptr && ExamineDirectory(holdDir) != DirectoryState::Missing)
      *failure = FormatText("HoldDir %s cannot be read: %s", holdDir.c_str(),
                            std::strerror(listErrno));
    return paths;
  }
  for (const NameEntry& entry : *names)
    paths.push_back(JoinPath(holdDir, entry.name));
  std::sort(paths.begin(), paths.end());
  return paths;
}

void ReadLeftovers() {
  if (leftovers.read)
    return;
  leftovers.read = true;
  for (const std::string& path : JournalFiles(&leftovers.failure)) {
    if (path == batch.path)
      continue;
    ClearLastFsErrno();
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text) {
      // Gone since the listing: it held nothing left to do.
      if (LastFsErrno() != ENOENT && leftovers.failure.empty())
        leftovers.failure = FormatText("%s cannot be read: %s", path.c_str(),
                                       std::strerror(LastFsErrno()));
      continue;
    }
    JournalText parsed = ParseJournal(*text);
    // A TIC finished in a later batch is not resumed from an earlier one.
    for (const std::string& gone : parsed.gone)
      leftovers.tics.erase(gone);
    for (auto& [number, tic] : parsed.tics)
      Merge(tic, &leftovers.tics[tic.ticPath]);
  }
}

// The TIC at ticPath renamed to .BAD, as RenameTicToBad names it.
bool BadTwinExists(const std::string& ticPath) {
  const std::string name = BaseName(ticPath);
  if (name.size() < 4)
    return false;
  const std::string bad = name.substr(0, name.size() - 4) + ".BAD";
  return ExistsNoCase(DirName(ticPath), bad);
}

// The path of the next batch's journal: the time, the process and a count
// tell the batches apart, across runs too, and sort them in order.
std::string NewBatchPath() {
  return JoinPath(MainSettings.holdDir,
                  FormatText("ZVJ%010llX%05lX%04X.JNL",
                             static_cast<unsigned long long>(RealNow()),
                             CurrentProcessId() & 0xFFFFFul, ++batchCount & 0xFFFFu));
}

// Appends record to the journal file the TIC's lines go to.
bool Append(const TicJournal& journal, const std::string& record, std::string* err) {
  if (!batch.file.IsOpenFor(journal.path))
    return AppendRecordUnsynced(journal.path, record, err);
  if (!batch.file.Append(record, err))
    return false;
  batch.size += record.size();
  if (batch.size + kReservedBytes / 4 > batch.reserved) {
    // Taken in steps as the batch grows; a HoldDir that is full by now
    // fails the line that does not fit, and that TIC waits for the next run.
    batch.reserved += kReservedBytes;
    (void)batch.file.Reserve(batch.reserved);
  }
  return true;
}

}  // namespace

void JournalStartRun() {
  batch.Reset();
  leftovers = Leftovers{};
}

std::string TicIdentity(std::string_view ticBytes) {
  return FormatText("%08X %zu", static_cast<unsigned>(Crc32(ticBytes)), ticBytes.size());
}

bool JournalLoad(const std::string& ticPath, TicJournal* journal, std::string* failure,
                 std::string_view identity) {
  *journal = TicJournal{};
  const std::string fullPath = AbsolutePath(ticPath);
  journal->ticPath = fullPath;
  journal->identity = std::string(identity);
  if (MainSettings.holdDir.empty())
    return true;
  ReadLeftovers();
  if (!leftovers.failure.empty()) {
    if (failure != nullptr) *failure = leftovers.failure;
    return false;
  }
  auto it = leftovers.tics.find(fullPath);
  if (it != leftovers.tics.end() && !it->second.identity.empty() &&
      it->second.identity != identity) {
    // Another TIC of the same name: new work. The one on record was
    // finished (or taken away) before its end reached the journal.
    leftovers.tics.erase(it);
    it = leftovers.tics.end();
  }
  if (it != leftovers.tics.end()) {
    *journal = it->second;
    journal->ticPath = fullPath;
    if (journal->identity.empty())
      journal->identity = std::string(identity);
    journal->number = 0;
    journal->exists = true;
    journal->resumed = true;
  }
  journal->path = batch.path.empty() ? NewBatchPath() : batch.path;
  if (batch.path.empty())
    batch.path = journal->path;
  return true;
}

bool JournalBegin(TicJournal* journal, std::string* err) {
  if (journal->number != 0)
    return true;
  if (journal->path.empty()) {
    if (err)
      *err = "no journal for '" + journal->ticPath + "' in HoldDir";
    return false;
  }
  if (journal->path != batch.path) {
    if (err)
      *err = "the journal of '" + journal->ticPath + "' belongs to an ended batch";
    return false;
  }
  std::string firstLines;
  const unsigned number = batch.nextNumber;
  const std::string tag = std::to_string(number) + " ";
  firstLines = tag + std::string(kFirstLineTag) + journal->ticPath + "\n";
  // Every journal that holds lines of the TIC names its bytes, so that a
  // new TIC of the same name is never taken for it.
  if (!journal->identity.empty())
    firstLines += tag + std::string(kTicTag) + journal->identity + "\n";
  std::string token = journal->token;
  if (token.empty()) {
    // The time, the process and a count tell the TICs of one path apart,
    // across runs too.
    static unsigned count = 0;
    token = FormatText("%llX-%lX-%X", static_cast<unsigned long long>(RealNow()),
                       CurrentProcessId(), ++count);
    firstLines += tag + "Id " + token + "\n";
  }
  if (batch.created) {
    // Nothing of the TIC needs to be on record before its first step: the
    // lines go out with it.
    journal->held = std::move(firstLines);
  } else {
    const std::string holdDir = DirName(batch.path);
    if (!IsDirectory(holdDir) && !MakeDirectories(holdDir, err))
      return false;
    switch (CreateFileExclusive(batch.path, firstLines, kReservedBytes, err)) {
      case CreateResult::Created:
        break;
      case CreateResult::Exists:
      case CreateResult::Failed:
        return false;
    }
    batch.created = true;
    batch.size = firstLines.size();
    batch.reserved = kReservedBytes;
    journal->onRecord = true;
    // Without the open descriptor each line opens the file itself.
    (void)batch.file.OpenExisting(batch.path);
  }
  ++batch.nextNumber;
  batch.open.insert(number);
  journal->number = number;
  journal->exists = true;
  journal->token = token;
  KillPoint();
  return true;
}

namespace {

std::string NumberedLine(const TicJournal& journal, std::string_view line) {
  std::string record = std::to_string(journal.number);
  record.push_back(' ');
  record.append(line);
  record.push_back('\n');
  return record;
}

// Writes the held lines followed by record (which may be empty).
bool WriteWithHeld(TicJournal* journal, std::string_view record, std::string* err) {
  if (journal->held.empty()) {
    if (!Append(*journal, std::string(record), err))
      return false;
  } else {
    std::string all = std::move(journal->held);
    journal->held.clear();
    all.append(record);
    if (!Append(*journal, all, err)) {
      // Not written: held again, so that the next write tries them.
      all.resize(all.size() - record.size());
      journal->held = std::move(all);
      return false;
    }
  }
  journal->onRecord = true;
  return true;
}

}  // namespace

bool JournalNote(TicJournal* journal, std::string_view line, std::string* err) {
  if (!journal->exists)
    return true;  // no journal could be had: nothing to keep
  if (journal->number == 0 && !JournalBegin(journal, err))
    return false;
  if (!WriteWithHeld(journal, NumberedLine(*journal, line), err))
    return false;
  ApplyStep(line, journal);
  KillPoint();
  return true;
}

void JournalNoteLater(TicJournal* journal, std::string_view line) {
  if (!journal->exists)
    return;
  std::string err;
  if (journal->number == 0 && !JournalBegin(journal, &err))
    return;  // the next line that must be on record reports it
  journal->held += NumberedLine(*journal, line);
  ApplyStep(line, journal);
  KillPoint();
}

bool JournalFlush(TicJournal* journal, std::string* err) {
  if (journal->held.empty())
    return true;
  return WriteWithHeld(journal, {}, err);
}

bool JournalNoteEach(const std::vector<TicJournal*>& journals, std::string_view line,
                     std::string* err) {
  // One record per journal file, in the order the TICs came.
  std::vector<std::pair<TicJournal*, std::string>> records;
  for (TicJournal* journal : journals) {
    if (!journal->exists)
      continue;
    if (journal->number == 0 && !JournalBegin(journal, err))
      return false;
    auto same = std::find_if(records.begin(), records.end(), [journal](const auto& each) {
      return each.first->path == journal->path;
    });
    if (same == records.end()) {
      records.emplace_back(journal, std::string());
      same = records.end() - 1;
    }
    same->second += journal->held;
    same->second += NumberedLine(*journal, line);
  }
  bool ok = true;
  for (const auto& [first, record] : records) {
    if (!Append(*first, record, err)) {
      ok = false;
      continue;
    }
    for (TicJournal* journal : journals) {
      if (!journal->exists || journal->path != first->path)
        continue;
      journal->held.clear();
      journal->onRecord = true;
      ApplyStep(line, journal);
    }
  }
  if (ok)
    KillPoint();
  return ok;
}

bool JournalHasSteps(const TicJournal& journal) {
  // The token is no step: it is written with the first line.
  return journal.copy || journal.copied || journal.listed || !journal.sent.empty() || journal.done;
}

bool JournalSent(const TicJournal& journal, std::string_view recipient) {
  for (const std::string& sent : journal.sent) {
    if (EqualsNoCase(sent, recipient))
      return true;
  }
  return false;
}

bool JournalOwnsCopy(const TicJournal& journal, const std::string& receivedPath,
                     const std::string& copyPath) {
  return journal.copy && *journal.copy == AbsolutePath(copyPath) &&
         SameContents(receivedPath, copyPath);
}

void JournalRemove(TicJournal* journal) {
  if (journal->number != 0) {
    // The TIC is finished: its lines no longer count. A kill before this line
    // leaves them, and the sweep drops them once the TIC is gone. Nothing is
    // written for a TIC none of whose lines went out.
    // A resumed TIC's Gone must reach this journal all the same: the earlier
    // one names it.
    if (journal->onRecord || journal->resumed)
      (void)WriteWithHeld(journal, NumberedLine(*journal, kGone), nullptr);
    if (journal->path == batch.path)
      batch.open.erase(journal->number);
  }
  leftovers.tics.erase(journal->ticPath);
  *journal = TicJournal{};
}

void JournalEndBatch() {
  if (batch.path.empty())
    return;
  const bool created = batch.created;
  batch.file.Close();
  if (created && batch.open.empty())
    (void)RemoveFile(batch.path);
  batch.Reset();
}

void JournalSweep() {
  JournalEndBatch();
  for (const std::string& path : JournalFiles()) {
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text)
      continue;
    bool needed = false;
    for (const auto& [number, tic] : ParseJournal(*text).tics)
      needed = needed || FileExists(tic.ticPath) || BadTwinExists(tic.ticPath);
    if (!needed)
      (void)RemoveFile(path);
  }
}

bool SameContents(const std::string& path, const std::string& otherPath) {
  const std::optional<std::string> other = FindPathNoCase(DirName(otherPath), BaseName(otherPath));
  if (!other)
    return false;
  const std::optional<std::uint64_t> size = FileSize(path);
  if (!size || FileSize(*other) != size)
    return false;
  const std::optional<std::uint32_t> crc = Crc32OfFile(path);
  return crc && Crc32OfFile(*other) == crc;
}

}  // namespace zorvik
