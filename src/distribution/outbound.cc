#include "distribution/outbound.h"

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>

#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/text_lines.h"
#include "platform/clock.h"
#include "platform/dir_search.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/termination.h"
#include "tic/tic_file.h"

namespace zorvik {

namespace {

constexpr char kMailerBaseKey[] = "MailerBase";
constexpr char kMailerBaseMissing[] = "MailerBase (Outbound) entry missing in CFG !";

std::string Hex(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string PointDirectoryName(FidoAddress destination) {
  return Hex("%04x", destination.net) + Hex("%04x", destination.node) + ".pnt";
}

// The outbound directory of destination as it is on disk. A configured path
// (MailerBase, a DOMAIN path) is used exactly as written; the zone extension
// and the point directory that we add are matched in any letter case.
std::string ResolveOutboundDirectory(const std::string& outboundBase, FidoAddress destination) {
  std::string configured = outboundBase;
  for (const DomainEntry& domain : MainSettings.domains) {
    if (domain.zone != destination.zone)
      continue;
    configured = domain.outboundPath;
    break;
  }
  FidoAddress node = destination;
  node.point = 0;
  std::string zoneDir = OutboundDirectory(outboundBase, node);
  if (zoneDir != configured)
    zoneDir = PathForWrite(DirName(zoneDir), BaseName(zoneDir));
  if (destination.point == 0)
    return zoneDir;
  return PathForWrite(zoneDir, PointDirectoryName(destination));
}

// A flow line ends at the first line break and loses trailing white space
// when the mailer reads it; a path that would be changed that way would
// make the mailer send something else or nothing.
bool FitsOnFlowLine(std::string_view path) {
  if (path.empty())
    return false;
  if (path.find_first_of("\r\n") != std::string_view::npos)
    return false;
  char last = path.back();
  return last != ' ' && last != '\t';
}

// Creates the temporary TIC in one write; the exclusive create makes sure no
// file that appeared since the name was chosen is overwritten.
bool WriteTempTic(const std::string& path, std::string_view ticText, bool* exists,
                  std::string* err) {
  const CreateResult created = CreateFileExclusive(path, TicFileText(ticText), 0, err);
  *exists = created == CreateResult::Exists;
  return created == CreateResult::Created;
}

void ReportAttachFailure(std::string_view what, FidoAddress destination, const std::string& path,
                         const std::string& err) {
  std::string text = std::string(what) + " for " + FormatAddress(destination) + ": '" + path + "'";
  if (!err.empty())
    text += " (" + err + ")";
  ReportError(text);
}

bool NeedsQuotes(std::string_view field) {
  return field.empty() || field.find_first_of(" \t") != std::string_view::npos ||
         field.front() == '"';
}

void AppendField(std::string* line, std::string_view field) {
  if (!line->empty())
    line->push_back(' ');
  if (!NeedsQuotes(field)) {
    line->append(field);
    return;
  }
  line->push_back('"');
  for (char c : field) {
    if (c == '"')
      line->push_back('"');
    line->push_back(c);
  }
  line->push_back('"');
}

// Reads one field starting at *pos (blanks before it already skipped).
bool NextField(std::string_view line, std::size_t* pos, std::string* field) {
  field->clear();
  if (line[*pos] != '"') {
    std::size_t end = line.find_first_of(" \t", *pos);
    if (end == std::string_view::npos)
      end = line.size();
    field->assign(line.substr(*pos, end - *pos));
    *pos = end;
    return true;
  }
  for (std::size_t i = *pos + 1; i < line.size(); ++i) {
    if (line[i] != '"') {
      field->push_back(line[i]);
    } else if (i + 1 < line.size() && line[i + 1] == '"') {
      field->push_back('"');
      ++i;
    } else {
      *pos = i + 1;
      return *pos == line.size() || line[*pos] == ' ' || line[*pos] == '\t';
    }
  }
  return false;
}

}  // namespace

std::optional<std::string_view> FlavourExtension(std::string_view keyword) {
  for (const Flavour& flavour : kFlavours) {
    if (EqualsNoCase(flavour.keyword, keyword))
      return flavour.extension;
  }
  return std::nullopt;
}

std::string ReadOutboundBase() {
  if (!ProfileSelectSection("MAIN"))
    ReportFatal(kMailerBaseMissing);
  std::optional<std::string> base = TakeDirectoryValue(kMailerBaseKey);
  // An empty value would put flow files wherever the program happens to be.
  if (!base || base->empty())
    ReportFatal(kMailerBaseMissing);
  return *base;
}

std::string ZoneExtension(std::uint16_t zone) {
  return Hex(".%03x", zone);
}

std::string OutboundDirectory(std::string_view outboundBase, FidoAddress destination,
                              const std::vector<DomainEntry>& domains, std::uint16_t mainZone) {
  std::string dir;
  bool fromDomain = false;
  for (const DomainEntry& domain : domains) {
    if (domain.zone != destination.zone)
      continue;
    dir = domain.outboundPath;
    if (dir.find('.') == std::string::npos)
      dir += ZoneExtension(destination.zone);
    fromDomain = true;
    break;
  }
  if (!fromDomain) {
    dir = std::string(outboundBase);
    if (destination.zone != mainZone)
      dir += ZoneExtension(destination.zone);
  }
  if (destination.point != 0) {
    dir += '/';
    dir += PointDirectoryName(destination);
  }
  return dir;
}

std::string OutboundDirectory(std::string_view outboundBase, FidoAddress destination) {
  return OutboundDirectory(outboundBase, destination, MainSettings.domains,
                           MainSettings.mainAddress.zone);
}

std::string FlowBaseName(FidoAddress destination) {
  if (destination.point != 0)
    return Hex("%08x", destination.point);
  return Hex("%04x", destination.net) + Hex("%04x", destination.node);
}

std::string FlowExtension(std::string_view flavourExtension) {
  std::string extension(flavourExtension.substr(0, 3));
  for (char& c : extension)
    c = LowerAscii(c);
  return extension;
}

std::string FlowFileName(FidoAddress destination, std::string_view flavourExtension) {
  return FlowBaseName(destination) + "." + FlowExtension(flavourExtension);
}

std::string BusyFlagName(FidoAddress destination) {
  return BusyFlagName(FlowBaseName(destination));
}

std::string BusyFlagName(std::string_view baseName) {
  return std::string(baseName) + ".bsy";
}

std::string TempTicName(std::uint32_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "ZV%06X.TIC", static_cast<unsigned>(number & 0xFFFFFFu));
  return name;
}

namespace {

// The names in a TIC directory, upper-cased, as this run knows them. The
// directory is read once per run and every name the run creates is added,
// so queueing the n-th TIC costs a set lookup rather than a listing of n
// names. Only this process adds ZV*.TIC names there while it holds the
// instance lock (the mailer only deletes them), so what was taken stays
// taken for our purposes; the O_EXCL create in OutboundAttach still guards
// against a name that appears anyway.
struct TempTicNames {
  std::uint32_t serial = 0;
  bool loaded = false;
  std::unordered_set<std::string> upper;
  // Steps up to this one are known to be taken; the search starts after it.
  std::uint32_t taken = 0;
};
std::map<std::string, TempTicNames> tempTicNames;

void LoadNames(const std::string& directory, TempTicNames* names) {
  const auto entries = ListDirectory(directory, "*", kAttrHidden | kAttrSystem | kAttrDirectory);
  if (!entries) return;  // not there yet: read again at the next call
  for (const DirEntry& entry : *entries) names->upper.insert(ToUpperAscii(entry.name));
  names->loaded = true;
}

TempTicNames& NamesFor(const std::string& directory, bool reread) {
  TempTicNames& names = tempTicNames[directory];
  if (names.serial != RunSerial) names = TempTicNames{RunSerial, false, {}, 0};
  if (!names.loaded || reread) LoadNames(directory, &names);
  return names;
}

void MarkTempTicTaken(TempTicNames& names, std::uint32_t step, const std::string& name) {
  names.upper.insert(name);
  if (step > names.taken) names.taken = step;
}

std::string NewTempTicName(TempTicNames& names, std::uint32_t* stepOut) {
  // 2^24 names; a directory holding all of them would make the loop endless,
  // so after a full round the last name is taken.
  std::uint32_t step = names.taken;
  while (step < 0xFFFFFFu) {
    ++step;
    std::string name = TempTicName(RunSerial + step);
    if (names.upper.count(name) == 0) {
      *stepOut = step;
      return name;
    }
    names.taken = step;
  }
  *stepOut = step;
  return TempTicName(RunSerial + step);
}

}  // namespace

std::string NewTempTicName(const std::string& directory) {
  std::uint32_t step = 0;
  return NewTempTicName(NamesFor(directory, /*reread=*/true), &step);
}

std::string NewTempTicName() {
  return NewTempTicName(".");
}

bool NodeBusy(const std::string& outboundDir, std::string_view baseName) {
  return ExistsNoCase(outboundDir, std::string(baseName) + ".bsy");
}

std::string FlowFileLine(std::string_view filePath, bool truncateAfterSend) {
  std::string line = truncateAfterSend ? "#" : "";
  line.append(filePath);
  return line;
}

std::string FlowTicLine(std::string_view ticDirectory, std::string_view ticName) {
  std::string line = "^";
  line.append(ticDirectory);
  line.push_back('/');
  line.append(ticName);
  return line;
}

namespace {

// The flow files a batch appends to, kept open from its first line for a
// node to the end of the batch, by directory and name: while the batch holds
// the node's busy flag no mailer takes them. The outbound directories the
// batch has seen are known to be there.
struct BatchOutbound {
  std::map<std::string, std::unique_ptr<AppendOnlyFile>> flows;
  std::set<std::string> directories;
};
BatchOutbound batch;

// The flow file the last append went to.
std::string lastFlowPath;

// The node's flow files are closed (its flag went; a mailer may have taken
// them meanwhile): the next append opens them by name again.
void ForgetBatchFlows(const std::string& outboundDir, std::string_view baseName) {
  const std::string prefix = JoinPath(outboundDir, std::string(baseName) + ".");
  for (auto it = batch.flows.lower_bound(prefix);
       it != batch.flows.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
    it = batch.flows.erase(it);
  }
}

// AppendFlowLines; keepOpen: the flow file stays open for the batch.
bool WriteFlowLines(const std::string& outboundDir, std::string_view baseName,
                    std::string_view extension, std::string_view fileLine,
                    std::optional<std::string_view> ticLine, std::string* err, bool keepOpen) {
  std::string name = std::string(baseName) + "." + std::string(extension);
  std::string lines(fileLine);
  lines.append("\r\n");
  if (ticLine) {
    lines.append(*ticLine);
    lines.append("\r\n");
  }
  if (!keepOpen) {
    lastFlowPath = PathForWrite(outboundDir, name);
    return AppendRecord(lastFlowPath, lines, err);
  }
  std::unique_ptr<AppendOnlyFile>& flow = batch.flows[JoinPath(outboundDir, name)];
  if (flow == nullptr) {
    lastFlowPath = PathForWrite(outboundDir, name);
    auto opened = std::make_unique<AppendOnlyFile>();
    if (!opened->Open(lastFlowPath, err)) {
      batch.flows.erase(JoinPath(outboundDir, name));
      return false;
    }
    flow = std::move(opened);
  }
  lastFlowPath = flow->path();
  if (!flow->Append(lines, err))
    return false;
  NoteDeferredWrite(lastFlowPath);
  return true;
}

}  // namespace

bool AppendFlowLines(const std::string& outboundDir, std::string_view baseName,
                     std::string_view extension, std::string_view fileLine,
                     std::optional<std::string_view> ticLine, std::string* err) {
  return WriteFlowLines(outboundDir, baseName, extension, fileLine, ticLine, err, false);
}

std::string FormatBusyRecord(const BusyRecord& record) {
  std::string line;
  AppendField(&line, record.directory);
  AppendField(&line, record.baseName);
  AppendField(&line, record.extension);
  AppendField(&line, record.fileLine);
  if (record.ticLine)
    AppendField(&line, *record.ticLine);
  line.append("\r\n");
  return line;
}

bool ParseBusyRecord(std::string_view line, BusyRecord* record) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  std::vector<std::string> fields;
  std::size_t pos = 0;
  while (true) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
      ++pos;
    if (pos >= line.size())
      break;
    if (fields.size() == 5)
      return false;
    std::string field;
    if (!NextField(line, &pos, &field))
      return false;
    fields.push_back(std::move(field));
  }
  if (fields.size() < 4)
    return false;
  record->directory = std::move(fields[0]);
  record->baseName = std::move(fields[1]);
  record->extension = std::move(fields[2]);
  record->fileLine = std::move(fields[3]);
  record->ticLine.reset();
  if (fields.size() == 5)
    record->ticLine = std::move(fields[4]);
  return true;
}

bool TryBusyQueueAppend(std::string_view recordText, std::string* err) {
  const std::string& holdDir = MainSettings.holdDir;
  if (!IsDirectory(holdDir)) (void)MakeDirectories(holdDir, err);
  return AppendRecord(PathForWrite(holdDir, kBusyQueueName), recordText, err);
}

void BusyQueueAppend(std::string_view recordText) {
  std::string err;
  if (!TryBusyQueueAppend(recordText, &err)) {
    std::string text = "Cannot open/create 'ZVBUSY.OUT' in " + MainSettings.holdDir + " !";
    ReportError(text + " ");
    std::exit(1);
  }
}

namespace {

// What our own busy flag holds: a flag with this text whose process is gone
// was left by a run that was killed while it appended, and no mailer holds
// it.
constexpr std::string_view kOwnBusyFlagMark = "Zorvik/2 appending, pid ";

bool StaleOwnBusyFlag(const std::string& path) {
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text || text->compare(0, kOwnBusyFlagMark.size(), kOwnBusyFlagMark) != 0) return false;
  const long pid = std::strtol(text->c_str() + kOwnBusyFlagMark.size(), nullptr, 10);
  return pid == CurrentProcessId() || !ProcessAlive(pid);
}

}  // namespace

namespace {

// The busy flags a tick run keeps between the first flow line it appends to
// a node in a batch and the end of that batch (HoldBusyFlags), by path.
struct HeldBusyFlags {
  bool on = false;
  bool exitHandler = false;
  std::set<std::string> paths;
  // When each held flag was last seen in place.
  std::map<std::string, std::time_t> seen;
};
// A held flag is looked for again before an append once a second has passed
// since it was last seen: a flag removed by someone else in the middle of a
// long batch is noticed, without a look per file. (Mailers take another's
// flag for stale only after minutes, and a batch takes its flags afresh.)
bool HeldFlagRecheckDue(std::time_t seen, std::time_t now) { return now - seen >= 1 || now < seen; }
HeldBusyFlags heldFlags;

void RemoveOwnBusyFlag(const std::string& flagPath) {
  std::string removeErr;
  FsResult removed;
  {
    TerminationBlock block;
    removed = RemoveFile(flagPath, &removeErr);
    if (removed != FsResult::Failed)
      RemoveReleaseOnTermination(flagPath);
  }
  if (removed == FsResult::Failed) {
    // Left in place, the flag would keep the mailer from the node for good.
    ReportError("Cannot remove the busy flag, the mailer will not call the node: " + removeErr);
  }
}

// A run that ends through exit() (a fatal error) gives the nodes back too,
// without a word: a failing log would call exit() again from here.
void ReleaseBusyFlagsAtExit() {
  TerminationBlock block;
  batch = BatchOutbound{};
  for (const std::string& path : heldFlags.paths) {
    (void)RemoveFile(path);
    RemoveReleaseOnTermination(path);
  }
  heldFlags.paths.clear();
}

}  // namespace

namespace {

// The subdirectories of dir matching pattern (never through a link).
std::vector<std::string> SubdirectoriesMatching(const std::string& dir, std::string_view pattern) {
  std::vector<std::string> found;
  if (const auto entries = ListDirectory(dir, pattern, kAttrDirectory)) {
    for (const DirEntry& entry : *entries) {
      if (!entry.link && (entry.attributes & kAttrDirectory) != 0)
        found.push_back(JoinPath(dir, entry.name));
    }
  }
  return found;
}

}  // namespace

void SweepStaleBusyFlags(const std::string& outboundBase) {
  // The outbound, its zone directories (base.xxx) and the domains' ones,
  // each with its point directories.
  std::vector<std::string> roots{outboundBase};
  for (const DomainEntry& domain : MainSettings.domains) roots.push_back(domain.outboundPath);
  std::vector<std::string> dirs;
  for (const std::string& root : roots) {
    if (root.empty()) continue;
    std::vector<std::string> zoneDirs = SubdirectoriesMatching(DirName(root), BaseName(root) + ".*");
    zoneDirs.insert(zoneDirs.begin(), root);
    for (const std::string& zoneDir : zoneDirs) {
      dirs.push_back(zoneDir);
      for (std::string& point : SubdirectoriesMatching(zoneDir, "*.pnt")) dirs.push_back(std::move(point));
    }
  }
  for (const std::string& dir : dirs) {
    // A flag's temporary file, or a flow file's, from a run killed mid-write.
    if (const int temps = RemoveDeadRunsTemporaryFiles(dir); temps > 0)
      WriteLog("Removed " + std::to_string(temps) + " temporary file(s) of an interrupted run in '" +
               dir + "'");
    const auto flags = ListDirectory(dir, "*.bsy", kAttrHidden);
    if (!flags) continue;
    for (const DirEntry& flag : *flags) {
      const std::string path = JoinPath(dir, flag.name);
      if (flag.link || !StaleOwnBusyFlag(path) || RemoveFile(path) != FsResult::Ok) continue;
      WriteLog("Removed the busy flag '" + path + "' of an interrupted run");
    }
  }
}

void SweepStaleBusyFlagsOfNode() {
  const std::optional<std::string> current = ProfileCurrentSectionName();
  std::optional<std::string> base;
  if (ProfileSelectSection("MAIN"))
    base = ProfileGetValue(kMailerBaseKey);
  if (current)
    (void)ProfileSelectSection(*current);
  if (!base || base->empty())
    return;
  if (base->size() > 1 && base->back() == '/')
    base->pop_back();
  SweepStaleBusyFlags(*base);
}

void HoldBusyFlags(bool on) {
  if (!on) ReleaseBusyFlags();
  heldFlags.on = on;
  if (on && !heldFlags.exitHandler) {
    heldFlags.exitHandler = std::atexit(ReleaseBusyFlagsAtExit) == 0;
  }
}

void ReleaseBusyFlags() {
  // The flow files are complete before the mailer may take them.
  batch = BatchOutbound{};
  heldFlags.seen.clear();
  for (const std::string& path : std::exchange(heldFlags.paths, {})) RemoveOwnBusyFlag(path);
}

namespace {

// Creates the node's busy flag, after removing one a killed run of ours left.
// Appended: the flag is ours now; Busy: the node is taken.
FlowAppendResult TakeBusyFlag(const std::string& outboundDir, const std::string& flagName,
                              const std::string& flagPath, std::string* err) {
  if (const std::optional<std::string> existing = FindNameNoCase(outboundDir, flagName)) {
    const std::string stalePath = JoinPath(outboundDir, *existing);
    if (!StaleOwnBusyFlag(stalePath) || RemoveFile(stalePath) == FsResult::Failed) {
      return FlowAppendResult::Busy;
    }
    WriteLog("Removed the busy flag '" + stalePath + "' of an interrupted run");
  }
  const std::string mark =
      std::string(kOwnBusyFlagMark) + std::to_string(CurrentProcessId()) + "\r\n";
  {
    // A SIGTERM must find the flag on the release list once it exists.
    TerminationBlock block;
    switch (CreateWholeFileExclusive(flagPath, mark, err)) {
      case CreateResult::Exists:
        return FlowAppendResult::Busy;  // the mailer took the node just now
      case CreateResult::Failed:
        return FlowAppendResult::Failed;
      case CreateResult::Created:
        break;
    }
    AddReleaseOnTermination(flagPath);
  }
  return FlowAppendResult::Appended;
}

}  // namespace

FlowAppendResult AppendToFlowFile(const std::string& outboundDir, std::string_view baseName,
                                  std::string_view extension, std::string_view fileLine,
                                  std::optional<std::string_view> ticLine, std::string* err) {
  const std::string flagName = BusyFlagName(baseName);
  const std::string flagPath = JoinPath(outboundDir, flagName);
  if (heldFlags.paths.count(flagPath) != 0) {
    // Ours since an earlier file of this batch; unless someone removed it.
    const std::time_t now = Now();
    std::time_t& seen = heldFlags.seen[flagPath];
    const bool due = HeldFlagRecheckDue(seen, now);
    if (!due || KindOf(flagPath) == EntryKind::Regular) {
      if (due) seen = now;
      return WriteFlowLines(outboundDir, baseName, extension, fileLine, ticLine, err,
                            /*keepOpen=*/true)
                 ? FlowAppendResult::Appended
                 : FlowAppendResult::Failed;
    }
    heldFlags.paths.erase(flagPath);
    heldFlags.seen.erase(flagPath);
    ForgetBatchFlows(outboundDir, baseName);
  }
  if (const FlowAppendResult taken = TakeBusyFlag(outboundDir, flagName, flagPath, err);
      taken != FlowAppendResult::Appended)
    return taken;
  const bool appended =
      WriteFlowLines(outboundDir, baseName, extension, fileLine, ticLine, err, heldFlags.on);
  if (heldFlags.on) {
    heldFlags.paths.insert(flagPath);
    heldFlags.seen[flagPath] = Now();
  } else {
    RemoveOwnBusyFlag(flagPath);
  }
  return appended ? FlowAppendResult::Appended : FlowAppendResult::Failed;
}

FlowAppendResult AppendNodeFlowTexts(const std::string& outboundDir, std::string_view baseName,
                                     std::vector<FlowText>* texts, std::string* err) {
  const std::string flagName = BusyFlagName(baseName);
  const std::string flagPath = JoinPath(outboundDir, flagName);
  if (const FlowAppendResult taken = TakeBusyFlag(outboundDir, flagName, flagPath, err);
      taken != FlowAppendResult::Appended)
    return taken;
  for (FlowText& text : *texts) {
    text.appended = AppendRecord(
        PathForWrite(outboundDir, std::string(baseName) + "." + text.extension), text.lines,
        &text.err);
  }
  RemoveOwnBusyFlag(flagPath);
  return FlowAppendResult::Appended;
}

namespace {

// Whether the TIC that ticLine ("^" and a path) names is one for the same
// bytes as ticText: its Crc is the same (letter case aside). A TIC text with
// no Crc asks only that the queued TIC is there. A queued TIC that is gone
// cannot vouch for anything.
bool QueuedTicMatches(std::string_view ticLine, std::string_view ticText) {
  if (ticLine.empty() || ticLine.front() != '^') return false;
  TicRecord queued;
  const std::string queuedPath(ticLine.substr(1));
  (void)TicRead(queuedPath, &queued);
  if (!queued.file) return false;
  TicRecord wanted;
  (void)TicParse(ticText, &wanted);
  if (!wanted.crc) return true;
  return queued.crc && EqualsNoCase(*queued.crc, *wanted.crc);
}

// Whether text holds a line equal to fileLine and, unless ticText is absent
// (a file sent without TIC), followed by a TIC line whose TIC is for the
// same bytes.
bool HasQueuedLine(const std::optional<std::string>& text, std::string_view fileLine,
                   std::optional<std::string_view> ticText) {
  if (!text) return false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    if (TakeLine(&rest) != fileLine) continue;
    if (!ticText) return true;
    std::string_view next = rest;
    if (QueuedTicMatches(TakeLine(&next), *ticText)) return true;
  }
  return false;
}

// Whether the node's flow file or the busy queue already holds fileLine for
// the node: an attach of a run that was cut off before it could note it.
// With a TIC, the queued line must come with a TIC for the same bytes:
// an older file of the same name still waiting to be sent is not this one,
// and the new bytes must go out with their own TIC.
bool AlreadyQueued(const std::string& outboundDir, const std::string& baseName,
                   const std::string& extension, const std::string& fileLine,
                   std::optional<std::string_view> ticText) {
  if (const std::optional<std::string> flow =
          FindNameNoCase(outboundDir, baseName + "." + extension)) {
    if (HasQueuedLine(ReadWholeFile(JoinPath(outboundDir, *flow)), fileLine, ticText))
      return true;
  }
  if (const std::optional<std::string> queue =
          FindNameNoCase(MainSettings.holdDir, kBusyQueueName)) {
    const std::optional<std::string> text = ReadWholeFile(JoinPath(MainSettings.holdDir, *queue));
    std::string_view rest = text ? std::string_view(*text) : std::string_view();
    while (!rest.empty()) {
      const std::string_view line = TakeLine(&rest);
      BusyRecord record;
      if (ParseBusyRecord(line, &record) && record.fileLine == fileLine &&
          record.baseName == baseName &&
          (!ticText || (record.ticLine && QueuedTicMatches(*record.ticLine, *ticText))))
        return true;
    }
  }
  return false;
}

}  // namespace

bool OutboundAttach(const std::string& filePath, std::string_view ticText,
                    const std::string& ticDirectory, const std::string& outboundBase,
                    FidoAddress destination, bool truncateAfterSend, bool fileOnly,
                    std::string_view flavourExtension, bool skipIfQueued) {
  ClearLastFsErrno();
  const std::string fileFull = AbsolutePath(filePath);
  const std::string ticDirFull = AbsolutePath(ticDirectory);
  std::string err;
  if (!FitsOnFlowLine(fileFull) || (!fileOnly && !FitsOnFlowLine(ticDirFull))) {
    ReportAttachFailure("Path unusable in a flow file", destination,
                        FitsOnFlowLine(fileFull) ? ticDirFull : fileFull, "");
    return false;
  }

  if (skipIfQueued) {
    const std::string dir = ResolveOutboundDirectory(outboundBase, destination);
    const std::string base = FlowBaseName(destination);
    if (AlreadyQueued(dir, base, FlowExtension(flavourExtension),
                      FlowFileLine(fileFull, truncateAfterSend),
                      fileOnly ? std::nullopt : std::optional<std::string_view>(ticText))) {
      std::printf("  ... already queued by an interrupted run\n");
      return true;
    }
  }

  std::optional<std::string> ticLine;
  std::string ticPath;
  if (!fileOnly) {
    // Its names read means the directory was there: made only when not.
    TempTicNames* namesRead = &NamesFor(ticDirFull, /*reread=*/false);
    if (!namesRead->loaded) {
      (void)MakeDirectories(ticDirFull, &err);
      namesRead = &NamesFor(ticDirFull, /*reread=*/false);
    }
    TempTicNames& names = *namesRead;
    std::string ticName;
    // A name that appeared behind our back is taken and the next one tried.
    for (int attempt = 0;; ++attempt) {
      std::uint32_t step = 0;
      ticName = NewTempTicName(names, &step);
      ticPath = JoinPath(ticDirFull, ticName);
      bool exists = false;
      if (WriteTempTic(ticPath, ticText, &exists, &err)) {
        MarkTempTicTaken(names, step, ticName);
        NoteDeferredWrite(ticPath);
        break;
      }
      if (!exists || attempt >= 100) {
        ReportAttachFailure("Cannot create TIC-file", destination, ticPath, err);
        return false;
      }
      MarkTempTicTaken(names, step, ticName);
    }
    ticLine = FlowTicLine(ticDirFull, ticName);
  }

  const std::string outboundDir = ResolveOutboundDirectory(outboundBase, destination);
  if (batch.directories.count(outboundDir) == 0) {
    if (!IsDirectory(outboundDir)) (void)MakeDirectories(outboundDir, &err);
    if (heldFlags.on) batch.directories.insert(outboundDir);
  }
  const std::string baseName = FlowBaseName(destination);
  const std::string extension = FlowExtension(flavourExtension);
  const std::string fileLine = FlowFileLine(fileFull, truncateAfterSend);

  std::string appendErr;
  switch (AppendToFlowFile(outboundDir, baseName, extension, fileLine, ticLine, &appendErr)) {
    case FlowAppendResult::Appended:
      std::printf("  ... appending to %s/%s\n", outboundDir.c_str(), BaseName(lastFlowPath).c_str());
      return true;
    case FlowAppendResult::Busy:
      break;
    case FlowAppendResult::Failed:
      ReportAttachFailure("Cannot open/create flow file", destination,
                          JoinPath(outboundDir, baseName + "." + extension), appendErr);
      // Nothing names the TIC now; left behind it would only fill HoldDir.
      if (!ticPath.empty()) (void)RemoveFile(ticPath);
      return false;
  }
  // The resume pass may run from another directory than this one.
  BusyRecord record{AbsolutePath(outboundDir), baseName, extension, fileLine, ticLine};
  if (!TryBusyQueueAppend(FormatBusyRecord(record), &err)) {
    ReportAttachFailure("Cannot open/create 'ZVBUSY.OUT'", destination,
                        JoinPath(MainSettings.holdDir, kBusyQueueName), err);
    if (!ticPath.empty()) (void)RemoveFile(ticPath);
    return false;
  }
  Errorlevel |= kErrorlevelBusy;
  std::printf("  ... appending to %s/ZVBUSY.OUT (Node busy)\n", MainSettings.holdDir.c_str());
  return true;
}

}  // namespace zorvik
