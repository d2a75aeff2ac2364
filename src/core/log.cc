#include "core/log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/address.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace zorvik {

namespace {

constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kCannotOpenLog = "Cannot open/create Logfile !";
constexpr const char* kUpperCaseOption = "LogTimeInUcase";

// Two digits of a clock field; the width stays fixed for any value in range.
std::string TwoDigits(int value, char pad) {
  if (value < 0 || value > 99)
    value = 0;
  std::string text(1, value >= 10 ? static_cast<char>('0' + value / 10) : pad);
  text += static_cast<char>('0' + value % 10);
  return text;
}

}  // namespace

std::string LogTimeStamp(const std::tm& localTime, bool upperCase) {
  int month = localTime.tm_mon;
  std::string stamp = (month >= 0 && month < 12) ? kMonthNames[month] : "???";
  stamp += ' ';
  stamp += TwoDigits(localTime.tm_mday, ' ');
  stamp += ' ';
  stamp += TwoDigits(localTime.tm_hour, '0');
  stamp += ':';
  stamp += TwoDigits(localTime.tm_min, '0');
  stamp += ':';
  stamp += TwoDigits(localTime.tm_sec, '0');
  return upperCase ? ToUpperAscii(stamp) : stamp;
}

namespace {

// Whether the log's name is looked up before every line (the default) or
// only now and then (LogNameCheckPerBatch).
bool checkNamePerLine = true;
bool checkNameDue = true;
std::chrono::steady_clock::time_point lastNameCheck;
constexpr std::chrono::seconds kNameCheckInterval{1};

// Whether the log's name is to be looked up again before this line: a
// sysop or logrotate may have moved or deleted the file, and the lines
// then go to a new file of that name.
bool NameCheckDue() {
  if (checkNamePerLine || checkNameDue) return true;
  return std::chrono::steady_clock::now() - lastNameCheck >= kNameCheckInterval;
}

// Appends the line; false with the reason in *err when the log cannot be
// opened or written (a log file that is not configured is no failure).
bool AppendLogLine(std::string_view text, std::string* err) {
  if (!MainSettings.logFile)
    return true;
  // Opened at the first line and kept open for the run.
  static AppendOnlyFile log;
  std::string openErr;
  const bool checked = !log.IsOpenFor(*MainSettings.logFile) || NameCheckDue();
  if (checked && !log.Open(*MainSettings.logFile, &openErr)) {
    *err = std::string(kCannotOpenLog) + " (" + *MainSettings.logFile + ": " +
           std::strerror(errno) + ")";
    return false;
  }
  bool upperCase = StrFindNoCase(MainSettings.misc, kUpperCaseOption).has_value();
  std::string line = "[";
  line += LogTimeStamp(LocalTime(Now()), upperCase);
  line += "] ";
  line.append(text);
  line += " \n";
  if (checked) {
    checkNameDue = false;
    if (!checkNamePerLine) lastNameCheck = std::chrono::steady_clock::now();
  }
  // One write of the whole line, so a reader of the log never sees half a
  // line.
  std::string writeErr;
  if (!log.Append(line, &writeErr)) {
    *err = std::string(kCannotOpenLog) + " (" + writeErr + ")";
    return false;
  }
  return true;
}

// Writes the line and says the first failure of the log on standard error:
// one line per process, however many lines are lost after it.
void LogOrSayOnce(std::string_view text) {
  static bool said = false;
  std::string err;
  if (AppendLogLine(text, &err) || said)
    return;
  said = true;
  std::fflush(stdout);
  std::fprintf(stderr, "Warning: %s; the run goes on without its log\n", err.c_str());
  std::fflush(stderr);
}

void PrintToStderr(std::string_view prefix, std::string_view message, std::string_view end) {
  std::fflush(stdout);
  std::string line(prefix);
  line.append(message);
  line.append(end);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Each line of text without its CR and LF and its trailing blanks (the log
// line brings its own), empty lines left out.
void LogEachLine(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos)
      end = text.size();
    std::size_t last = end;
    while (last > start && text[last - 1] == ' ')
      --last;
    if (last > start)
      LogOrSayOnce(text.substr(start, last - start));
    start = end + 1;
  }
}

}  // namespace

void SetLogNameCheckPerBatch(bool perBatch) {
  checkNamePerLine = !perBatch;
  checkNameDue = true;
}

void LogCheckNameAtNextLine() { checkNameDue = true; }

void WriteLog(std::string_view text) {
  LogOrSayOnce(text);
}

void LogAndPrint(std::string_view text) {
  WriteLog(text);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void ReportFatal(std::string_view message) {
  PrintToStderr("Error: ", message, " \n");
  LogOrSayOnce("Error: " + std::string(message));
  // exit, not _exit: standard output and open streams are flushed and closed.
  std::exit(1);
}

void ReportWarning(std::string_view message) {
  PrintToStderr("Warning: ", message, "\n");
  LogOrSayOnce("Warning: " + std::string(message));
}

void ReportError(std::string_view text) {
  const bool ended = !text.empty() && text.back() == '\n';
  PrintToStderr("", text, ended ? "" : "\n");
  LogEachLine(text);
}

std::string DescribeFileError(std::string_view what, std::string_view path) {
  const int savedErrno = errno;
  std::string text(what);
  text += ' ';
  text.append(path);
  text += ": ";
  text += std::strerror(savedErrno);
  return text;
}

void ReportRefusal(std::string_view text) {
  ReportError(text);
  std::fputs(kHelpPointer, stderr);
  std::fflush(stderr);
}

void RefuseCommand(std::string_view text) {
  ReportRefusal(text);
  std::exit(1);
}

void FailCommand(std::string_view text) {
  ReportError(text);
  std::exit(1);
}

}  // namespace zorvik
