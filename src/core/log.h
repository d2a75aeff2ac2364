// Reporting: the log file and the one fatal exit.
//
// WriteLog appends "[Mmm dd hh:mm:ss] text \n" to MainSettings.logFile (LF
// line ends, as every log reader and logrotate expect), keeping the file
// open for the run, and does nothing while no LOGFILE is known. A log that
// cannot be opened or written is said once on standard error and the run
// goes on without it: losing the log must not lose the run's work.
//
// The reporting convention of the program: an event worth keeping goes to
// both the log and standard output (LogAndPrint); console-only progress is
// printed with std::printf/std::fputs and not logged. Everything about
// something wrong goes to standard error and the log, also under -q, so that
// a cron run's mail, systemd's journal and the log all show it even when
// standard output is thrown away: ReportFatal (and exit 1), ReportError and
// ReportWarning (the run goes on), RefuseCommand (a command refusing its
// input, exit 1).
#ifndef ZORVIK_CORE_LOG_H_
#define ZORVIK_CORE_LOG_H_

#include <ctime>
#include <string>
#include <string_view>

namespace zorvik {

// Appends one line to the log. A log file that cannot be opened or written
// is reported once per process on standard error as "Warning: Cannot
// open/create Logfile !", followed by the path and the reason; the line is
// lost and the run goes on.
void WriteLog(std::string_view text);

// Before each line the log looks its file up by name, to notice a log that
// was moved or deleted (logrotate, a sysop) and write to a new file of that
// name. A loop that writes a line per item at full speed (the tick run) sets
// perBatch: the name is then looked up at the first line after
// LogCheckNameAtNextLine (called at the end of each batch) and at least once
// a second, not before every line. false goes back to the check per line.
void SetLogNameCheckPerBatch(bool perBatch);
void LogCheckNameAtNextLine();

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

// Something that went wrong, in the program's own words (text as it
// stands, without a prefix): printed to standard error with a line break
// when text has none, and logged, a log line per line of text (without its
// CR and LF). The run goes on; the caller decides what follows.
void ReportError(std::string_view text);

// A command refusing its input: ReportError(text), then kHelpPointer on
// standard error. The caller ends with exit code 1.
void ReportRefusal(std::string_view text);

// ReportRefusal(text), and the process ends with exit code 1 through the
// normal exit, so standard output is flushed. Nothing unsaved is written.
[[noreturn]] void RefuseCommand(std::string_view text);

// A command that cannot finish because the system failed it (a file that
// cannot be read or written), not because of its input: ReportError(text)
// and the process ends with exit code 1 through the normal exit.
[[noreturn]] void FailCommand(std::string_view text);

// The line that follows a refused command or option on standard error.
inline constexpr const char* kHelpPointer = "(zorvik --help lists the commands and options)\n";

// "<what> <path>: <the system's reason>" for the current errno, the form of
// the messages that name a file or directory.
std::string DescribeFileError(std::string_view what, std::string_view path);

}  // namespace zorvik

#endif  // ZORVIK_CORE_LOG_H_
