/*
 * Runs the file base commands over the areas configured in ZORVIK.CFG. FileBaseCommand loads MAIN,
 * refuses when the base is off, dispatches on argv[1] and closes the base after a command that
 * returns. ReindexFileBase walks the area sections, feeds each listed, readable regular file to
 * the base through ReindexArea, marks vanished records, then tidies and commits. Find, Recent and
 * Stats check their arguments, query the base and print a table or "No file found.".
 */
#include "admin/file_base_commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "admin/admin_text.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "filebase/file_base.h"
#include "filebase/file_base_text.h"
#include "listing/files_bbs.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace zorvik {

namespace {

constexpr char kMainMissing[] = "[MAIN] Section in CFG missing";
constexpr char kFindWordsMissing[] = "find: which words? (zorvik find WORD [WORD ...])";
constexpr char kBadDays[] = "%s: '%s' is no number of days from 1 to 3650";
constexpr char kRecentArguments[] = "recent: at most DAYS and an AREA (zorvik recent [DAYS] [AREA])";
constexpr char kUnknownArea[] = "recent: no area '%s' in the configuration";
constexpr char kAreaUnreadable[] = "reindex: area %s: '%s' is no directory, skipped";
constexpr char kFileUnreadable[] = "reindex: area %s: cannot read '%s', skipped";
constexpr char kReindexed[] = "Reindexed %zu file(s) of %zu area(s) into %s; %zu noted as gone\n";
constexpr char kNothingFound[] = "No file found.\n";
constexpr char kBaseOff[] = "%s: the file base is off ([MAIN] FileBase Off)";
constexpr std::size_t kFindLimit = 200;

void Print(const std::string& text) { std::fputs(text.c_str(), stdout); }

// A missing current section gives an empty name and so an empty tag.
std::string AreaTagOfSection() {
  const std::string name = ProfileCurrentSectionName().value_or("");
  return name.size() > kAreaSectionPrefix.size() ? name.substr(kAreaSectionPrefix.size()) : "";
}

// The listed files of one area into the base; returns how many.
std::size_t ReindexArea(const std::string& tag, const std::string& dir, std::size_t* gone) {
  std::size_t count = 0;
  const std::time_t now = Now();
  if (const auto entries = FilesBbsEntries(dir)) {
    for (const FilesBbsEntry& entry : *entries) {
      // The listing files themselves are not indexed.
      if (EqualsNoCase(entry.name, kFilesBbsName) || EqualsNoCase(entry.name, kFilesBakName)) {
        continue;
      }
      // A listed name with no matching file in the directory is skipped without a note.
      const std::optional<std::string> path = FindPathNoCase(dir, entry.name);
      // A symbolic link in an area is never read through.
      if (!path || KindOf(*path) != EntryKind::Regular) continue;
      const std::optional<FileDigest> digest = DigestFile(*path);
      if (!digest) {
        // An unreadable file is left for the next run, and the rest of the area goes on.
        KeepWorkForNextRun(FormatText(kFileUnreadable, tag.c_str(), path->c_str()));
        continue;
      }
      KnownFile file;
      file.area = tag;
      file.name = BaseName(*path);
      file.size = digest->size;
      file.crc32 = digest->crc32;
      file.sha256 = digest->sha256;
      // Example: " Game\n  v2" becomes " Game   v2" through OneLine and then "Game   v2" once the
      // leading blank is removed.
      file.description = OneLine(entry.description.value_or(""));
      while (!file.description.empty() && file.description.front() == ' ') {
        file.description.erase(0, 1);
      }
      // Without a readable modification time the file counts as arrived now.
      file.arrived = FileModTime(*path).value_or(now);
      // Only files the base accepts are counted.
      if (FileBaseNoteFile(file, /*refresh=*/false)) ++count;
    }
  }
  std::size_t marked = 0;
  (void)FileBaseNoteAbsent(tag, dir, now, &marked);
  *gone += marked;
  return count;
}

void Find(int argc, char** argv) {
  // argv[1] is the command, so fewer than three arguments means no word was given.
  if (argc < 3) RefuseCommand(kFindWordsMissing);
  std::vector<std::string> words;
  for (int i = 2; i < argc; ++i) words.emplace_back(argv[i]);
  const std::vector<KnownFile> files = FileBaseFind(words, kFindLimit);
  Print(files.empty() ? std::string(kNothingFound) : FileTableText(files));
}

bool AreaConfigured(const std::string& tag) {
  for (bool ok = ProfileSelectFirstSection(kAreaSectionPrefix); ok;
       ok = ProfileSelectNextSection(kAreaSectionPrefix)) {
    if (EqualsNoCase(AreaTagOfSection(), tag)) return true;
  }
  return false;
}

void Recent(int argc, char** argv) {
  if (argc > 4) RefuseCommand(kRecentArguments);
  int days = 7;
  std::string area;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    const bool numeric = word.find_first_not_of("0123456789") == std::string::npos;
    // Only the first argument can be days, and only when it is all digits. "recent 14 FILES" gives
    // 14 days of FILES; "recent FILES" gives 7 days of FILES; "recent FILES 14" is refused, since
    // the area is already set.
    if (i == 2 && numeric) {
      const std::optional<int> parsed = ParseDays(word);
      if (!parsed) RefuseCommand(FormatText(kBadDays, "recent", word.c_str()));
      days = *parsed;
    } else if (area.empty()) {
      area = word;
    } else {
      RefuseCommand(kRecentArguments);
    }
  }
  if (!area.empty() && !AreaConfigured(area)) {
    RefuseCommand(FormatText(kUnknownArea, area.c_str()));
  }
  // Days become seconds: 7 days reach back 604800 seconds from now.
  const std::vector<KnownFile> files = FileBaseRecent(Now() - days * 86400L, area);
  Print(files.empty() ? std::string(kNothingFound) : FileTableText(files));
}

void Stats(int argc, char** argv) {
  // stats takes at most one argument; the second one is named in the refusal.
  if (argc > 3) RefuseCommand(FormatText(kBadDays, "stats", argv[3]));
  int days = 30;
  if (argc == 3) {
    const std::optional<int> parsed = ParseDays(argv[2]);
    if (!parsed) RefuseCommand(FormatText(kBadDays, "stats", argv[2]));
    days = *parsed;
  }
  Print(NodeTotalsText(FileBaseNodeTotals(days, Now())));
}

}  // namespace

bool IsFileBaseCommand(std::string_view word) {
  return EqualsNoCase(word, "REINDEX") || EqualsNoCase(word, "FIND") ||
         EqualsNoCase(word, "RECENT") || EqualsNoCase(word, "STATS");
}

void ReindexFileBase() {
  std::size_t files = 0;
  std::size_t areas = 0;
  std::size_t gone = 0;
  // When the base cannot be opened, nothing is done and no summary is printed.
  if (!FileBaseOpen()) return;
  for (bool ok = ProfileSelectFirstSection(kAreaSectionPrefix); ok;
       ok = ProfileSelectNextSection(kAreaSectionPrefix)) {
    const std::string tag = AreaTagOfSection();
    const std::optional<std::string> path = ProfileGetValue("Path");
    if (!path || path->empty()) continue;
    // The name is kept so that reselecting it below lets the walk continue after this area.
    const std::string section = ProfileCurrentSectionName().value_or("");
    const EntryKind kind = KindOf(*path);
    // A missing directory is still reindexed: its listing yields no files, and its records are
    // marked as gone.
    if (kind == EntryKind::Directory || kind == EntryKind::Missing) {
      // An area that never received a file has no directory yet.
      files += ReindexArea(tag, *path, &gone);
      ++areas;
    } else {
      // Any other kind of entry at Path is left for the next run and not counted as an area.
      KeepWorkForNextRun(FormatText(kAreaUnreadable, tag.c_str(), path->c_str()));
    }
    (void)ProfileSelectSection(section);
  }
  // The commit is tried only after a successful tidy, and the summary printed only when both
  // succeed.
  if (FileBaseTidy() && FileBaseCommit()) {
    Print(FormatText(kReindexed, files, areas, FileBasePath().c_str(), gone));
  }
}

void FileBaseCommand(int argc, char** argv) {
  if (!LoadSettings("MAIN")) ReportFatal(kMainMissing);
  const std::string_view word = argv[1];
  // The message names the command in lower case, e.g. "find: the file base is off".
  if (FileBaseIsOff()) RefuseCommand(FormatText(kBaseOff, ToLowerAscii(word).c_str()));
  if (EqualsNoCase(word, "REINDEX")) {
    ReindexFileBase();
  } else if (EqualsNoCase(word, "FIND")) {
    Find(argc, argv);
  } else if (EqualsNoCase(word, "RECENT")) {
    Recent(argc, argv);
  } else {
    Stats(argc, argv);
  }
  FileBaseClose();
}

}  // namespace zorvik
