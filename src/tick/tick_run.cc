// The tick run driver: for each inbound directory, TIC archives are unpacked
// and every TIC is taken through the steps of one received file.
#include "tick/tick_run.h"

#include <cinttypes>
#include <cstdio>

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
#include "messages/announce.h"
#include "platform/dir_search.h"
#include "platform/fs.h"
#include "platform/kill_point.h"
#include "platform/process.h"
#include "tick/area_resolution.h"
#include "tick/import.h"
#include "tick/passthru.h"
#include "tick/tic_journal.h"
#include "tic/tic_file.h"
#include "tick/tick_stats.h"

namespace zorvik {

namespace {

constexpr char kMainMissing[] = "[MAIN] Section in CFG missing";
constexpr char kPassthruMissing[] = "Passthru entry in CFG missing!";
constexpr char kNewAreasMissing[] = "Default path for 'NewAreas' missing in CFG !";
constexpr char kTempDirMissing[] = "Temporary directory 'TempDir' missing in CFG !";
constexpr char kHatchDirMissing[] = "ERROR: No hatchdir in CFG !";
constexpr char kScanningInbound[] = "Scanning inbound(s) for *.TIC-files ...\n";
constexpr char kScanningHatch[] = "Scanning HATCHPOOL for outgoing TIC-files ...\n";
constexpr char kUncompressing[] = "Uncompressing TIC - archive '%s'";
constexpr char kArchiveKept[] = "TIC - archive '%s' kept: %s";
constexpr char kIncomplete[] = "Incomplete or missing field(s) '%s' : ";
constexpr char kOrphan[] = "Orphan TIC-file, missing archive '%s'";
constexpr char kProcessing[] = "Processing '%s' in '%s' (%" PRIu64 " Bytes) ";
constexpr char kKeptForNextRun[] = "'%s' and its file kept for the next run";
constexpr char kFinishedFromJournal[] = "'%s' finished for an interrupted run";
constexpr char kForwardsFailed[] = "%d forward(s) of '%s' failed, received file kept";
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
  std::optional<std::string> value = ProfileGetValue(key);
  if (value && value->size() > 1 && value->back() == '/') {
    value->pop_back();
    (void)ProfileSetValue(key, *value);
    ProfileSave(ConfigPath);
  }
  return value;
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

// Unpacks one TIC archive in dir. The archive is deleted only when the
// unpack program ran and reported success; otherwise it stays for the
// sysop, and the log says why. The program runs in dir; this process never
// leaves its own directory for it, so relative paths of the configuration
// (the log above all) keep their meaning.
void UnpackTicArchive(const std::string& dir, const std::string& name) {
  if (name.find_first_of(kArchiveNameBadChars) != std::string::npos) return;
  if (!IsDirectory(dir)) return;
  LogAndPrint(FormatText(kUncompressing, name.c_str()));
  if (!TickDirs.zip || SplitCommandPrefix(*TickDirs.zip).empty()) {
    WriteLog(FormatText(kArchiveKept, name.c_str(), "no ZIP command configured"));
    return;
  }
  const ProgramResult result = RunCommand(*TickDirs.zip, {name, "*.*"}, dir);
  if (!result.started) {
    WriteLog(FormatText(kArchiveKept, name.c_str(), result.error.c_str()));
    return;
  }
  if (result.exitCode != 0) {
    const std::string why = FormatText("unpack exited with %d", result.exitCode);
    WriteLog(FormatText(kArchiveKept, name.c_str(), why.c_str()));
    return;
  }
  std::string err;
  if (RemoveFile(JoinPath(dir, name), &err) == FsResult::Failed) {
    WriteLog(FormatText(kArchiveKept, name.c_str(), err.c_str()));
  }
}

void SetAside(const TicLocation& where) {
  (void)RenameTicToBad(where.ticPath);
  ++TickStatistics.renamedToBad;
  // A journal that records steps stays with the .BAD: renamed back, the TIC
  // is then finished instead of being taken for a duplicate of itself.
  if (!JournalHasSteps(CurrentJournal)) JournalRemove(&CurrentJournal);
}

// Accepted TICs whose received files still lie in the inbound. Copies into
// the areas and Passthru, FILES.BBS and the TICs and flow lines for the
// downlinks are written without an fsync each; one SyncDeferredWrites per
// batch makes them durable, and only then do the received files go. A run
// cut off before that leaves them in the inbound with their journals, and
// the next run finishes them: nothing is lost, also on power loss.
constexpr std::size_t kPendingFilesLimit = 256;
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

// The file is complete in its new place (or was dropped on purpose) and
// durable: only now may the inbound copy go. The journal says so first, so
// that a run cut off during the deletion leaves nothing for the next run to
// redo. The file goes before its TIC and the TIC before its journal.
void DeleteReceived(const TicLocation& where, TicJournal* journal) {
  std::string err;
  if (!JournalNote(journal, "Done", &err)) WriteLog(err);
  (void)RemoveFile(where.filePath);
  KillPoint();
  (void)RemoveFile(where.ticPath);
  KillPoint();
  JournalRemove(journal);
}

void FlushPending() {
  if (pending.tics.empty()) return;
  std::string err;
  if (!SyncDeferredWrites(&err)) {
    // The copies may not have reached the disk: the received files stay.
    WriteLog("Cannot flush the imported files to disk, received files kept: " + err);
  } else {
    for (PendingTic& tic : pending.tics) DeleteReceived(tic.where, &tic.journal);
  }
  pending = PendingAccepts{};
}

void Accept(const TicLocation& where) {
  if (!DeferredSyncOn()) {
    DeleteReceived(where, &CurrentJournal);
    return;
  }
  pending.tics.push_back(PendingTic{where, CurrentJournal});
  pending.bytes += FileSize(where.filePath).value_or(0);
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
      SetAside(where);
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
      LogAndPrint(FormatText(kKeptForNextRun, ToUpperAscii(where.ticName).c_str()));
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
      if (!CurrentJournal.copy || SameContents(*file, *CurrentJournal.copy)) {
        (void)RemoveFile(*file);
      }
    }
  }
  (void)RemoveFile(where.ticPath);
  JournalRemove(&CurrentJournal);
  WriteLog(FormatText(kFinishedFromJournal, ToUpperAscii(where.ticName).c_str()));
}

// Steps 1-3: the TIC is complete and its file lies beside it.
TicOutcome CheckTicAndFile(TicRecord& tic, TicLocation* where) {
  if (!TicRead(where->ticPath, &tic)) {
    std::string message = FormatText(kIncomplete, ToUpperAscii(where->ticName).c_str());
    for (std::string_view item : TicMissingItems(tic)) {
      message += "'";
      message += item;
      message += "' ";
    }
    LogAndPrint(message);
    return TicOutcome::SetAside;
  }
  // The name as the TIC writes it is by far the usual case; only when it is
  // not there is the directory searched without regard to letter case
  // (a search per TIC would make a full inbound quadratic).
  std::optional<std::string> fileName = *tic.file;
  if (!FileExists(JoinPath(where->inboundDir, *tic.file))) {
    fileName = FindNameNoCase(where->inboundDir, *tic.file);
  }
  std::optional<std::uint64_t> size;
  if (fileName && !EqualsNoCase(*fileName, where->ticName)) {
    const std::string filePath = JoinPath(where->inboundDir, *fileName);
    if (FileExists(filePath) && OpenFile(filePath, "rb")) size = FileSize(filePath);
    if (size) {
      where->fileName = *fileName;
      where->filePath = filePath;
    }
  }
  if (!size) {
    LogAndPrint(FormatText(kOrphan, tic.file->c_str()));
    return KillOnError("Orphan") ? TicOutcome::Killed : TicOutcome::SetAside;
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
TicOutcome Forward(const TicRecord& tic, const AreaSettings& area, const std::string& newPlace) {
  ForwardJob job;
  job.variant = ForwardVariant::Tick;
  job.filePath = newPlace;
  job.recipients = area.downlinks;
  job.outboundBase = TickDirs.mailerBase;
  job.useAka = area.useAka;
  job.passthru = area.passthru;
  job.alreadySent = CurrentJournal.sent;
  std::string err;
  job.onQueued = [&err](const std::string& recipient) {
    return JournalNote(&CurrentJournal, "Sent " + recipient, &err);
  };
  const ForwardReport report = ForwardFileReport(job, tic);
  TickStatistics.sentToDownlinks += report.attached;
  if (report.failed == 0) return TicOutcome::Proceed;
  if (!err.empty()) WriteLog(err);
  LogAndPrint(FormatText(kForwardsFailed, report.failed, tic.file->c_str()));
  return report.transient ? TicOutcome::Retry : TicOutcome::SetAside;
}

// Steps 5-9, with the working directory guarded: import or passthru copy,
// then forwarding to the area's downlinks. The TIC's journal is there
// before the first of them.
TicOutcome PlaceAndForward(TicRecord& tic, const TicLocation& where) {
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
  if (!area.passthru) {
    const TicOutcome outcome = ImportFile(tic, &area, where, &newPlace);
    if (outcome != TicOutcome::Proceed) return outcome;
  }
  if (area.downlinks.empty()) return TicOutcome::Proceed;
  if (area.passthru) {
    const TicOutcome outcome = PassthruCopy(tic, where, &newPlace);
    if (outcome != TicOutcome::Proceed) return outcome;
  }
  return Forward(tic, area, newPlace);
}

void ProcessOneTic(const std::string& dir, const std::string& ticName) {
  TicLocation where;
  where.inboundDir = dir;
  where.ticName = ticName;
  where.ticPath = JoinPath(dir, ticName);
  // An earlier TIC of this directory may have taken this one along (MoveDup).
  if (!FileExists(where.ticPath)) return;
  JournalLoad(where.ticPath, &CurrentJournal);
  if (CurrentJournal.done) {
    FinishFromJournal(where);
    return;
  }
  TicRecord& tic = CurrentTic;
  TicOutcome outcome = CheckTicAndFile(tic, &where);
  UplinkSettings uplink;
  if (outcome == TicOutcome::Proceed) outcome = IdentifySender(tic, dir, &uplink);
  if (outcome == TicOutcome::Proceed && !uplink.hatched) outcome = ResolveArea(tic, uplink);
  if (outcome == TicOutcome::Proceed) outcome = PlaceAndForward(tic, where);
  Finish(outcome, where);
  TicClear(&tic);
}

void ProcessInboundDir(const std::string& dir) {
  if (!MiscHas("NoZIC")) {
    if (const auto archives = ListDirectory(dir, "*.Z?C")) {
      for (const DirEntry& archive : *archives) UnpackTicArchive(dir, archive.name);
    }
  }
  const auto tics = ListDirectory(dir, "*.TIC");
  if (!tics) return;
  for (const DirEntry& entry : *tics) ProcessOneTic(dir, entry.name);
  FlushPending();
}

}  // namespace

void TickRun(bool hatchFlag) {
  if (!LoadSettings("MAIN")) ReportFatal(kMainMissing);
  ReadRunSettings(hatchFlag);
  ResetTickStatistics();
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
  SetDeferredSync(true);
  for (const std::string& dir : dirs) ProcessInboundDir(dir);
  FlushPending();
  SetDeferredSync(false);
  JournalSweep();
  WriteAnnouncements();
  ReportTickStatistics();
}

}  // namespace zorvik
