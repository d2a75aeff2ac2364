#include "tick/tic_journal.h"

#include <cstdio>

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

// The journal of the TIC in hand, kept open while its steps are noted.
AppendOnlyFile openJournal;

constexpr std::string_view kFirstLineTag = "ZVJ1 ";
// Room reserved at creation, one block: the Sent lines of a Downlinks list
// of some hundred nodes still fit when HoldDir fills up meanwhile.
constexpr std::uint64_t kReservedBytes = 4096;

std::string JournalName(const std::string& ticPath) {
  const std::string reversed(ticPath.rbegin(), ticPath.rend());
  char name[32];
  std::snprintf(name, sizeof name, "ZVJ%08X%08X.JNL", static_cast<unsigned>(Crc32(ticPath)),
                static_cast<unsigned>(Crc32(reversed)));
  return name;
}

void ApplyStep(std::string_view line, TicJournal* journal) {
  if (line.substr(0, 3) == "Id ") {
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

// Reads the lines of a journal into *journal; false when the file is not
// the journal of journal->ticPath. A last line without its line end (a
// write cut short) does not count.
bool ParseJournal(std::string_view text, TicJournal* journal) {
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
      break;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!first) {
      ApplyStep(line, journal);
    } else if (line.substr(0, kFirstLineTag.size()) != kFirstLineTag ||
               line.substr(kFirstLineTag.size()) != journal->ticPath) {
      return false;
    }
    first = false;
  }
  return !first;
}

// The TIC at ticPath renamed to .BAD, as RenameTicToBad names it.
bool BadTwinExists(const std::string& ticPath) {
  const std::string name = BaseName(ticPath);
  if (name.size() < 4)
    return false;
  const std::string bad = name.substr(0, name.size() - 4) + ".BAD";
  return ExistsNoCase(DirName(ticPath), bad);
}

}  // namespace

void JournalLoad(const std::string& ticPath, TicJournal* journal) {
  *journal = TicJournal{};
  journal->ticPath = AbsolutePath(ticPath);
  const std::string& holdDir = MainSettings.holdDir;
  if (holdDir.empty())
    return;
  journal->path = JoinPath(holdDir, JournalName(journal->ticPath));
  const std::optional<std::string> text = ReadWholeFile(journal->path);
  if (!text)
    return;
  TicJournal read;
  read.ticPath = journal->ticPath;
  read.path = journal->path;
  if (!ParseJournal(*text, &read)) {
    // Another TIC's journal under the same name: this TIC goes without one.
    journal->path.clear();
    return;
  }
  *journal = std::move(read);
  journal->exists = true;
  journal->resumed = true;
}

bool JournalBegin(TicJournal* journal, std::string* err) {
  if (journal->exists)
    return true;
  if (journal->path.empty()) {
    if (err)
      *err = "no journal for '" + journal->ticPath + "' in HoldDir";
    return false;
  }
  const std::string holdDir = DirName(journal->path);
  if (!IsDirectory(holdDir) && !MakeDirectories(holdDir, err))
    return false;
  // The time, the process and a count tell the journals of one TIC path
  // apart, across runs too.
  static unsigned count = 0;
  const std::string token = FormatText("%llX-%lX-%X", static_cast<unsigned long long>(RealNow()),
                                       CurrentProcessId(), ++count);
  const std::string firstLines =
      std::string(kFirstLineTag) + journal->ticPath + "\nId " + token + "\n";
  switch (CreateFileExclusive(journal->path, firstLines, kReservedBytes, err)) {
    case CreateResult::Created:
      journal->exists = true;
      journal->token = token;
      // Without the open descriptor each note opens the file itself.
      (void)openJournal.OpenExisting(journal->path);
      KillPoint();
      return true;
    case CreateResult::Exists:
    case CreateResult::Failed:
      break;
  }
  return false;
}

bool JournalNote(TicJournal* journal, std::string_view line, std::string* err) {
  if (!journal->exists)
    return true;  // no journal could be had: nothing to keep
  std::string record(line);
  record.push_back('\n');
  const bool written = openJournal.IsOpenFor(journal->path)
                           ? openJournal.Append(record, err)
                           : AppendRecordUnsynced(journal->path, record, err);
  if (!written)
    return false;
  ApplyStep(line, journal);
  KillPoint();
  return true;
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
  if (openJournal.IsOpenFor(journal->path))
    openJournal.Close();
  if (journal->exists)
    (void)RemoveFile(journal->path);
  *journal = TicJournal{};
}

void JournalSweep() {
  openJournal.Close();
  const std::string& holdDir = MainSettings.holdDir;
  if (holdDir.empty())
    return;
  const auto journals = ListDirectory(holdDir, "ZVJ*.JNL");
  if (!journals)
    return;
  for (const DirEntry& entry : *journals) {
    const std::string path = JoinPath(holdDir, entry.name);
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text || text->compare(0, kFirstLineTag.size(), kFirstLineTag) != 0)
      continue;
    const std::size_t end = text->find('\n');
    if (end == std::string::npos)
      continue;
    const std::string ticPath = text->substr(kFirstLineTag.size(), end - kFirstLineTag.size());
    if (FileExists(ticPath) || BadTwinExists(ticPath))
      continue;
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
