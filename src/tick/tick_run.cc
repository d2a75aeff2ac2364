// The tick run driver: for each inbound directory, TIC archives are unpacked
// and every TIC is taken through the steps of one received file.
#include "tick/tick_run.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/commands.h"
#include "core/address.h"
#include "core/file_utils.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "distribution/forward.h"
#include "distribution/outbound.h"
#include "listing/files_bbs.h"
#include "listing/listing_writer.h"
#include "messages/announce.h"
#include "platform/dir_search.h"
#include "platform/clock.h"
#include "platform/crc32.h"
#include "platform/fs.h"
#include "platform/kill_point.h"
#include "platform/process.h"
#include "tick/area_resolution.h"
#include "tick/arrival_hook.h"
#include "tick/file_base_notes.h"
#include "tick/import.h"
#include "tick/inbound_tics.h"
#include "filebase/file_base.h"
#include "tick/passthru.h"
#include "tick/received_entry.h"
#include "tick/tic_journal.h"
#include "tic/tic_file.h"
#include "tick/tick_stats.h"

namespace zorvik {

namespace {

constexpr char kSetAsideWarning[] = "%s set aside as .bad (the log line before says why)";

constexpr char kMainMissing[] = "[MAIN] Section in CFG missing";
constexpr char kPassthruMissing[] = "Passthru entry in CFG missing!";
constexpr char kNewAreasMissing[] = "Default path for 'NewAreas' missing in CFG !";
constexpr char kTempDirMissing[] = "Temporary directory 'TempDir' missing in CFG !";
constexpr char kHatchDirMissing[] = "ERROR: No hatchdir in CFG !";
constexpr char kScanningInbound[] = "Scanning inbound(s) for *.TIC-files ...\n";
constexpr char kInboundMissing[] = "Inbound directory %s does not exist";
constexpr char kScanningHatch[] = "Scanning HATCHPOOL for outgoing TIC-files ...\n";
constexpr char kIncomplete[] = "Incomplete or missing field(s) '%s' : ";
constexpr char kOrphan[] = "Orphan TIC-file, missing archive '%s'";
constexpr char kOrphanWaits[] = "Orphan TIC-file '%s' waits for '%s' (%ld of %u minutes)";
constexpr char kStillArriving[] = "File '%s' of TIC '%s' still arriving (%" PRIu64 " of %" PRIu64 " bytes)";
constexpr char kRenamedFile[] = "File '%s' of TIC '%s' found as '%s', renamed by the mailer";
constexpr char kOtherTicsFile[] =
    "File '%s' of TIC '%s' has %" PRIu64 " bytes, not %" PRIu64 ": another TIC names it, this one waits";
constexpr char kNotRegular[] = "File '%s' of TIC '%s' is not a regular file";
constexpr char kClaimedTwice[] = "File '%s' of TIC '%s' is also named by another node's TIC";
constexpr char kTicIsLink[] = "TIC-file '%s' is a link, not a file";
constexpr char kProcessing[] = "Processing '%s' in '%s' (%" PRIu64 " Bytes) ";
constexpr char kKeptForNextRun[] = "'%s' and its file kept for the next run";
constexpr char kKeptCause[] = "%s and its file: %s (see the log)";
constexpr char kFinishedFromJournal[] = "'%s' finished for an interrupted run";
constexpr char kForwardsFailed[] = "%d forward(s) of '%s' failed, received file kept";
constexpr char kNotADirectory[] = "%s '%s' is not a directory: no TIC touched";
constexpr char kCannotDelete[] = "Cannot delete '%s': %s";
constexpr char kCannotDeleteCause[] = "%s could not be deleted: %s";
constexpr char kJournalsUnreadableCause[] =
    "the TICs in the inbound %s: the journals of earlier runs: %s";
constexpr char kInboundUnreadableCause[] = "the TICs in the inbound %s: the directory cannot be read: %s";
constexpr char kCannotOpenTic[] = "Cannot read TIC-file '%s': %s, kept for the next run";
constexpr char kCannotOpenFile[] = "Cannot read '%s' of TIC '%s': %s, kept for the next run";
constexpr char kNotFlushed[] = "Cannot flush the imported files to disk, received files kept: %s";
constexpr char kNoJournal[] = "Cannot write the journal for '%s' in HoldDir";

// Characters that the command processor would have taken for syntax; an
// archive named with one of them is left alone, as it always was.
constexpr std::string_view kArchiveNameBadChars = " \"&|<>^%()";

bool MiscHas(std::string_view word) { return StrFindNoCase(MainSettings.misc, word).has_value(); }

bool KillOnError(std::string_view word) {
  return MainSettings.killOnError && StrFindNoCase(*MainSettings.killOnError, word).has_value();
}

// A [MAIN] directory value; a trailing "/" is removed in the profile, which
// is saved at once. nullopt when the key is missing.
std::optional<std::string> ReadMainDirectory(std::string_view key) {
  if (!ProfileSelectSection("MAIN")) return std::nullopt;
  return TakeDirectoryValue(key);
}

std::string RequireMainDirectory(std::string_view key, const char* fatalMessage) {
  std::optional<std::string> value = ReadMainDirectory(key);
  if (!value) ReportFatal(fatalMessage);
  return *value;
}

std::optional<std::string> ReadMainValue(std::string_view key) {
  if (!ProfileSelectSection("MAIN")) return std::nullopt;
  return ProfileGetValue(key);
}

void ReadRunSettings(bool hatchFlag) {
  TickDirs = TickRunDirs{};
  TickDirs.mailerBase = ReadOutboundBase();
  TickDirs.passthru = RequireMainDirectory("Passthru", kPassthruMissing);
  TickDirs.newAreas = RequireMainDirectory("NewAreas", kNewAreasMissing);
  TickDirs.tempDir = RequireMainDirectory("TempDir", kTempDirMissing);
  TickDirs.zip = ReadMainValue("ZIP");
  TickDirs.lzh = ReadMainValue("LZH");
  TickDirs.arj = ReadMainValue("ARJ");
  TickDirs.rar = ReadMainValue("RAR");
  if (hatchFlag) {
    TickDirs.hatchDir = RequireMainDirectory("HatchDir", kHatchDirMissing);
  } else {
    TickDirs.hatchDir = ReadMainDirectory("HatchDir").value_or("");
  }
}

void UnpackArchive(const std::string& dir, const DirEntry& archive) {
  if (archive.name.find_first_of(kArchiveNameBadChars) != std::string::npos) return;
  if (!IsDirectory(dir)) return;
  TicArchiveJob job;
  job.inboundDir = dir;
  job.archiveName = archive.name;
  job.tempDir = TickDirs.tempDir;
  job.zip = TickDirs.zip;
  job.limits = UnpackLimits{MainSettings.unpackMaxFiles, MainSettings.unpackMaxBytes};
  (void)UnpackTicArchive(job);
}

// The reason stands in the log line before; standard error gets one line
// too, so that a run under -q does not set a TIC aside unheard.
void SetAside(const TicLocation& where) {
  if (RenameTicToBad(where.ticPath))
    ReportWarning(FormatText(kSetAsideWarning, where.ticPath.c_str()));
  ++TickStatistics.renamedToBad;
}

// Accepted TICs whose received files still lie in the inbound. Copies into
// the areas and Passthru, FILES.BBS and the TICs and flow lines for the
// downlinks are written without an fsync each; one SyncDeferredWrites per
// batch makes them durable, and only then do the received files go. A run
// cut off before that leaves them in the inbound with their journals, and
// the next run finishes them: nothing is lost, also on power loss.
// A batch is as large as a busy inbound usually gets (2,000 files of a
// night's session are one batch, made durable with one sync): each batch
// costs a sync of the whole file system and a new opening of every listing
// and flow file it appends to. What bounds it is what a crash leaves to
// check again (the bytes) and how long a node's busy flag is held (the
// files); about 1 KiB of memory is kept per pending TIC.
constexpr std::size_t kPendingFilesLimit = 4096;
constexpr std::uint64_t kPendingBytesLimit = 256ull << 20;

struct PendingTic {
  TicLocation where;
  TicJournal journal;
};

struct PendingAccepts {
  std::vector<PendingTic> tics;
  std::uint64_t bytes = 0;
};
PendingAccepts pending;

// Deletes a received file or TIC; a failure is reported and the work kept
// for the next run. Gone already counts as deleted.
bool RemoveReceived(const std::string& path) {
  std::string err;
  if (RemoveFile(path, &err) != FsResult::Failed) return true;
  LogAndPrint(FormatText(kCannotDelete, path.c_str(), err.c_str()));
  KeepWorkForNextRun(FormatText(kCannotDeleteCause, path.c_str(), err.c_str()));
  return false;
}

// The file is complete in its new place (or was dropped on purpose) and
// durable: only now may the inbound copy go. The journal says so first, so
// that a run cut off during the deletion leaves nothing for the next run to
// redo. The file goes before its TIC and the TIC before its journal.
// A failed deletion keeps the journal (with "Done"), so that the next run
// finishes it; the TIC is never set aside for it.
// doneNoted: the batch's Done lines were written together already.
void DeleteReceived(const TicLocation& where, TicJournal* journal, bool doneNoted = false) {
  std::string err;
  if (!doneNoted && !JournalNote(journal, "Done", &err)) {
    // Without "Done" on record a run cut off after the file went would take
    // the TIC for an orphan: nothing is deleted now.
    LogAndPrint(FormatText(kNoJournal, where.fileName.c_str()));
    WriteLog(err);
    KeepWorkForNextRun(FormatText(kKeptCause, where.ticPath.c_str(), err.c_str()));
    return;
  }
  if (!RemoveReceived(where.filePath)) return;
  KillPoint();
  if (!RemoveReceived(where.ticPath)) return;
  KillPoint();
  JournalRemove(journal);
}

void FlushPending() {
  std::string err;
  const bool durable = pending.tics.empty() || SyncDeferredWrites(&err);
  if (!durable) {
    // The copies may not have reached the disk: the received files stay,
    // with their journals, and the next run finishes them.
    LogAndPrint(FormatText(kNotFlushed, err.c_str()));
    KeepWorkForNextRun(FormatText("received files kept, %s", err.c_str()));
  } else if (!pending.tics.empty()) {
    // The batch's records go into the file base once its files are on
    // disk, and before the received files are deleted. A base that cannot
    // be written holds nothing back: it is reported, and reindex mends it.
    (void)FileBaseCommit();
  }
  // The nodes this batch appended to go back to the mailer, also while the
  // areas' Exec programs run; those run before the received files go, so a
  // run cut off in between runs them again.
  ReleaseBusyFlags();
  RunArrivalHooks(durable);
  if (durable) {
    // Every TIC of the batch is durable now: their Done lines go out in one
    // write before the first deletion (each TIC's own, should that fail).
    std::vector<TicJournal*> journals;
    for (PendingTic& tic : pending.tics) journals.push_back(&tic.journal);
    std::string err;
    const bool doneNoted = JournalNoteEach(journals, "Done", &err);
    for (PendingTic& tic : pending.tics) DeleteReceived(tic.where, &tic.journal, doneNoted);
  }
  pending = PendingAccepts{};
  // The batch is durable and its received files gone: the point where
  // whatever the batch wrote is committed.
  JournalEndBatch();
  // A log moved or deleted meanwhile is noticed at the next line; the
  // listings held open for the batch's appends are closed.
  LogCheckNameAtNextLine();
  CloseListingFiles();
}

void Accept(const TicLocation& where) {
  if (!DeferredSyncOn()) {
    (void)FileBaseCommit();
    DeleteReceived(where, &CurrentJournal);
    return;
  }
  pending.tics.push_back(PendingTic{where, CurrentJournal});
  const ReceivedFile& received = HeldReceivedFile(where.filePath);
  pending.bytes += received.IsOpenFor(where.filePath) ? received.size()
                                                      : FileSize(where.filePath).value_or(0);
  if (pending.tics.size() >= kPendingFilesLimit || pending.bytes >= kPendingBytesLimit) {
    FlushPending();
  }
}

void Kill(const TicLocation& where) {
  // The file may be the one a pending TIC placed (a second TIC naming the
  // same received file): that copy must be durable before the file goes.
  FlushPending();
  if (!where.filePath.empty()) (void)RemoveFile(where.filePath);
  (void)RemoveFile(where.ticPath);
  JournalRemove(&CurrentJournal);
  ++TickStatistics.deleted;
}

void Finish(TicOutcome outcome, const TicLocation& where) {
  switch (outcome) {
    case TicOutcome::SetAside:
      // What the journal holds back goes out: the TIC may come back.
      (void)JournalFlush(&CurrentJournal, nullptr);
      SetAside(where);
      // A journal that records steps stays with the .BAD: renamed back, the
      // TIC is then finished instead of being taken for a duplicate of itself.
      if (!JournalHasSteps(CurrentJournal)) JournalRemove(&CurrentJournal);
      break;
    case TicOutcome::Killed:
      Kill(where);
      break;
    case TicOutcome::Proceed:
      Accept(where);
      break;
    case TicOutcome::Moved:
      JournalRemove(&CurrentJournal);
      break;
    case TicOutcome::Retry:
      (void)JournalFlush(&CurrentJournal, nullptr);
      LogAndPrint(FormatText(kKeptForNextRun, ToUpperAscii(where.ticName).c_str()));
      AnnounceHoldBack(CurrentJournal.token);
      KeepWorkForNextRun(FormatText(kKeptCause, where.ticPath.c_str(),
                                    LastFsErrno() != 0 ? std::strerror(LastFsErrno())
                                                       : "a step failed that may pass"));
      break;
  }
}

// A run was cut off after the file was finished and durable, while it
// deleted what it had received: only that is left to do. The inbound file
// goes only while it is the one that was copied (a file of the same name
// may have arrived since, with a TIC of its own).
void FinishFromJournal(const TicLocation& where) {
  TicRecord tic;
  (void)TicRead(where.ticPath, &tic);
  if (tic.file) {
    if (const std::optional<std::string> file = FindPathNoCase(where.inboundDir, *tic.file)) {
      if ((!CurrentJournal.copy || SameContents(*file, *CurrentJournal.copy)) &&
          !RemoveReceived(*file)) {
        return;
      }
    }
  }
  if (!RemoveReceived(where.ticPath)) return;
  JournalRemove(&CurrentJournal);
  WriteLog(FormatText(kFinishedFromJournal, ToUpperAscii(where.ticName).c_str()));
}

// A TIC whose file is missing may have come before it (the mailer still
// receiving): it is left alone for OrphanWait minutes, counted from its
// own date, and reported once per run.
bool OrphanWaits(const TicRecord& tic, const TicLocation& where,
                 const std::string& note = std::string()) {
  const std::uint32_t waitMinutes = MainSettings.orphanWaitMinutes;
  if (waitMinutes == 0) return false;
  const std::optional<std::time_t> written = FileModTime(where.ticPath);
  if (!written) return false;
  const std::time_t age = std::max<std::time_t>(0, Now() - *written);
  if (age >= static_cast<std::time_t>(waitMinutes) * 60) return false;
  if (!note.empty()) LogAndPrint(note);
  LogAndPrint(FormatText(kOrphanWaits, where.ticName.c_str(), tic.file->c_str(),
                         static_cast<long>(age / 60), waitMinutes));
  return true;
}

// The received file of the TIC, a regular file beside it (never a link):
// its size, with where's file fields filled in. nullopt when there is no
// such file; *notRegular when an entry of that name is something else;
// *unreadable (an errno) when it is a regular file that cannot be opened
// now for a reason that may pass.
std::optional<std::uint64_t> FindReceivedFile(const TicRecord& tic, TicLocation* where,
                                              bool* notRegular, int* unreadable) {
  // The name as the TIC writes it is by far the usual case; only when it is
  // not there is the directory searched without regard to letter case
  // (a search per TIC would make a full inbound quadratic). The file found
  // stays open for the steps that read it.
  std::string fileName = *tic.file;
  std::string filePath = JoinPath(where->inboundDir, fileName);
  const ReceivedFile* file = &HeldReceivedFile(filePath);
  if (!file->IsOpenFor(filePath) && file->error() == ENOENT) {
    const std::optional<std::string> found = FindNameNoCase(where->inboundDir, *tic.file);
    if (!found) return std::nullopt;
    fileName = *found;
    filePath = JoinPath(where->inboundDir, fileName);
    file = &HeldReceivedFile(filePath);
  }
  if (EqualsNoCase(fileName, where->ticName)) return std::nullopt;
  if (!file->IsOpenFor(filePath)) {
    const int errnum = file->error();
    const EntryKind kind = KindOf(filePath);
    if (kind == EntryKind::Regular && IsTransientErrno(errnum)) {
      *unreadable = errnum;  // a regular file we may not open now
    } else {
      *notRegular = kind != EntryKind::Missing;
    }
    return std::nullopt;
  }
  where->fileName = fileName;
  where->filePath = filePath;
  return file->size();
}

bool IsRunFile(std::string_view name) {
  return MatchDosPattern("*.TIC", name) || MatchDosPattern("*.BAD", name) ||
         MatchDosPattern("*.Z?C", name);
}

// The TIC's file under the name the mailer gave it because a file of the
// TIC's name was waiting already: a received file named as the mailers
// rename (IsMailerRename), that no TIC names under its own name, whose size
// and CRC are the TIC's. A TIC without Crc finds none: a size alone proves
// nothing. where's file fields are set to it.
std::optional<std::uint64_t> FindRenamedFile(const TicRecord& tic, TicLocation* where,
                                             const FileClaims& claims) {
  if (!tic.crc || tic.crc->find_first_of("0123456789abcdefABCDEF") == std::string::npos) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> declared = TicDeclaredSize(tic);
  const auto entries = ListDirectory(where->inboundDir, "*");
  if (!entries) return std::nullopt;
  for (const DirEntry& entry : *entries) {
    if (entry.link || !IsMailerRename(*tic.file, entry.name) || IsRunFile(entry.name)) continue;
    if (declared && entry.size != *declared) continue;
    std::string lower = entry.name;
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (claims.count(lower) != 0) continue;
    const std::string path = JoinPath(where->inboundDir, entry.name);
    const std::optional<std::uint32_t> crc = Crc32OfReceivedFile(path);
    if (!crc || *crc != TicCrcValue(*tic.crc)) continue;
    LogAndPrint(FormatText(kRenamedFile, tic.file->c_str(), where->ticName.c_str(),
                           entry.name.c_str()));
    where->fileName = entry.name;
    where->filePath = path;
    return entry.size;
  }
  return std::nullopt;
}

// Whether another TIC of the directory names the same file as tic.
bool AnotherTicNamesFile(const TicRecord& tic, const TicLocation& where) {
  const auto tics = ListDirectory(where.inboundDir, "*.TIC");
  if (!tics) return false;
  TicRecord other;
  for (const DirEntry& entry : *tics) {
    if (entry.link || entry.name == where.ticName) continue;
    (void)TicRead(JoinPath(where.inboundDir, entry.name), &other);
    if (other.file && EqualsNoCase(*other.file, *tic.file)) return true;
  }
  return false;
}

// Steps 1-3: the TIC is complete, its names can be taken, and its file lies
// beside it. *waiting: an orphan given time for its file (nothing touched).
TicOutcome CheckTicAndFile(TicRecord& tic, TicLocation* where, const InboundTic& read,
                           const FileClaims& claims, bool* waiting) {
  // A TIC we may not read now (permissions, an I/O error, no descriptors)
  // is no incomplete TIC: it waits for the next run.
  if (!read.text && IsTransientErrno(read.errnum)) {
    LogAndPrint(FormatText(kCannotOpenTic, where->ticPath.c_str(), std::strerror(read.errnum)));
    return TicOutcome::Retry;
  }
  TicClear(&tic);
  if (!read.text || !TicParse(*read.text, &tic)) {
    std::string message = FormatText(kIncomplete, ToUpperAscii(where->ticName).c_str());
    for (std::string_view item : TicMissingItems(tic)) {
      message += "'";
      message += item;
      message += "' ";
    }
    LogAndPrint(message);
    return TicOutcome::SetAside;
  }
  if (std::optional<std::string> refused = RefuseTicNames(tic, where->ticName)) {
    LogAndPrint(*refused);
    return TicOutcome::SetAside;
  }
  if (ClaimedByAnotherSender(claims, *tic.file, *tic.from)) {
    LogAndPrint(FormatText(kClaimedTwice, tic.file->c_str(), where->ticName.c_str()));
    return TicOutcome::SetAside;
  }
  bool notRegular = false;
  int unreadable = 0;
  std::optional<std::uint64_t> size = FindReceivedFile(tic, where, &notRegular, &unreadable);
  // A sender may send the file under its real name while File gives an 8.3
  // name; the file is then taken under File's name all the same.
  if (!size && !notRegular && unreadable == 0 && tic.lfile && TicUsableLongName(*tic.lfile)) {
    TicRecord named;
    named.file = tic.lfile;
    size = FindReceivedFile(named, where, &notRegular, &unreadable);
  }
  if (unreadable != 0) {
    LogAndPrint(FormatText(kCannotOpenFile, tic.file->c_str(), where->ticName.c_str(),
                           std::strerror(unreadable)));
    return TicOutcome::Retry;
  }
  if (notRegular) {
    LogAndPrint(FormatText(kNotRegular, tic.file->c_str(), where->ticName.c_str()));
    return TicOutcome::SetAside;
  }
  const std::optional<std::uint64_t> declared = TicDeclaredSize(tic);
  // Missing, or not of the size the TIC says: the mailer may have put it
  // under another name, a file of its name having been there already.
  if (!size || (declared && *size != *declared)) {
    TicLocation renamed = *where;
    if (const std::optional<std::uint64_t> found = FindRenamedFile(tic, &renamed, claims)) {
      *where = renamed;
      size = found;
    }
  }
  // Two TICs naming one file: the file is the other TIC's; this one waits
  // for its own within OrphanWait.
  if (size && declared && *size > *declared && AnotherTicNamesFile(tic, *where) &&
      OrphanWaits(tic, *where,
                  FormatText(kOtherTicsFile, tic.file->c_str(), where->ticName.c_str(), *size,
                             *declared))) {
    *waiting = true;
    return TicOutcome::Proceed;
  }
  if (!size) {
    if (OrphanWaits(tic, *where)) {
      *waiting = true;
      return TicOutcome::Proceed;
    }
    LogAndPrint(FormatText(kOrphan, tic.file->c_str()));
    return KillOnError("Orphan") ? TicOutcome::Killed : TicOutcome::SetAside;
  }
  // A file shorter than its TIC says is still being received: it waits as
  // an orphan does. A size that is wrong after that is a broken file, which
  // the import's checks refuse.
  if (declared && *size < *declared &&
      OrphanWaits(tic, *where,
                  FormatText(kStillArriving, tic.file->c_str(), where->ticName.c_str(), *size,
                             *declared))) {
    *waiting = true;
    return TicOutcome::Proceed;
  }
  tic.size = std::to_string(*size) + "\n";
  TickStatistics.bytesReceived += static_cast<std::int64_t>(*size);
  LogAndPrint(FormatText(kProcessing, tic.file->c_str(), tic.area->c_str(), *size));
  ++TickStatistics.filesReceived;
  return TicOutcome::Proceed;
}

// Step 9: one flow entry (or busy record) per downlink that does not have
// the file yet, each noted in the journal. Any that could not be queued
// keeps the TIC: for the next run when the failure may pass.
TicOutcome Forward(const TicRecord& tic, const AreaSettings& area, const std::string& newPlace,
                   const TicLocation& where, std::vector<std::string>* sentTo) {
  ForwardJob job;
  // The copy holds the bytes read for the checksums: their size is known.
  if (const std::optional<FileDigest> digest = KeptDigest(where.filePath))
    job.fileSize = digest->size;
  job.variant = ForwardVariant::Tick;
  job.filePath = newPlace;
  job.recipients = area.downlinks;
  job.outboundBase = TickDirs.mailerBase;
  job.useAka = area.useAka;
  job.passthru = area.passthru;
  job.alreadySent = CurrentJournal.sent;
  job.resumed = CurrentJournal.resumed;
  std::string err;
  // The TIC must be on record before its first attach: a run cut off after
  // one then looks for it in the outbound instead of making it again.
  if (!CurrentJournal.onRecord && !JournalFlush(&CurrentJournal, &err)) {
    LogAndPrint(FormatText(kNoJournal, tic.file->c_str()));
    WriteLog(err);
    return FailureOutcome();
  }
  *sentTo = CurrentJournal.sent;
  // The Sent lines of the TIC go out together after its last attach. The TIC
  // is on record by then, so a run cut off before they went out is resumed
  // and finds each attach it made in the outbound (skipIfQueued).
  job.onQueued = [sentTo](const std::string& recipient) {
    sentTo->push_back(recipient);
    JournalNoteLater(&CurrentJournal, "Sent " + recipient);
    return true;
  };
  const ForwardReport report = ForwardFileReport(job, tic);
  TickStatistics.sentToDownlinks += report.attached;
  if (!JournalFlush(&CurrentJournal, &err)) {
    LogAndPrint(FormatText(kNoJournal, tic.file->c_str()));
    WriteLog(err);
    return FailureOutcome();
  }
  if (report.failed == 0) return TicOutcome::Proceed;
  if (!err.empty()) WriteLog(err);
  LogAndPrint(FormatText(kForwardsFailed, report.failed, tic.file->c_str()));
  return report.transient ? TicOutcome::Retry : TicOutcome::SetAside;
}

// Steps 5-9, with the working directory guarded: import or passthru copy,
// then forwarding to the area's downlinks. The TIC's journal is there
// before the first of them.
TicOutcome PlaceAndForward(TicRecord& tic, const TicLocation& where, bool hatched) {
  WorkingDirectoryGuard guard;
  AreaSettings area = LoadAreaSettings(tic);
  std::string err;
  ClearLastFsErrno();
  if (!CurrentJournal.path.empty() && !JournalBegin(&CurrentJournal, &err)) {
    LogAndPrint(FormatText(kNoJournal, tic.file->c_str()));
    WriteLog(err);
    return FailureOutcome();
  }
  std::string newPlace;
  const bool crcChecked = !area.passthru;  // the import checks the Crc itself
  if (!area.passthru) {
    const TicOutcome outcome = ImportFile(tic, &area, where, &newPlace);
    if (outcome != TicOutcome::Proceed) return outcome;
    if (!area.passthru) NoteArrival(tic, area.areaTag, newPlace, hatched);
  }
  std::vector<std::string> sentTo;
  if (area.downlinks.empty()) {
    if (!area.passthru) NoteArrivalInBase(tic, area, where, newPlace, sentTo);
    return TicOutcome::Proceed;
  }
  if (area.passthru) {
    TicOutcome outcome = crcChecked ? TicOutcome::Proceed : CheckReceivedCrc(tic, area, where);
    if (outcome == TicOutcome::Proceed) outcome = PassthruCopy(tic, where, &newPlace);
    if (outcome != TicOutcome::Proceed) return outcome;
  }
  TakeCrcFromDigest(tic, where);
  const TicOutcome outcome = Forward(tic, area, newPlace, where, &sentTo);
  if (outcome == TicOutcome::Proceed && !area.passthru) {
    NoteArrivalInBase(tic, area, where, newPlace, sentTo);
  }
  return outcome;
}

void ProcessOneTic(const std::string& dir, InboundTic& read, const FileClaims& claims) {
  TicLocation where;
  where.inboundDir = dir;
  where.ticName = read.name;
  where.ticPath = JoinPath(dir, read.name);
  // An earlier TIC of this directory may have taken this one along (MoveDup).
  if (RefreshInboundTic(dir, &read) == TicPresence::Gone) return;
  // The journal's record is this TIC's only while it names the same bytes.
  const std::string identity = read.text ? TicIdentity(*read.text) : std::string();
  if (std::string why; !JournalLoad(where.ticPath, &CurrentJournal, &why, identity)) {
    KeepWorkForNextRun(FormatText(kJournalsUnreadableCause, dir.c_str(), why.c_str()));
    CurrentJournal = TicJournal{};
    return;
  }
  if (CurrentJournal.done) {
    FinishFromJournal(where);
    return;
  }
  TicRecord& tic = CurrentTic;
  bool waiting = false;
  TicOutcome outcome = CheckTicAndFile(tic, &where, read, claims, &waiting);
  read.text.reset();  // read once, parsed: the text is not needed again
  read.kept = false;
  if (waiting) {
    CloseHeldReceivedFile();
    TicClear(&tic);
    CurrentJournal = TicJournal{};
    return;
  }
  UplinkSettings uplink;
  if (outcome == TicOutcome::Proceed) outcome = IdentifySender(tic, dir, &uplink);
  if (outcome == TicOutcome::Proceed && !uplink.hatched) outcome = ResolveArea(tic, uplink);
  if (outcome == TicOutcome::Proceed) outcome = PlaceAndForward(tic, where, uplink.hatched);
  // Before Finish: an accepted TIC that fills the batch flushes it at once.
  SettleArrival(outcome == TicOutcome::Proceed);
  Finish(outcome, where);
  CloseHeldReceivedFile();
  TicClear(&tic);
  CurrentJournal = TicJournal{};  // a pending TIC keeps its own copy
}

void ProcessInboundDir(const std::string& dir) {
  if (!MiscHas("NoZIC")) {
    if (const auto archives = ListDirectory(dir, "*.Z?C")) {
      for (const DirEntry& archive : *archives) UnpackArchive(dir, archive);
    }
  }
  const auto tics = ListInboundTics(dir);
  if (!tics) {
    const int listErrno = errno;
    // A missing inbound was warned about; one that is there and cannot be
    // read now (EACCES, EIO, no descriptors) keeps its TICs for the next run.
    if (ExamineDirectory(dir) != DirectoryState::Missing)
      KeepWorkForNextRun(FormatText(kInboundUnreadableCause, dir.c_str(), std::strerror(listErrno)));
    return;
  }
  for (const std::string& link : tics->links) {
    // Read through, a link would hand us whatever file it names.
    LogAndPrint(FormatText(kTicIsLink, link.c_str()));
    SetAside(TicLocation{dir, link, JoinPath(dir, link), "", ""});
  }
  // Each TIC is read once: for the claims on the received files, and kept
  // for its turn.
  InboundTics read = ReadInboundTics(dir, tics->tics);
  for (InboundTic& tic : read.tics) ProcessOneTic(dir, tic, read.claims);
  FlushPending();
}

// A directory the run cannot use at all (a file where HoldDir or the
// outbound should be) would set every TIC aside or keep every one for
// good: the run stops before it touches the first TIC. A missing one is
// created when it is needed; a read-only or full one keeps the TICs for
// the next run.
void RequireUsableDirectory(const char* key, const std::string& dir) {
  if (dir.empty())
    return;
  if (ExamineDirectory(dir) == DirectoryState::NotDirectory) {
    ReportFatal(FormatText(kNotADirectory, key, dir.c_str()));
  }
}

// A missing HatchDir is normal until the first hatch; a missing inbound is a
// wrong path that would otherwise leave every run quietly empty.
void WarnAboutMissingInbounds(const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    if (dir != TickDirs.hatchDir && ExamineDirectory(dir) == DirectoryState::Missing)
      ReportWarning(FormatText(kInboundMissing, dir.c_str()));
  }
}

}  // namespace

void TickRun(bool hatchFlag) {
  if (!LoadSettings("MAIN")) ReportFatal(kMainMissing);
  ReadRunSettings(hatchFlag);
  RequireUsableDirectory("HoldDir", MainSettings.holdDir);
  RequireUsableDirectory("MailerBase", TickDirs.mailerBase);
  ResetTickStatistics();
  JournalStartRun();
  // A run killed while it held nodes' busy flags gives them back now.
  SweepStaleBusyFlags(TickDirs.mailerBase);
  if (MiscHas("AutoResume") && !hatchFlag) {
    ResumeRun();
    if (!LoadSettings("MAIN")) ReportFatal(kMainMissing);
  }
  std::vector<std::string> dirs;
  if (hatchFlag) {
    std::fputs(kScanningHatch, stdout);
    dirs.push_back(TickDirs.hatchDir);
  } else {
    std::fputs(kScanningInbound, stdout);
    dirs = MainSettings.inboundDirs;
  }
  std::fflush(stdout);
  WarnAboutMissingInbounds(dirs);
  SetDeferredSync(true);
  HoldBusyFlags(true);
  SetLogNameCheckPerBatch(true);
  for (const std::string& dir : dirs) ProcessInboundDir(dir);
  FlushPending();
  (void)FileBaseCommit();
  SetLogNameCheckPerBatch(false);
  HoldBusyFlags(false);
  SetDeferredSync(false);
  ForgetDirectoryNames();
  ResetListingCache();
  JournalSweep();
  WriteAnnouncements();
  ReportTickStatistics();
  UpdateListingsAfterTick();
}

}  // namespace zorvik
