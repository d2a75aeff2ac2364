#include "distribution/resume.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/format_text.h"
#include "core/log.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "distribution/outbound.h"
#include "distribution/paused_downlinks.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace zorvik {

namespace {

constexpr char kMainMissing[] = "[MAIN] Section in CFG missing";
constexpr char kResuming[] = "resuming tick-process from previous run ...\n";
constexpr char kProgress[] = "\rFile(s) resumed : %4d, File(s) delayed again : %4d";
constexpr char kQueueUnreadable[] = "Cannot read '%s' (%s) !";
constexpr char kRecordUnreadable[] = "Busy queue: record kept, it cannot be read: %s";
constexpr char kFlowFileFailed[] = "Busy queue: record kept, flow file not written (%s)";
constexpr char kFlowFilesNotDurable[] =
    "Busy queue: flow files not flushed (%s); ZVBUSY.OUT kept as it was";
constexpr char kQueueNotReplaced[] = "Cannot rewrite 'ZVBUSY.OUT' in %s (%s) !";
constexpr char kPassMarkFailed[] = "Busy queue: not resumed, '%s' cannot be written (%s)";
constexpr char kHandedBefore[] = "Busy queue: %s already handed on by an interrupted pass";

// Lies in HoldDir while a pass hands records on, until the queue is
// rewritten: a pass that finds it knows the last one was cut off, and
// that any record may be in its flow file already.
constexpr char kPassMarkName[] = "ZVRESUME.RUN";

// The non-empty lines of a queue text, without their line ends.
std::vector<std::string_view> QueueLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (!line.empty())
      lines.push_back(line);
  }
  return lines;
}

// Fields separated by blanks, not looking at quotes: a line with fewer than
// four is no record at all and is dropped.
int RoughFieldCount(std::string_view line) {
  int count = 0;
  bool inField = false;
  for (char c : line) {
    const bool blank = c == ' ' || c == '\t';
    if (!blank && !inField)
      ++count;
    inField = !blank;
  }
  return count;
}

bool HasLineBreak(std::string_view field) {
  return field.find_first_of("\r\n") != std::string_view::npos;
}

std::optional<std::string> ReadQueueFile(const std::optional<std::string>& path) {
  if (!path)
    return std::string();
  std::string err;
  std::optional<std::string> text = ReadWholeFile(*path, &err);
  if (!text)
    ReportError(FormatText(kQueueUnreadable, path->c_str(), err.c_str()));
  return text;
}

struct PassResult {
  int resumed = 0;
  int delayed = 0;
  std::string kept;  // the records that stay queued, each with CR LF
  // After a cut-off pass: the lines of each flow file as the pass found them,
  // by path, read once each.
  bool afterCutOffPass = false;
  std::unordered_map<std::string, std::vector<std::string>> flowLines;
};

// Whether the flow file of record already held its lines when this pass
// began: handed on by the pass that was cut off before it could rewrite the
// queue. The TIC line names a TIC of its own, so it tells one attach from
// another; a file sent without a TIC is told by its file line.
bool HandedOnBefore(const BusyRecord& record, PassResult* pass) {
  if (!pass->afterCutOffPass)
    return false;
  const std::string flowName = record.baseName + "." + record.extension;
  const std::string key = JoinPath(record.directory, flowName);
  auto found = pass->flowLines.find(key);
  if (found == pass->flowLines.end()) {
    std::vector<std::string> lines;
    if (const std::optional<std::string> name = FindNameNoCase(record.directory, flowName)) {
      if (const std::optional<std::string> text =
              ReadWholeFile(JoinPath(record.directory, *name))) {
        for (std::string_view line : QueueLines(*text))
          lines.emplace_back(line);
      }
    }
    found = pass->flowLines.emplace(key, std::move(lines)).first;
  }
  const std::string& wanted = record.ticLine ? *record.ticLine : record.fileLine;
  for (const std::string& line : found->second) {
    if (line == wanted)
      return true;
  }
  return false;
}

// A queue line read, in queue order; kept: it stays queued, as this text.
struct QueuedRecord {
  BusyRecord record;
  std::optional<std::string> kept;
};

void Keep(QueuedRecord* queued, PassResult* pass) {
  queued->kept = FormatBusyRecord(queued->record);
  ++pass->delayed;
}

// Hands the records of one node (in queue order) to its flow files under
// one take of its busy flag, or keeps them.
void ResumeNode(const std::vector<QueuedRecord*>& records, PassResult* pass) {
  std::vector<FlowText> texts;
  std::vector<std::pair<QueuedRecord*, std::size_t>> bound;  // record, its text
  for (QueuedRecord* queued : records) {
    const BusyRecord& record = queued->record;
    if (HandedOnBefore(record, pass)) {
      WriteLog(FormatText(kHandedBefore, record.fileLine.c_str()));
      ++pass->resumed;
      continue;
    }
    // A paused downlink's files wait here until it resumes.
    if (BusyRecordOfPausedDownlink(record)) {
      queued->kept = FormatBusyRecord(record);
      continue;
    }
    std::size_t text = 0;
    while (text < texts.size() && texts[text].extension != record.extension)
      ++text;
    if (text == texts.size())
      texts.push_back(FlowText{record.extension, {}, false, {}});
    texts[text].lines += record.fileLine + "\r\n";
    if (record.ticLine)
      texts[text].lines += *record.ticLine + "\r\n";
    bound.emplace_back(queued, text);
  }
  if (bound.empty())
    return;
  const std::string& directory = records.front()->record.directory;
  std::string err;
  if (!IsDirectory(directory))
    (void)MakeDirectories(directory, &err);
  // The same append as a fresh attach: under the node's own busy flag, so a
  // mailer that takes the node meanwhile finds the flow files whole.
  const FlowAppendResult result =
      AppendNodeFlowTexts(directory, records.front()->record.baseName, &texts, &err);
  if (result == FlowAppendResult::Failed) {
    for (std::size_t i = 0; i < bound.size(); ++i)
      ReportError(FormatText(kFlowFileFailed, err.c_str()));
  }
  for (auto [queued, text] : bound) {
    if (result == FlowAppendResult::Appended && texts[text].appended) {
      ++pass->resumed;
      continue;
    }
    if (result == FlowAppendResult::Appended)
      ReportError(FormatText(kFlowFileFailed, texts[text].err.c_str()));
    Keep(queued, pass);
  }
}

// Hands every record of lines on, node by node in the order each node first
// appears; the records still queued go to pass->kept in queue order.
void ResumeLines(const std::vector<std::string_view>& lines, PassResult* pass) {
  std::vector<QueuedRecord> queued(lines.size());
  std::unordered_map<std::string, std::size_t> nodeIndex;
  std::vector<std::vector<QueuedRecord*>> nodes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const QueueLineKind kind = ReadQueueLine(lines[i], &queued[i].record);
    if (kind == QueueLineKind::Dropped)
      continue;
    if (kind == QueueLineKind::Unreadable) {
      ReportError(FormatText(kRecordUnreadable, std::string(lines[i]).c_str()));
      queued[i].kept = std::string(lines[i]) + "\r\n";
      ++pass->delayed;
      continue;
    }
    std::string key = queued[i].record.directory;
    key.push_back('\0');
    key += queued[i].record.baseName;
    const auto [at, added] = nodeIndex.emplace(std::move(key), nodes.size());
    if (added)
      nodes.emplace_back();
    nodes[at->second].push_back(&queued[i]);
  }
  for (const std::vector<QueuedRecord*>& node : nodes) {
    ResumeNode(node, pass);
    std::printf(kProgress, pass->resumed, pass->delayed);
  }
  if (nodes.empty())
    std::printf(kProgress, pass->resumed, pass->delayed);
  for (const QueuedRecord& record : queued) {
    if (record.kept)
      pass->kept += *record.kept;
  }
}

// Puts the records still queued in place of ZVBUSY.OUT, or removes it when
// none are left, and drops a left-over ZVBUSY.$$$. The flow-file lines must be
// durable before the records that name them leave the queue.
void ReplaceQueue(const PassResult& pass, const std::optional<std::string>& queuePath,
                  const std::optional<std::string>& leftoverPath) {
  const std::string& holdDir = MainSettings.holdDir;
  std::string err;
  if (!SyncDeferredWrites(&err)) {
    ReportError(FormatText(kFlowFilesNotDurable, err.c_str()));
    return;
  }
  bool replaced = true;
  if (pass.kept.empty()) {
    if (queuePath)
      replaced = RemoveFile(*queuePath, &err) != FsResult::Failed;
  } else {
    replaced =
        WriteFileAtomic(queuePath.value_or(JoinPath(holdDir, kBusyQueueName)), pass.kept, &err);
  }
  if (!replaced) {
    ReportError(FormatText(kQueueNotReplaced, holdDir.c_str(), err.c_str()));
    return;
  }
  if (leftoverPath)
    (void)RemoveFile(*leftoverPath);
  // The queue no longer names what was handed on: the next pass may trust it.
  (void)RemoveFile(JoinPath(holdDir, kPassMarkName));
}

}  // namespace

std::vector<std::string_view> QueuedLines(std::string_view leftover, std::string_view queue) {
  const std::vector<std::string_view> queueLines = QueueLines(queue);
  std::unordered_map<std::string_view, int> inQueue;
  for (std::string_view line : queueLines)
    ++inQueue[line];
  std::vector<std::string_view> lines;
  for (std::string_view line : QueueLines(leftover)) {
    auto found = inQueue.find(line);
    if (found != inQueue.end() && found->second > 0) {
      --found->second;
      continue;
    }
    lines.push_back(line);
  }
  lines.insert(lines.end(), queueLines.begin(), queueLines.end());
  return lines;
}

QueueLineKind ReadQueueLine(std::string_view line, BusyRecord* record) {
  if (ParseBusyRecord(line, record)) {
    // A quoted field may hold a CR; in a flow file it would break the line.
    const bool breaksLine = HasLineBreak(record->directory) || HasLineBreak(record->baseName) ||
                            HasLineBreak(record->extension) || HasLineBreak(record->fileLine) ||
                            (record->ticLine && HasLineBreak(*record->ticLine));
    return breaksLine ? QueueLineKind::Unreadable : QueueLineKind::Record;
  }
  return RoughFieldCount(line) < 4 ? QueueLineKind::Dropped : QueueLineKind::Unreadable;
}

bool ResumeBusyQueue() {
  if (!LoadSettings("MAIN"))
    ReportFatal(kMainMissing);
  SweepStaleBusyFlagsOfNode();
  const std::string& holdDir = MainSettings.holdDir;
  (void)RemoveDeadRunsTemporaryFiles(holdDir);
  const std::optional<std::string> queuePath = FindPathNoCase(holdDir, kBusyQueueName);
  const std::optional<std::string> leftoverPath = FindPathNoCase(holdDir, kBusyQueueTempName);
  if (!queuePath && !leftoverPath)
    return false;
  std::fputs(kResuming, stdout);
  const std::optional<std::string> queue = ReadQueueFile(queuePath);
  const std::optional<std::string> leftover = ReadQueueFile(leftoverPath);
  if (!queue || !leftover)
    return false;
  const std::vector<std::string_view> lines = QueuedLines(*leftover, *queue);
  if (lines.empty())
    return false;

  PassResult pass;
  const std::string markPath = JoinPath(holdDir, kPassMarkName);
  pass.afterCutOffPass = KindOf(markPath) != EntryKind::Missing;
  if (!pass.afterCutOffPass) {
    std::string err;
    if (!WriteFileAtomic(markPath, "resume pass of pid " + std::to_string(CurrentProcessId()) +
                                       "\r\n", &err)) {
      ReportError(FormatText(kPassMarkFailed, markPath.c_str(), err.c_str()));
      KeepWorkForNextRun("the busy queue was not resumed");
      return true;
    }
  }
  // Flow files are flushed together once every record is through.
  const bool deferred = DeferredSyncOn();
  SetDeferredSync(true);
  ResumeLines(lines, &pass);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  ReplaceQueue(pass, queuePath, leftoverPath);
  SetDeferredSync(deferred);
  if (pass.delayed > 0)
    Errorlevel |= kErrorlevelBusy;
  return true;
}

void ResumeRun() {
  (void)ResumeBusyQueue();
}

}  // namespace zorvik
