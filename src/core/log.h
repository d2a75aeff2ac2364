// Reporting: the log file and the one fatal exit.
//
// WriteLog appends "[Mmm dd hh:mm:ss] text \r\n" to MainSettings.logFile,
// opening and closing the file for every line, and does nothing while no
// LOGFILE is known. ReportFatal prints "Error: %s \n" to standard error,
// writes the same text to the log when there is one, and ends the process
// with exit code 1.
//
// The reporting convention of the program: an event worth keeping goes to
// both the log and standard output (LogAndPrint); console-only messages are
// printed with std::printf/std::fputs and not logged. Messages for the
// person at the console about something wrong (ReportFatal, ReportWarning)
// go to standard error and the log, so that a cron run's mail shows them
// even when its standard output is thrown away.
#ifndef ZORVIK_CORE_LOG_H_
#define ZORVIK_CORE_LOG_H_

#include <ctime>
#include <string>
#include <string_view>

namespace zorvik {

// Appends one line to the log. A log file that cannot be opened ends the run
// with "Cannot open/create Logfile !", followed by the path and the reason.
void WriteLog(std::string_view text);

// WriteLog(text), then prints text and a line break to standard output.
void LogAndPrint(std::string_view text);

// The 15-character time stamp of a log line for the given local time,
// upper-cased when upperCase is set ("Mar  7 09:05:02").
std::string LogTimeStamp(const std::tm& localTime, bool upperCase);

// Prints "Error: %s \n" to standard error, logs "Error: %s" when the log
// can be written, and exits with code 1 through the normal exit (standard
// output is flushed first, so the two streams keep their order on a
// terminal).
[[noreturn]] void ReportFatal(std::string_view message);

// Prints "Warning: %s\n" to standard error and logs "Warning: %s". The run
// goes on; a log that cannot be written is not fatal here.
void ReportWarning(std::string_view message);

// A command refusing its input: prints text to standard output exactly as
// it stands (the caller gives any line end) and ends the process with exit
// code 1 through the normal exit, so standard output is flushed. Nothing
// unsaved is written and nothing is logged.
[[noreturn]] void RefuseCommand(std::string_view text);

// "<what> <path>: <the system's reason>" for the current errno, the form of
// the messages that name a file or directory.
std::string DescribeFileError(std::string_view what, std::string_view path);

}  // namespace zorvik

#endif  // ZORVIK_CORE_LOG_H_
