#include "admin/outdated_files.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "admin/admin_text.h"
#include "core/keep_newest.h"
#include "app/commands.h"
#include "core/address.h"
#include "core/file_utils.h"
#include "core/format_text.h"
#include "filebase/file_base.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/open_directory.h"
#include "platform/fs.h"
#include "listing/files_bbs.h"

namespace zorvik {
namespace {

constexpr char kMainMissing[] = "[MAIN] Section in CFG missing";
constexpr char kScanning[] = "scanning FileBase for outdated Files ...\n";
constexpr char kRemoving[] = "Removing file '%s' from area '%s', (%ld days)";
constexpr char kMoving[] = "Move file '%s' from '%s' to '%s', (%ld days)";
constexpr char kRemovingBeyond[] = "Removing file '%s' from area '%s', (beyond the newest %ld)";
constexpr char kMovingBeyond[] = "Move file '%s' from '%s' to '%s', (beyond the newest %ld)";
constexpr char kUnknownTarget[] = "Cannot move files from '%s' to (unknown area) '%s' !\n";
constexpr char kTargetPathMissing[] = "Path statement for area '%s' missing !\n";
constexpr char kTargetIsSource[] = "Cannot move files from '%s' into its own directory '%s' !\n";
constexpr char kCannotAccessTarget[] = "Cannot access dest. path '%s' !";
constexpr char kListingError[] = "Error in modifying Files.BBS, Area '%s' !";
constexpr char kCopyError[] = "CHKOLDF: DosCopy error %s\n";
constexpr char kCopyFailed[] = "CHKOLDF: error copying file %s";
constexpr char kDeleteFailed[] = "CHKOLDF: error deleting file %s (%s)";

constexpr long kSecondsPerDay = 86400;
// Beyond this many days (some 2700 years) nothing is outdated; the limit
// stays far from the range of time_t.
constexpr long kMaxDays = 1000000;
// Descriptions are carried over as they stand, bytes above 127 included.
constexpr int kKeepAllCharacters = 256;

struct AreaToCheck {
  std::string tag;
  std::string path;
  OutdatedRule rule;
  long keepNewest = 0;  // KeepNewest; 0: no limit
};

struct OldFile {
  std::string listedName;   // as FILES.BBS names it
  std::string path;         // the file in the area directory
  std::string diskName;     // its name there
  std::string description;  // the rest of its FILES.BBS line
  bool beyondNewest = false;  // goes for KeepNewest, not for its age
  FileIdentity identity;      // as the listing's look at it found it
  std::uint64_t links = 0;    // its number of names then
  std::string targetPath;     // where a move gave it its new name
};

bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}

// The directory's names as one reading found them (no status yet), for
// lookups without regard to case: exact names win, otherwise the first in
// byte order. Hidden names and entries the directory calls neither a file
// nor a link are left out. Statuses are taken only for the names a listing
// holds, relative to the open directory.
class AreaDirectory {
 public:
  bool Read(const std::string& dir) {
    if (!directory_.Open(dir))
      return false;
    std::optional<std::vector<NamedEntry>> names = directory_.Names();
    if (!names)
      return false;
    names_.reserve(names->size());
    for (NamedEntry& entry : *names) {
      if (entry.name.front() == '.' ||
          (entry.kind && *entry.kind != EntryKind::Regular && *entry.kind != EntryKind::Link)) {
        continue;
      }
      names_.push_back(std::move(entry.name));
    }
    exact_.reserve(names_.size());
    byLower_.reserve(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) {
      exact_.emplace(names_[i], i);
      auto [at, added] = byLower_.emplace(ToLowerAscii(names_[i]), i);
      if (!added && names_[i] < names_[at->second])
        at->second = i;
    }
    return true;
  }
  // The index of the entry that name stands for, or nullopt.
  std::optional<std::size_t> Find(const std::string& name) const {
    if (auto exact = exact_.find(name); exact != exact_.end())
      return exact->second;
    auto found = byLower_.find(ToLowerAscii(name));
    if (found == byLower_.end())
      return std::nullopt;
    return found->second;
  }
  std::size_t size() const { return names_.size(); }
  const std::string& Name(std::size_t index) const { return names_[index]; }
  std::optional<EntryStatus> StatusOf(std::size_t index) const {
    return directory_.StatusOf(names_[index]);
  }

 private:
  OpenDirectory directory_;
  std::vector<std::string> names_;
  std::unordered_map<std::string_view, std::size_t> exact_;  // into names_
  std::unordered_map<std::string, std::size_t> byLower_;
};

// ModTimeOlderThan for the dates of a whole listing: the start of each
// calendar day is worked out once, as the C library reads the time zone
// file each time it does.
class OlderThanMoment {
 public:
  explicit OlderThanMoment(std::time_t moment) : moment_(moment) {}
  bool operator()(std::time_t modTime) {
    const std::uint16_t day = PackFileTime(modTime).date;
    auto [at, added] = byDay_.emplace(day, false);
    if (added)
      at->second = ModTimeOlderThan(modTime, moment_);
    return at->second;
  }

 private:
  std::time_t moment_;
  std::unordered_map<std::uint16_t, bool> byDay_;
};

// The listed files of the area that are older than limit (days > 0) or
// beyond its newest keepNewest. A name counts only when it is an entry of
// FILES.BBS and a plain file of the directory itself: "../x" or
// "/etc/passwd" in a listing names nothing here.
std::vector<OldFile> FindOutdated(const AreaToCheck& area, std::time_t limit) {
  const std::string& areaDir = area.path;
  std::vector<OldFile> old;
  std::optional<std::vector<FilesBbsEntry>> entries = FilesBbsEntries(areaDir);
  AreaDirectory directory;
  if (!entries || entries->empty() || !directory.Read(areaDir))
    return old;
  // A file listed twice (in two letter cases) counts once.
  std::vector<bool> seen(directory.size());
  struct Listed {
    const FilesBbsEntry* entry;
    std::size_t index;  // in directory
    EntryStatus status;
  };
  std::vector<Listed> listed;
  std::vector<std::time_t> dates;  // of listed, by index
  listed.reserve(entries->size());
  dates.reserve(entries->size());
  for (const FilesBbsEntry& entry : *entries) {
    const std::optional<std::size_t> index = directory.Find(entry.name);
    if (!index || seen[*index])
      continue;
    seen[*index] = true;
    std::optional<EntryStatus> status = directory.StatusOf(*index);
    if (!status || status->kind != EntryKind::Regular)
      continue;
    listed.push_back(Listed{&entry, *index, *status});
    dates.push_back(status->modTime);
  }
  std::vector<bool> beyond;
  if (area.keepNewest > 0)
    beyond = BeyondNewest(dates, area.keepNewest);
  OlderThanMoment olderThanLimit(limit);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const bool outdated = area.rule.days > 0 && olderThanLimit(dates[i]);
    if (!outdated && (beyond.empty() || !beyond[i]))
      continue;
    const std::string& diskName = directory.Name(listed[i].index);
    old.push_back(OldFile{listed[i].entry->name, JoinPath(areaDir, diskName), diskName,
                          listed[i].entry->description.value_or(" "), !outdated,
                          listed[i].status.identity, listed[i].status.links, {}});
  }
  return old;
}

std::vector<std::string> ListedNames(const std::vector<OldFile>& files) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const OldFile& file : files)
    names.push_back(file.listedName);
  return names;
}

// Entries first, files second: a run killed in between leaves files that no
// listing names, never a listing that names a missing file.
void DeleteOldFiles(const AreaToCheck& area, const std::vector<OldFile>& files) {
  for (const OldFile& file : files) {
    LogAndPrint(file.beyondNewest ? FormatText(kRemovingBeyond, file.listedName.c_str(),
                                               area.tag.c_str(), area.keepNewest)
                                  : FormatText(kRemoving, file.listedName.c_str(),
                                               area.tag.c_str(), area.rule.days));
  }
  std::string err;
  if (!FilesBbsEdit(area.path, ListedNames(files), {}, kKeepAllCharacters, false, &err)) {
    ReportError(FormatText(kListingError, area.tag.c_str()));
    return;
  }
  Errorlevel |= kErrorlevelImported;
  for (const OldFile& file : files) {
    if (RemoveFile(file.path, &err) == FsResult::Failed)
      ReportError(FormatText(kDeleteFailed, file.path.c_str(), err.c_str()));
    else
      (void)FileBaseNoteGone(area.tag, file.diskName, "removed", Now());
  }
}

// The target area's directory, or none (with the message printed) when the
// files cannot be moved there.
std::optional<std::string> MoveTarget(const AreaToCheck& area) {
  const char* target = area.rule.targetTag.c_str();
  if (!ProfileSelectSection("Area " + area.rule.targetTag)) {
    ReportError(FormatText(kUnknownTarget, area.tag.c_str(), target));
    return std::nullopt;
  }
  std::optional<std::string> path = ProfileGetValue("Path");
  if (!path) {
    ReportError(FormatText(kTargetPathMissing, target));
    return std::nullopt;
  }
  if (!MakeDirectories(*path) || !IsDirectory(*path)) {
    ReportError(FormatText(kCannotAccessTarget, path->c_str()));
    return std::nullopt;
  }
  // Moving a directory's files onto themselves and then deleting the
  // "source" would destroy them.
  if (SameFileSystemObject(*path, area.path)) {
    ReportError(FormatText(kTargetIsSource, area.tag.c_str(), path->c_str()));
    return std::nullopt;
  }
  return path;
}

// The file's name in targetDir at dest (replacing what is there): a second
// name of the file, made from what the listing's look found, or else as a
// received file is copied (which also handles another file system).
CopyResult GiveTargetName(const OldFile& file, const std::string& dest, bool replace,
                          std::string* err) {
  if (file.links == 1) {
    const std::optional<CopyResult> linked =
        LinkListedFile(file.path, file.identity, dest, replace, err);
    if (linked == CopyResult::Ok)
      return CopyResult::Ok;
  }
  return CopyReceivedFile(file.path, dest, true, err, true);
}

// Gives each file a name in targetDir: on one file system a second name of
// the same file (no byte copied, as a rename would), else a copy. Returns
// those that arrived. Their date becomes the current one only when the source
// name is unlisted: a second name shares the date, and a source still listed
// after a kill must look as old as it is, so that the next run moves it.
std::vector<OldFile> CopyOldFiles(const AreaToCheck& area, const std::vector<OldFile>& files,
                                  const std::string& targetDir) {
  std::vector<OldFile> copied;
  for (const OldFile& file : files) {
    LogAndPrint(file.beyondNewest
                    ? FormatText(kMovingBeyond, file.listedName.c_str(), area.tag.c_str(),
                                 area.rule.targetTag.c_str(), area.keepNewest)
                    : FormatText(kMoving, file.listedName.c_str(), area.tag.c_str(),
                                 area.rule.targetTag.c_str(), area.rule.days));
    // The target name is looked up once: an entry there in another letter
    // case is replaced under its own name.
    const std::optional<std::string> existing = FindNameNoCase(targetDir, file.diskName);
    const std::string dest = JoinPath(targetDir, existing ? *existing : file.diskName);
    std::string err;
    if (GiveTargetName(file, dest, existing.has_value(), &err) != CopyResult::Ok) {
      ReportError(FormatText(kCopyError, err.c_str()));
      WriteLog(FormatText(kCopyFailed, file.path.c_str()));
      continue;
    }
    copied.push_back(file);
    copied.back().targetPath = dest;
  }
  return copied;
}

bool EditListing(const std::string& dir, const std::vector<std::string>& remove,
                 const std::vector<FilesBbsEntry>& add, const std::string& tag) {
  std::string err;
  if (FilesBbsEdit(dir, remove, add, kKeepAllCharacters, false, &err) && SyncDeferredWrites(&err))
    return true;
  ReportError(FormatText(kListingError, tag.c_str()));
  return false;
}

// A second name (or a copy) in the target, list there, unlist in the
// source, remove the source name: each step starts
// only when the one before is durable, so a failure or a kill at any moment
// leaves every file listed where it lies (a file may be present twice, or
// unlisted in the source, until the next run).
void MoveOldFiles(const AreaToCheck& area, const std::vector<OldFile>& files) {
  std::optional<std::string> targetDir = MoveTarget(area);
  if (!targetDir)
    return;
  // Only this run writes the area while it holds the lock: a name missing
  // from it is known missing without reading the directory per file.
  KeepDirectoryNames(*targetDir);
  DeferredSyncScope durableInBatches;
  std::vector<OldFile> copied = CopyOldFiles(area, files, *targetDir);
  if (copied.empty())
    return;
  std::string err;
  if (!SyncDeferredWrites(&err)) {
    ReportError(FormatText(kCopyFailed, err.c_str()));
    return;
  }
  std::vector<FilesBbsEntry> added;
  for (const OldFile& file : copied)
    added.push_back(FilesBbsEntry{file.listedName, file.description});
  if (!EditListing(*targetDir, {}, added, area.rule.targetTag))
    return;
  if (!EditListing(area.path, ListedNames(copied), {}, area.tag))
    return;
  Errorlevel |= kErrorlevelImported;
  for (const OldFile& file : copied) {
    (void)SetFileModTime(file.targetPath, Now());
    if (RemoveFile(file.path, &err) == FsResult::Failed)
      ReportError(FormatText(kCopyFailed, file.path.c_str()));
    else
      (void)FileBaseNoteMoved(area.tag, file.diskName, area.rule.targetTag, file.targetPath,
                              Now());
  }
}

std::time_t LimitMoment(long days) {
  const long bounded = days > kMaxDays ? kMaxDays : days;
  return Now() - static_cast<std::time_t>(bounded) * kSecondsPerDay;
}

// The areas to handle, read before any of them is: a move selects its target
// section, which must not disturb the walk.
std::vector<AreaToCheck> AreasWithOutdated() {
  std::vector<AreaToCheck> areas;
  for (bool ok = ProfileSelectFirstSection(kAreaSectionPrefix); ok;
       ok = ProfileSelectNextSection(kAreaSectionPrefix)) {
    std::optional<std::string> outdated = ProfileGetValue("Outdated");
    OutdatedRule rule = outdated ? ParseOutdated(*outdated) : OutdatedRule{};
    const long keepNewest = ParseKeepNewest(ProfileGetValue("KeepNewest").value_or("")).value_or(0);
    // KeepNewest without an Outdated action deletes what lies beyond.
    if (rule.action == OutdatedAction::None && keepNewest > 0) {
      rule = OutdatedRule{};
      rule.action = OutdatedAction::Delete;
    }
    std::optional<std::string> path = ProfileGetValue("Path");
    if (rule.action == OutdatedAction::None || !path)
      continue;
    areas.push_back(
        AreaToCheck{AreaTag(*ProfileCurrentSectionName()), *path, std::move(rule), keepNewest});
  }
  return areas;
}

}  // namespace

OutdatedRule ParseOutdated(std::string_view value) {
  OutdatedRule rule;
  std::size_t end = 0;
  rule.days = ParseDecimal(value, &end);
  if (end == 0 || rule.days <= 0)
    return rule;
  std::string_view words = value.substr(end);
  if (std::optional<std::size_t> move = StrFindNoCase(words, "Move")) {
    std::string_view tag = words.substr(*move + 4);
    while (!tag.empty() && IsBlankOrTab(tag.front()))
      tag.remove_prefix(1);
    while (!tag.empty() && (IsBlankOrTab(tag.back()) || tag.back() == '\n'))
      tag.remove_suffix(1);
    rule.action = OutdatedAction::Move;
    rule.targetTag = std::string(tag);
  } else if (StrFindNoCase(words, "Del") || StrFindNoCase(words, "Kill")) {
    rule.action = OutdatedAction::Delete;
  }
  return rule;
}

void CheckOutdatedFiles() {
  if (!LoadSettings("MAIN"))
    ReportFatal(kMainMissing);
  std::fputs(kScanning, stdout);
  for (const AreaToCheck& area : AreasWithOutdated()) {
    // Only this run writes the area while it holds the lock: the listing's
    // rewrite looks for its FILES.BAK and FILES.TM$ without reading the
    // directory each time.
    KeepDirectoryNames(area.path);
    std::vector<OldFile> old = FindOutdated(area, LimitMoment(area.rule.days));
    if (old.empty())
      continue;
    if (area.rule.action == OutdatedAction::Delete) {
      DeleteOldFiles(area, old);
    } else {
      MoveOldFiles(area, old);
    }
  }
  ForgetDirectoryNames();
}

void ChkOldRun() {
  CheckOutdatedFiles();
}

}  // namespace zorvik
