#include "tick/import.h"

#include <cctype>
#include <cinttypes>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/address.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "messages/announce.h"
#include "messages/kept_announcements.h"
#include "platform/clock.h"
#include "platform/crc32.h"
#include "platform/fs.h"
#include "tick/area_resolution.h"
#include "listing/files_bbs.h"
#include "core/format_text.h"
#include "tick/passthru.h"
#include "tick/tic_journal.h"
#include "tick/file_base_notes.h"
#include "filebase/file_base.h"
#include "tic/sha256.h"
#include "tic/tic_file.h"
#include "tick/tick_stats.h"

namespace zorvik {

namespace {

constexpr char kMissingGroup[] = "Missing group in area '%s', skipping file";
constexpr char kSubdirError[] = "Error creating/accessing subdir '%s for area '%s'";
constexpr char kDiskFull[] = "Insufficent Disk Space (curr. area = '%s') !!!";
constexpr char kDeletedKillOnError[] = "File was deleted (KillOnError) !";
constexpr char kCrcError[] = "CRC32 Error in File '%s' ";
constexpr char kAnnounceNotRecorded[] = "Cannot put the announcement of '%s' on record: %s";
constexpr char kSizeError[] = "Size Error in File '%s' (%" PRIu64 " bytes, its TIC says %" PRIu64 ")";
constexpr char kSha256Error[] = "SHA256 Error in File '%s' ";
constexpr char kDupeGroupPassthru[] = "File '%s' already present in area '%s' -> passthru";
constexpr char kDupeGroupSkipped[] = "File '%s' already present in area '%s' -> skipped";
constexpr char kReplaceRemoved[] = "Replace: removing old file '%s' in area '%s' ok";
constexpr char kMovingDupe[] = "... moving DupeFile '%s' + '%s' to DupeDir";
constexpr char kDuplicate[] = "Duplicate file '%s' in area %s";
constexpr char kDuplicateContent[] = "Duplicate file '%s' in area %s: same bytes as %s";
constexpr char kDuplicateDiffers[] =
    "Duplicate '%s' differs from the copy in the area, received file kept";
constexpr char kCopyError[] = "Error moving file '%s' to area '%s'";
constexpr char kCopiedBefore[] = "'%s' is already in area '%s': an interrupted run copied it";
constexpr char kFilesBbsError[] = "Error with FILES.BBS in area '%s'";
constexpr char kLongNameRefused[] = "Long name '%s' cannot be a listed name, file stored as '%s'";

std::string_view Trimmed(const std::optional<std::string>& value) {
  if (!value) return {};
  std::string_view text = *value;
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool Flag(const AreaSettings& area, std::string_view word) {
  return StrFindNoCase(area.flags, word).has_value();
}

bool KillOnError(std::string_view word) {
  return MainSettings.killOnError && StrFindNoCase(*MainSettings.killOnError, word);
}

// The Crc line as a number: leading white space and a 0x prefix allowed,
// hexadecimal digits up to the first other character, 0 without digits.
// More than eight digits give a value no CRC-32 can equal.
std::uint64_t ParseCrcText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    if (value > (UINT64_MAX >> 4)) return UINT64_MAX;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

// The listing files of the area are neither a Replaces target nor a name a
// received file may take: an uplink must not be able to wipe or overwrite
// the area's FILES.BBS (or its backup) by naming it.
bool IsListingFile(std::string_view name) {
  return EqualsNoCase(name, kFilesBbsName) || EqualsNoCase(name, kFilesBakName) ||
         EqualsNoCase(name, kFilesTempName);
}

// What ImportFile knows about the area once its section has been read.
struct AreaPlace {
  std::string section;  // "AREA <tag>"
  std::string group;
  std::string dir;      // Path, trailing "/" removed
};

// Steps 2 and 3: the area's Group and Path, its directory created when
// missing. A trailing "/" of Path is removed in the configuration at once.
TicOutcome ReadAreaPlace(const AreaSettings& area, AreaPlace* place) {
  place->section = "AREA " + area.areaTag;
  std::optional<std::string> group;
  if (ProfileSelectSection(place->section)) group = ProfileGetValue("Group");
  if (!group) {
    LogAndPrint(FormatText(kMissingGroup, area.areaTag.c_str()));
    return TicOutcome::SetAside;
  }
  place->group = *group;
  std::optional<std::string> path = TakeDirectoryValue("Path");
  // An area this run keeps the names of was there when it took it, and only
  // this run writes it: it is not looked up again for every file.
  if (!path || path->empty() || (!DirectoryNamesKept(*path) && !MakeDirectories(*path))) {
    LogAndPrint(FormatText(kSubdirError, path.value_or("").c_str(), area.areaTag.c_str()));
    return TicOutcome::SetAside;
  }
  place->dir = *path;
  // Only this run writes the area now: its names are read once.
  KeepDirectoryNames(place->dir);
  return TicOutcome::Proceed;
}

// Step 4: LOWDISKLIMIT against the free space of the area's file system.
TicOutcome CheckFreeSpace(const AreaPlace& place) {
  if (MainSettings.lowDiskLimit <= 0) return TicOutcome::Proceed;
  // A failed query counts as no space: the file then waits in the inbound.
  const std::uint64_t freeBytes = FreeDiskBytes(place.dir).value_or(0);
  if (freeBytes >= static_cast<std::uint64_t>(MainSettings.lowDiskLimit)) {
    return TicOutcome::Proceed;
  }
  LogAndPrint(FormatText(kDiskFull, place.dir.c_str()));
  if (!KillOnError("DiskFull")) return TicOutcome::SetAside;
  WriteLog(kDeletedKillOnError);
  return TicOutcome::Killed;
}

// The Replaces value that may act in the area: trimmed, and only when it
// names a file that lies there. A blank or "-" Replaces, or one naming
// nothing here, removes nothing, neither a file nor a FILES.BBS line.
std::optional<std::string> UsableReplaces(const TicRecord& tic, const AreaSettings& area,
                                          const std::string& areaDir) {
  if (!tic.replaces || Flag(area, "NoReplace")) return std::nullopt;
  std::string_view name = *tic.replaces;
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  if (name.empty()) return std::nullopt;
  if (TicHasWildcard(name)) return std::string(name);
  const std::optional<std::string> found = FindPathNoCase(areaDir, name);
  if (!found || KindOf(*found) != EntryKind::Regular) return std::nullopt;
  return std::string(name);
}

// Replaces with wildcards: every file the area lists whose name the pattern
// stands for leaves the area and its listing. Returns whether the pattern
// stands for the new file's own name (its namesake is then overwritten).
bool ReplaceMatching(const TicRecord& tic, const std::string& pattern, const AreaSettings& area,
                     const AreaPlace& place) {
  const std::string& fileName = *tic.file;
  const bool namesake = TicNameMatches(pattern, fileName);
  if (TicPatternTooWide(pattern)) return false;
  std::vector<std::string> removed;
  if (const auto entries = FilesBbsEntries(place.dir)) {
    for (const FilesBbsEntry& entry : *entries) {
      if (!TicNameMatches(pattern, entry.name) || EqualsNoCase(entry.name, fileName) ||
          IsListingFile(entry.name)) {
        continue;
      }
      const std::optional<std::string> old = FindPathNoCase(place.dir, entry.name);
      if (old && KindOf(*old) == EntryKind::Regular) {
        if (IsReadOnly(*old)) (void)ClearReadOnly(*old);
        if (RemoveFile(*old) != FsResult::Ok) continue;
        WriteLog(FormatText(kReplaceRemoved, entry.name.c_str(), area.areaTag.c_str()));
      }
      removed.push_back(entry.name);
    }
  }
  if (!removed.empty()) (void)FilesBbsEdit(place.dir, removed, {}, 0, false);
  return namesake;
}

// Step 6: a file that another area of the dupe groups lists is passed on
// (or dropped) instead of imported. Returns true on such a hit.
bool DupeGroupHit(const TicRecord& tic, AreaSettings* area, const AreaPlace& place) {
  // Replaces reaches the other areas of the dupe groups only where the
  // sender is an uplink: it must not remove files in areas it does not feed.
  std::optional<std::string> replaces;
  if (tic.replaces && !Flag(*area, "NoReplace") && !Trimmed(tic.replaces).empty()) {
    replaces = std::string(Trimmed(tic.replaces));
  }
  const std::optional<std::string> other =
      DupeGroupCheck(*tic.file, replaces, place.group, area->areaTag,
                     UplinkAddressText(tic.from.value_or("")));
  (void)ProfileSelectSection(place.section);
  if (!other) return false;
  ++TickStatistics.dupesToBase;
  if (!area->downlinks.empty()) {
    LogAndPrint(FormatText(kDupeGroupPassthru, tic.file->c_str(), other->c_str()));
    ++TickStatistics.passthruDupes;
  } else {
    LogAndPrint(FormatText(kDupeGroupSkipped, tic.file->c_str(), other->c_str()));
    ++TickStatistics.deleted;
  }
  area->passthru = true;
  return true;
}

// Step 9: with a Replaces line, either the namesake is overwritten or the
// named older file leaves the area before the new one arrives. Returns
// whether the copy may replace an existing file of the new name.
bool HandleReplaces(const TicRecord& tic, const std::string& replaces, const AreaSettings& area,
                    const AreaPlace& place) {
  const std::string& fileName = *tic.file;
  if (StrFindNoCase(replaces, fileName)) return true;
  if (IsListingFile(replaces)) return false;
  std::optional<std::string> old = FindPathNoCase(place.dir, replaces);
  if (!old || !FileExists(*old)) return false;
  if (IsReadOnly(*old)) (void)ClearReadOnly(*old);
  if (RemoveFile(*old) == FsResult::Ok) {
    WriteLog(FormatText(kReplaceRemoved, replaces.c_str(), area.areaTag.c_str()));
  }
  return false;
}

// Step 11, a duplicate with MoveDup: file and TIC go to DupeDir under their
// own names, replacing files there. They leave the inbound only when both
// copies are complete; otherwise the TIC is set aside and nothing is lost.
TicOutcome MoveToDupeDir(const TicRecord& tic, const TicLocation& where) {
  const std::string& dupeDir = MainSettings.dupeDir;
  LogAndPrint(FormatText(kMovingDupe, tic.file->c_str(), where.ticName.c_str()));
  std::string err;
  const std::string dupeFile = JoinPath(dupeDir, *tic.file);
  const std::string dupeTic = JoinPath(dupeDir, where.ticName);
  const bool moved = !dupeDir.empty() && MakeDirectories(dupeDir, &err) &&
                     CopyReceivedFile(where.filePath, dupeFile, true, &err) == CopyResult::Ok &&
                     CopyReceivedFile(where.ticPath, dupeTic, true, &err) == CopyResult::Ok;
  if (!moved) {
    if (!err.empty()) WriteLog(err);
    return TicOutcome::SetAside;
  }
  ++TickStatistics.movedToDupeDir;
  (void)RemoveFile(where.filePath);
  (void)RemoveFile(where.ticPath);
  return TicOutcome::Moved;
}

// DupeCheck Content or Both: the same bytes under any name in the area or
// the areas of its dupe groups make the file a duplicate, with a duplicate's
// outcomes (MoveDup, KILLONERROR Dupe); the log names the earlier file.
TicOutcome CheckContent(const TicRecord& tic, const AreaSettings& area, const AreaPlace& place,
                        const TicLocation& where) {
  const std::optional<std::string> earlier = ContentDuplicate(tic, area, place.group, where);
  (void)ProfileSelectSection(place.section);
  if (!earlier) return TicOutcome::Proceed;
  ++TickStatistics.dupesToBase;
  LogAndPrint(FormatText(kDuplicateContent, tic.file->c_str(), area.areaTag.c_str(),
                         earlier->c_str()));
  if (Flag(area, "MoveDup")) return MoveToDupeDir(tic, where);
  return KillOnError("Dupe") ? TicOutcome::Killed : TicOutcome::SetAside;
}

// A duplicate is only deleted from the inbound when the area already holds
// the same bytes (SameContents). After a power loss in the middle of a
// batch the area may hold a short or empty copy under the real name while
// the received file is still in the inbound; deleting the received one then
// would lose the file.

// Copied goes out with the next line that must be on record: until then the
// Copy line alone makes a run that finishes this TIC check the copy and take
// it as its own.
TicOutcome NoteCopied() {
  JournalNoteLater(&CurrentJournal, "Copied");
  return TicOutcome::Proceed;
}

// Step 11: the copy into the area and its three results.
TicOutcome CopyIntoArea(const TicRecord& tic, const AreaSettings& area, const TicLocation& where,
                        const std::string& target, bool replaceExisting) {
  std::string err;
  // A received file must never take the place of the area's listing.
  if (IsListingFile(*tic.file)) {
    LogAndPrint(FormatText(kCopyError, tic.file->c_str(), area.areaTag.c_str()));
    return TicOutcome::SetAside;
  }
  // The journal names the copy before it exists, so that the next run knows
  // the file it finds there for its own, should this one be cut off.
  ClearLastFsErrno();
  const bool absent = !ExistsNoCase(DirName(target), BaseName(target));
  if (absent && !JournalNote(&CurrentJournal, "Copy " + AbsolutePath(target), &err)) {
    LogAndPrint(FormatText(kCopyError, tic.file->c_str(), area.areaTag.c_str()));
    WriteLog(err);
    return FailureOutcome();
  }
  // Durable with the tick run's batch, before the received file is deleted.
  switch (CopyHeldReceivedFile(where.filePath, target, replaceExisting, &err, absent)) {
    case CopyResult::Ok:
      return NoteCopied();
    case CopyResult::Exists:
      if (JournalOwnsCopy(CurrentJournal, where.filePath, target)) {
        LogAndPrint(FormatText(kCopiedBefore, tic.file->c_str(), area.areaTag.c_str()));
        return CurrentJournal.copied ? TicOutcome::Proceed : NoteCopied();
      }
      ++TickStatistics.dupesToBase;
      if (Flag(area, "MoveDup")) return MoveToDupeDir(tic, where);
      LogAndPrint(FormatText(kDuplicate, tic.file->c_str(), area.areaTag.c_str()));
      if (!KillOnError("Dupe")) return TicOutcome::SetAside;
      if (!SameContents(where.filePath, target)) {
        LogAndPrint(FormatText(kDuplicateDiffers, tic.file->c_str()));
        return TicOutcome::SetAside;
      }
      return TicOutcome::Killed;
    case CopyResult::Failed:
      break;
  }
  LogAndPrint(FormatText(kCopyError, tic.file->c_str(), area.areaTag.c_str()));
  if (!err.empty()) WriteLog(err);
  return FailureOutcome();
}

// Steps 13 to 16, after a complete copy: date, long description, listing
// and the announcement record.
TicOutcome ListImportedFile(TicRecord& tic, const AreaSettings& area, const AreaPlace& place,
                            const std::string& target,
                            const std::optional<std::string>& replaces) {
  // Listed and announced by the run that was cut off: once is enough.
  if (CurrentJournal.listed) return TicOutcome::Proceed;
  if (!Flag(area, "TrueDate")) (void)SetFileModTime(target, Now());
  GatherLongDescription(tic, area.flags, place.dir,
                        {TickDirs.zip, TickDirs.arj, TickDirs.lzh, TickDirs.rar}, TickDirs.tempDir);
  const std::optional<std::string>& description =
      tic.longDescription ? tic.longDescription : tic.desc;
  const int charLimit = Flag(area, "HighBit") ? 255 : 128;
  std::string err;
  ClearLastFsErrno();
  if (!FilesBbsUpdate(place.dir, tic.file, replaces, description, charLimit, true, &err)) {
    LogAndPrint(FormatText(kFilesBbsError, area.areaTag.c_str()));
    if (!err.empty()) WriteLog(err);
    return FailureOutcome();
  }
  (void)ProfileSelectSection(place.section);
  const std::optional<std::string> announce = ProfileGetValue("Announce");
  // The announcement goes on record after the TIC's first lines (the Copy
  // line has taken them along, unless the copy was there already): a run
  // that finishes this TIC after a kill resumes it, finds the announcement
  // there and records it no second time.
  const std::string& key = CurrentJournal.token;
  if (announce && !CurrentJournal.onRecord && !JournalFlush(&CurrentJournal, &err)) {
    LogAndPrint(FormatText(kFilesBbsError, area.areaTag.c_str()));
    WriteLog(err);
    return FailureOutcome();
  }
  if (announce && !(CurrentJournal.resumed && AnnouncementOnRecord(key)) &&
      !AnnounceRecord(*tic.file, tic.size.value_or("0"), description.value_or(""), place.group,
                      area.areaTag, *announce, key, &err)) {
    LogAndPrint(FormatText(kAnnounceNotRecorded, tic.file->c_str(), err.c_str()));
    return FailureOutcome();
  }
  // Without an announcement, Listed goes out with the next line that must
  // be on record (the Sent lines after the last attach, or the batch's
  // Done): a run that finishes this TIC after a kill before then lists it
  // again, and the listing that holds its name already takes that as a
  // rewrite with the one line in its place. An announcement on record is
  // written, and its record dropped, by the end of any run, also one that
  // does not get to this TIC: Listed is then on record at once, or the file
  // would be announced again.
  if (!announce) {
    JournalNoteLater(&CurrentJournal, "Listed");
  } else if (!JournalNote(&CurrentJournal, "Listed", &err)) {
    LogAndPrint(FormatText(kFilesBbsError, area.areaTag.c_str()));
    WriteLog(err);
    return FailureOutcome();
  }
  return TicOutcome::Proceed;
}

// The size, CRC-32 and (when asked for) SHA-256 of the received file in one
// read of the file held open (by path when it could not be held).
std::optional<FileDigest> DigestReceivedFile(const ReceivedFile& file, const std::string& path,
                                             bool withSha256) {
  return file.IsOpenFor(path) ? DigestFile(file, withSha256) : DigestFile(path, withSha256);
}

}  // namespace

// A TIC's Crc is checked whatever the area's Flags say: a file that is not
// what its TIC describes (another node's file put in its place, a broken
// transfer) is never imported or passed on. Crc32 in Flags only decides
// whether KILLONERROR BadCrc may delete it; otherwise it is set aside.
TicOutcome CheckReceivedCrc(const TicRecord& tic, const AreaSettings& area,
                            const TicLocation& where) {
  std::string error;
  // Size, when the TIC has one: a file still shorter than it says has
  // waited its time already (the driver let it wait).
  const std::optional<std::uint64_t> declared = TicDeclaredSize(tic);
  ReceivedFile& received = HeldReceivedFile(where.filePath);
  const std::uint64_t actualSize =
      received.IsOpenFor(where.filePath) ? received.size() : FileSize(where.filePath).value_or(0);
  if (declared && *declared != actualSize) {
    error = FormatText(kSizeError, tic.file->c_str(), actualSize, *declared);
  }
  // An empty Crc line (older versions of this program wrote one) gives no
  // CRC to check; Sha256 is checked in the same read when there is one.
  const bool hasCrc =
      tic.crc && tic.crc->find_first_of("0123456789abcdefABCDEF") != std::string::npos;
  std::string wantedSha(Trimmed(tic.sha256));
  for (char& c : wantedSha) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The file base keeps the SHA-256 of every file: it is taken in this read.
  if (error.empty()) {
    const std::optional<FileDigest> digest =
        DigestReceivedFile(received, where.filePath, !wantedSha.empty() || !FileBaseIsOff());
    if (digest) KeepDigest(where.filePath, *digest);
    const bool checked = hasCrc || !wantedSha.empty();
    if (checked && (!digest || (hasCrc && digest->crc32 != ParseCrcText(*tic.crc)))) {
      error = FormatText(kCrcError, tic.file->c_str());
    } else if (!wantedSha.empty() && digest->sha256 != wantedSha) {
      error = FormatText(kSha256Error, tic.file->c_str());
    }
  }
  if (error.empty()) return TicOutcome::Proceed;
  LogAndPrint(error);
  ++TickStatistics.crcErrors;
  const bool mayKill = Flag(area, "Crc32") && KillOnError("BadCrc");
  return mayKill ? TicOutcome::Killed : TicOutcome::SetAside;
}

TicOutcome ImportFile(TicRecord& tic, AreaSettings* area, const TicLocation& where,
                      std::string* targetPath) {
  if (!tic.file) return TicOutcome::SetAside;  // the driver never lets this happen
  // LongNames: the file is stored, listed, announced and sent on under its
  // real name. The TICs sent on name it so in File too, since that is the
  // name the mailer sends it under.
  if (Flag(*area, "LongNames") && tic.lfile && !EqualsNoCase(*tic.lfile, *tic.file)) {
    if (TicUsableLongName(*tic.lfile)) {
      tic.file = tic.lfile;
    } else {
      LogAndPrint(FormatText(kLongNameRefused, tic.lfile->c_str(), tic.file->c_str()));
    }
  }
  const bool killFile = IsKillFile(*tic.file);

  AreaPlace place;
  TicOutcome outcome = ReadAreaPlace(*area, &place);
  if (outcome == TicOutcome::Proceed) outcome = CheckFreeSpace(place);
  if (outcome == TicOutcome::Proceed) outcome = CheckReceivedCrc(tic, *area, where);
  if (outcome != TicOutcome::Proceed) return outcome;
  if (!killFile && !area->noDupeCheck) {
    outcome = CheckContent(tic, *area, place, where);
    if (outcome != TicOutcome::Proceed) return outcome;
    if (AreaDupeCheck(area->areaTag) != DupeCheckMode::Content && DupeGroupHit(tic, area, place)) {
      return TicOutcome::Proceed;
    }
  }

  const std::string target = JoinPath(place.dir, *tic.file);
  bool replaceExisting = area->noDupeCheck;
  std::optional<std::string> replaces = UsableReplaces(tic, *area, place.dir);
  if (replaces && TicHasWildcard(*replaces)) {
    // The listing then needs only the new file's own entry replaced.
    const bool namesake = ReplaceMatching(tic, *replaces, *area, place);
    replaceExisting = namesake || replaceExisting;
    replaces = namesake ? tic.file : std::nullopt;
  } else if (replaces) {
    replaceExisting = HandleReplaces(tic, *replaces, *area, place) || replaceExisting;
  }
  if (killFile) {
    TicRecord kill = tic;
    kill.replaces = replaces;
    if (!HandleKillFile(kill, area->areaTag, place.dir)) {
      LogAndPrint(FormatText(kFilesBbsError, area->areaTag.c_str()));
    }
    area->passthru = true;
    return TicOutcome::Proceed;
  }

  outcome = CopyIntoArea(tic, *area, where, target, replaceExisting);
  if (outcome != TicOutcome::Proceed) return outcome;
  Errorlevel |= kErrorlevelImported;
  *targetPath = AbsolutePath(target);
  return ListImportedFile(tic, *area, place, target, replaces);
}

}  // namespace zorvik
