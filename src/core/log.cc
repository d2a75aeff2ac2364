#include "core/log.h"

#include <cstdio>
#include <cstdlib>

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

void WriteLog(std::string_view text) {
  if (!MainSettings.logFile)
    return;
  UniqueFile file = OpenFile(*MainSettings.logFile, "ab");
  if (!file)
    ReportFatal(kCannotOpenLog);
  bool upperCase = StrFindNoCase(MainSettings.misc, kUpperCaseOption).has_value();
  std::string line = "[";
  line += LogTimeStamp(LocalTime(Now()), upperCase);
  line += "] ";
  line.append(text);
  line += " \r\n";
  // One fwrite of the whole line: stdio hands it to the kernel in one write
  // at close, so a reader of the log never sees half a line. Write errors
  // are not acted on: losing a log line must not stop the run.
  std::fwrite(line.data(), 1, line.size(), file.get());
  (void)CloseChecked(file);
}

void LogAndPrint(std::string_view text) {
  WriteLog(text);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void ReportFatal(std::string_view message) {
  std::fputs("Error: ", stdout);
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fputs(" \n", stdout);
  // exit, not _exit: standard output and open streams are flushed and closed.
  std::exit(1);
}

}  // namespace zorvik
