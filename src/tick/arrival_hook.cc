/*
 * Collects one hook request per imported TIC and runs the area's Exec program only after the batch
 * holding it is durable. NoteArrival reads the Exec value and fills the single `current` slot with
 * a PendingHook. SettleArrival moves that hook to `accepted` only for an accepted TIC.
 * RunArrivalHooks empties `accepted` and, when durable, runs each hook in order through RunHook,
 * which builds argv, environment and limits, logs the output and outcome, and raises Errorlevel on
 * any failure. Calls per TIC must come in that order, since each NoteArrival first clears
 * `current`.
 */
#include "tick/arrival_hook.h"

#include <optional>
#include <utility>

#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "platform/fs.h"
#include "platform/hook_process.h"
#include "platform/process.h"
#include "tic/tic_file.h"

namespace zorvik {

namespace {

constexpr char kHookEnded[] = "Exec '%s' for '%s' in area '%s' ended with exit code %d";
constexpr char kHookFailed[] =
    "Exec '%s' for '%s' in area '%s' failed with exit code %d (the file stays imported)";
constexpr char kHookTimedOut[] =
    "Exec '%s' for '%s' in area '%s' did not end within ExecTimeLimit %u seconds: its processes "
    "were stopped (the file stays imported)";
constexpr char kHookNotStarted[] =
    "Exec '%s' for '%s' in area '%s' could not run: %s (the file stays imported)";
constexpr char kHookOutput[] = "Exec output: %s";
constexpr char kHookOutputLeftOut[] = "Exec output: %llu more bytes left out";

// The output of a hook kept for the log.
constexpr std::size_t kOutputLimit = 4096;

// The facts are captured at NoteArrival, so a hook runs with what held at import even after the
// Profile's selected section has moved on.
struct PendingHook {
  std::string execValue;
  ArrivalFacts facts;
};

// The hook of the TIC at hand; empty between TICs and when its area has no usable Exec.
std::optional<PendingHook> current;
// Hooks of accepted TICs waiting for their batch to become durable, in settle order.
std::vector<PendingHook> accepted;

struct Placeholder {
  std::string_view word;
  std::string ArrivalFacts::*field;
};
// Tried in this order at each position; no word is a prefix of another, so the order never changes
// the result.
constexpr Placeholder kPlaceholders[] = {
    {"%FILE%", &ArrivalFacts::path}, {"%AREA%", &ArrivalFacts::area},
    {"%NAME%", &ArrivalFacts::name}, {"%SIZE%", &ArrivalFacts::size},
    {"%DESC%", &ArrivalFacts::description}, {"%EVENT%", &ArrivalFacts::event},
};

// word with every placeholder replaced; *used set when it held one.
std::string Substituted(const std::string& word, const ArrivalFacts& facts, bool* used) {
  // Replaced values go straight to out and are never scanned again, so a value that itself
  // contains "%FILE%" stays literal; "%AREA%:%NAME%" gives "OS2.UTIL:X.ZIP".
  std::string out;
  std::size_t pos = 0;
  while (pos < word.size()) {
    bool matched = false;
    for (const Placeholder& placeholder : kPlaceholders) {
      if (word.compare(pos, placeholder.word.size(), placeholder.word) == 0) {
        out += facts.*placeholder.field;
        pos += placeholder.word.size();
        matched = true;
        *used = true;
        break;
      }
    }
    // No placeholder starts here: the byte is copied as is, which is how "%OTHER%" survives
    // unchanged.
    if (!matched) out += word[pos++];
  }
  return out;
}

// Unlike the appended arguments, this also carries the event.
std::vector<std::pair<std::string, std::string>> HookEnvironment(const ArrivalFacts& facts) {
  return {{"ZORVIK_FILE", facts.path},
          {"ZORVIK_AREA", facts.area},
          {"ZORVIK_NAME", facts.name},
          {"ZORVIK_SIZE", facts.size},
          {"ZORVIK_DESC", facts.description},
          {"ZORVIK_EVENT", facts.event}};
}

// The output, a log line per line, without control characters.
void LogOutput(const HookOutcome& outcome) {
  // A trailing newline adds no empty line, because start then passes the end; lines left empty
  // after stripping (a lone "\r") are skipped.
  std::size_t start = 0;
  const std::string& output = outcome.output;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = WithoutControlCharacters(output.substr(start, end - start));
    if (!line.empty()) WriteLog(FormatText(kHookOutput, line.c_str()));
    start = end + 1;
  }
  if (outcome.outputLeftOut != 0) {
    WriteLog(FormatText(kHookOutputLeftOut,
                        static_cast<unsigned long long>(outcome.outputLeftOut)));
  }
}

void RunHook(const PendingHook& hook) {
  HookProgram program;
  program.argv = HookArguments(hook.execValue, hook.facts);
  // An Exec value of blanks only runs nothing and reports nothing.
  if (program.argv.empty()) return;
  program.dir = DirName(ConfigPath);
  program.environment = HookEnvironment(hook.facts);
  program.timeLimitSeconds = MainSettings.execTimeLimitSeconds;
  program.outputLimit = kOutputLimit;
  const HookOutcome outcome = RunHookProgram(program);
  const char* name = program.argv[0].c_str();
  const char* file = hook.facts.name.c_str();
  const char* area = hook.facts.area.c_str();
  // Output is logged before the verdict, including when the program could not start.
  LogOutput(outcome);
  // The first failure that holds decides the warning; only a started, timely run with exit code 0
  // returns without touching Errorlevel.
  if (!outcome.started) {
    ReportWarning(FormatText(kHookNotStarted, name, file, area, outcome.error.c_str()));
  } else if (outcome.timedOut) {
    ReportWarning(FormatText(kHookTimedOut, name, file, area, program.timeLimitSeconds));
  } else if (outcome.exitCode != 0) {
    ReportWarning(FormatText(kHookFailed, name, file, area, outcome.exitCode));
  } else {
    WriteLog(FormatText(kHookEnded, name, file, area, outcome.exitCode));
    return;
  }
  // OR keeps any errorlevel bits set elsewhere in the run.
  Errorlevel |= kErrorlevelHookFailed;
}

}  // namespace

// Bytes from 128 up are kept, so 8-bit text passes; tabs are dropped, not turned into blanks, and
// only ' ' is trimmed, after the stripping.
std::string WithoutControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) out += c;
  }
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// The program word is never substituted; `used` is shared by all arguments, so one placeholder
// anywhere stops the facts from being appended.
std::vector<std::string> HookArguments(std::string_view execValue, const ArrivalFacts& facts) {
  std::vector<std::string> words = SplitCommandPrefix(execValue);
  if (words.empty()) return words;
  bool used = false;
  std::vector<std::string> argv;
  argv.reserve(words.size() + 5);
  argv.push_back(words.front());
  for (std::size_t i = 1; i < words.size(); ++i) argv.push_back(Substituted(words[i], facts, &used));
  if (!used) {
    // The event is left out here; it reaches the program only through %EVENT% or ZORVIK_EVENT.
    for (const std::string* value :
         {&facts.path, &facts.area, &facts.name, &facts.size, &facts.description}) {
      argv.push_back(*value);
    }
  }
  return argv;
}

void NoteArrival(const TicRecord& tic, const std::string& areaTag, const std::string& filePath,
                 bool hatched) {
  // Cleared first, so an earlier TIC's note never carries over to a file whose area has no Exec.
  current.reset();
  if (!ProfileSelectSection("AREA " + areaTag)) return;
  std::optional<std::string> exec = ProfileGetValue("Exec");
  if (!exec || SplitCommandPrefix(*exec).empty()) return;
  PendingHook hook;
  hook.execValue = *exec;
  hook.facts.path = filePath;
  hook.facts.area = WithoutControlCharacters(areaTag);
  hook.facts.name = BaseName(filePath);
  // A size that cannot be read is reported as "0".
  hook.facts.size = std::to_string(FileSize(filePath).value_or(0));
  hook.facts.description = WithoutControlCharacters(tic.desc.value_or(""));
  hook.facts.event = hatched ? "hatch" : "arrival";
  current = std::move(hook);
}

// Without a note, or for a TIC that was not accepted, the hook is dropped.
void SettleArrival(bool acceptedTic) {
  if (current && acceptedTic) accepted.push_back(std::move(*current));
  current.reset();
}

void RunArrivalHooks(bool durable) {
  std::vector<PendingHook> hooks = std::move(accepted);
  // Emptied before the durable check, so a batch that is not durable forgets its hooks and a later
  // call never runs them.
  accepted.clear();
  if (!durable) return;
  for (const PendingHook& hook : hooks) RunHook(hook);
}

}  // namespace zorvik
