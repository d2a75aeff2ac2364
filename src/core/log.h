// Reporting: the log file and the one fatal exit.
//
// WriteLog appends "[Mmm dd hh:mm:ss] text \r\n" to MainSettings.logFile,
// opening and closing the file for every line, and does nothing while no
// LOGFILE is known. ReportFatal prints "Error: %s \n" and ends the process
// with exit code 1; it never writes to the log.
//
// The reporting convention of the program: an event worth keeping goes to
// both the log and standard output (LogAndPrint); console-only messages are
// printed with std::printf/std::fputs and not logged.
#ifndef ZORVIK_CORE_LOG_H_
#define ZORVIK_CORE_LOG_H_

#include <ctime>
#include <string>
#include <string_view>

namespace zorvik {

// Appends one line to the log. A log file that cannot be opened ends the run
// with "Cannot open/create Logfile !".
void WriteLog(std::string_view text);

// WriteLog(text), then prints text and a line break to standard output.
void LogAndPrint(std::string_view text);

// The 15-character time stamp of a log line for the given local time,
// upper-cased when upperCase is set ("Mar  7 09:05:02").
std::string LogTimeStamp(const std::tm& localTime, bool upperCase);

// Prints "Error: %s \n" and exits with code 1 through the normal exit.
[[noreturn]] void ReportFatal(std::string_view message);

}  // namespace zorvik

#endif  // ZORVIK_CORE_LOG_H_
