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
};

// Hands one record to its flow file, or keeps it.
void ResumeRecord(std::string_view line, PassResult* pass) {
  BusyRecord record;
  const QueueLineKind kind = ReadQueueLine(line, &record);
  if (kind == QueueLineKind::Dropped)
    return;
  if (kind == QueueLineKind::Unreadable) {
    ReportError(FormatText(kRecordUnreadable, std::string(line).c_str()));
    pass->kept.append(line);
    pass->kept.append("\r\n");
    ++pass->delayed;
    return;
  }
  // A paused downlink's files wait here until it resumes.
  if (BusyRecordOfPausedDownlink(record)) {
    pass->kept += FormatBusyRecord(record);
    return;
  }
  std::string err;
  if (!IsDirectory(record.directory))
    (void)MakeDirectories(record.directory, &err);
  std::optional<std::string_view> ticLine;
  if (record.ticLine)
    ticLine = *record.ticLine;
  // The same append as a fresh attach: under the node's own busy flag, so a
  // mailer that takes the node meanwhile finds the flow file whole.
  switch (AppendToFlowFile(record.directory, record.baseName, record.extension, record.fileLine,
                           ticLine, &err)) {
    case FlowAppendResult::Appended:
      ++pass->resumed;
      return;
    case FlowAppendResult::Busy:
      break;
    case FlowAppendResult::Failed:
      ReportError(FormatText(kFlowFileFailed, err.c_str()));
      break;
  }
  pass->kept += FormatBusyRecord(record);
  ++pass->delayed;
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

  // Flow files are flushed together once every record is through.
  const bool deferred = DeferredSyncOn();
  SetDeferredSync(true);
  PassResult pass;
  for (std::string_view line : lines) {
    ResumeRecord(line, &pass);
    std::printf(kProgress, pass.resumed, pass.delayed);
  }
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
