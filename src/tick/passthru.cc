#include "tick/passthru.h"

#include "core/address.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/settings.h"
#include "platform/fs.h"
#include "listing/files_bbs.h"
#include "core/format_text.h"
#include "tic/tic_file.h"
#include "tick/tic_journal.h"
#include "tick/tick_stats.h"

namespace zorvik {

namespace {

constexpr char kPassthruDirError[] = "Error creating/accessing PassThru dir '%s'";
constexpr char kPassthruDiskFull[] = "Insufficent diskspace (curr. area = '%s') !!!";
constexpr char kPassthruDuplicate[] = "Duplicate file '%s' in PassThru directory";
constexpr char kPassthruCopyError[] = "Error moving file '%s' to PassThru directory";
constexpr char kDupeGroupReplacing[] = "Replacing '%s' (in %s) by '%s' (in %s) -> DupeGroup";
constexpr char kDupeGroupNotFed[] =
    "Replaces '%s' not carried into area '%s': '%s' is not one of its Uplinks";

bool KillOnError(std::string_view word) {
  return MainSettings.killOnError && StrFindNoCase(*MainSettings.killOnError, word);
}

}  // namespace

TicOutcome PassthruCopy(const TicRecord& tic, const TicLocation& where, std::string* copyPath) {
  const std::string& dir = TickDirs.passthru;
  const std::string fileName = tic.file.value_or(where.fileName);
  if (dir.empty() || !MakeDirectories(dir)) {
    LogAndPrint(FormatText(kPassthruDirError, dir.c_str()));
    return TicOutcome::SetAside;
  }
  KeepDirectoryNames(dir);
  if (MainSettings.lowDiskLimit > 0) {
    // A failed query counts as no space: the file then waits in the inbound.
    const std::uint64_t freeBytes = FreeDiskBytes(dir).value_or(0);
    if (freeBytes < static_cast<std::uint64_t>(MainSettings.lowDiskLimit)) {
      LogAndPrint(FormatText(kPassthruDiskFull, tic.area.value_or("").c_str()));
      return KillOnError("DiskFull") ? TicOutcome::Killed : TicOutcome::SetAside;
    }
  }
  const std::string target = JoinPath(dir, fileName);
  std::string err;
  // Named in the journal before it exists: see CopyIntoArea.
  ClearLastFsErrno();
  const bool absent = !ExistsNoCase(dir, fileName);
  if (absent && !JournalNote(&CurrentJournal, "Copy " + AbsolutePath(target), &err)) {
    LogAndPrint(FormatText(kPassthruCopyError, fileName.c_str()));
    WriteLog(err);
    return FailureOutcome();
  }
  // Durable with the tick run's batch, before the received file is deleted.
  switch (CopyHeldReceivedFile(where.filePath, target, /*replace=*/false, &err, absent)) {
    case CopyResult::Ok:
      *copyPath = AbsolutePath(target);
      // Goes out with the first Sent: the Copy line alone already makes the
      // next run check this copy and take it as its own.
      JournalNoteLater(&CurrentJournal, "Copied");
      return TicOutcome::Proceed;
    case CopyResult::Exists:
      if (JournalOwnsCopy(CurrentJournal, where.filePath, target)) {
        *copyPath = AbsolutePath(target);
        if (!CurrentJournal.copied) JournalNoteLater(&CurrentJournal, "Copied");
        return TicOutcome::Proceed;
      }
      LogAndPrint(FormatText(kPassthruDuplicate, fileName.c_str()));
      ++TickStatistics.dupesToBase;
      return KillOnError("Dupe") ? TicOutcome::Killed : TicOutcome::SetAside;
    case CopyResult::Failed:
      break;
  }
  LogAndPrint(FormatText(kPassthruCopyError, fileName.c_str()));
  if (!err.empty()) WriteLog(err);
  return FailureOutcome();
}

namespace {

// Looks at one area of the dupe groups: carries the Replaces into it and
// tells whether its listing holds fileName.
// The names of the area's listing that replacesName stands for (a plain
// name or a pattern with '*' and '?'), never the new file's own name.
std::vector<std::string> ListedReplaced(const std::string& areaDir, const std::string& replaces,
                                        std::string_view fileName) {
  std::vector<std::string> names;
  if (!TicHasWildcard(replaces)) {
    if (FilesBbsLookup(areaDir, replaces)) names.push_back(replaces);
    return names;
  }
  if (TicPatternTooWide(replaces)) return names;
  if (const auto entries = FilesBbsEntries(areaDir)) {
    for (const FilesBbsEntry& entry : *entries) {
      if (TicNameMatches(replaces, entry.name) && !EqualsNoCase(entry.name, fileName)) {
        names.push_back(entry.name);
      }
    }
  }
  return names;
}

bool AreaListsFile(const std::string& areaDir, std::string_view otherTag,
                   std::string_view fileName, const std::optional<std::string>& replacesName,
                   std::string_view areaTag, const std::optional<std::string>& replacingUplink) {
  const std::vector<std::string> replaced =
      replacesName ? ListedReplaced(areaDir, *replacesName, fileName) : std::vector<std::string>{};
  // An uplink removes files only in the areas it feeds: the Replaces of a
  // TIC for one area must not empty another that the sender has no say in.
  if (!replaced.empty() && replacingUplink &&
      !ContainsWord(ProfileGetValue("Uplinks").value_or(""), *replacingUplink)) {
    LogAndPrint(FormatText(kDupeGroupNotFed, replacesName->c_str(), std::string(otherTag).c_str(),
                           replacingUplink->c_str()));
  } else if (!replaced.empty()) {
    (void)FilesBbsEdit(areaDir, replaced, {}, 0, false);
    for (const std::string& name : replaced) {
      if (std::optional<std::string> old = FindPathNoCase(areaDir, name)) {
        if (FileExists(*old)) {
          if (IsReadOnly(*old)) (void)ClearReadOnly(*old);
          (void)RemoveFile(*old);
        }
      }
      LogAndPrint(FormatText(kDupeGroupReplacing, name.c_str(), std::string(otherTag).c_str(),
                             std::string(fileName).c_str(), std::string(areaTag).c_str()));
    }
  }
  return FilesBbsLookup(areaDir, fileName).has_value();
}

}  // namespace

std::optional<std::string> DupeGroupCheck(std::string_view fileName,
                                          const std::optional<std::string>& replacesName,
                                          std::string_view group, std::string_view areaTag,
                                          const std::optional<std::string>& replacingUplink) {
  const std::optional<std::string> remembered = ProfileCurrentSectionName();
  std::optional<std::string> result;
  std::optional<std::string> dupeGroups;
  if (ProfileSelectSection("GROUP " + std::string(group))) {
    dupeGroups = ProfileGetValue("DupeGroups");
  }
  if (dupeGroups) {
    for (bool ok = ProfileSelectFirstSection("AREA "); ok && !result;
         ok = ProfileSelectNextSection("AREA ")) {
      const std::string sectionName = ProfileCurrentSectionName().value_or("");
      const std::string tag = sectionName.substr(5);
      if (EqualsNoCase(tag, areaTag)) continue;
      const std::optional<std::string> areaGroup = ProfileGetValue("Group");
      if (!areaGroup || !ContainsWord(*dupeGroups, *areaGroup)) continue;
      const std::optional<std::string> path = ProfileGetValue("Path");
      if (!path || path->empty() || !MakeDirectories(*path)) continue;
      if (AreaListsFile(*path, tag, fileName, replacesName, areaTag, replacingUplink)) {
        result = tag;
      }
    }
  }
  if (remembered) (void)ProfileSelectSection(*remembered);
  return result;
}

}  // namespace zorvik
