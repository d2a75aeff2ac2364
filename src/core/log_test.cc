/*
 * Tests the log module against a temporary directory: the fixed-width time stamp, lines appended
 * to the configured log file, the name check that finds a removed log, the single warning for a
 * log that cannot be opened, and how errors, refusals, fatal errors and warnings split between
 * standard error and the log. WriteLogTest resets settings and run state and pins the clock
 * through hooks, so Stamp() gives the very stamp WriteLog writes. TearDown restores the per-line
 * name check, a flag that lives in the log module and would otherwise carry into the next test.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "child_process.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/hooks.h"
#include "test_util.h"

namespace zorvik {
namespace {

// tm_mon counts from zero, so month 3 becomes tm_mon 2, which LogTimeStamp prints as "Mar"; fields
// not set stay zero.
std::tm Date(int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}

// The day is padded with a blank and the clock fields with zeros, so every stamp is 15 characters:
// day 7 gives " 7" and minute 5 gives "05". A second of 60 lies inside TwoDigits' range of 0 to 99
// and is printed as it stands.
TEST(LogTimeStampTest, FixedWidthForm) {
  struct Case {
    std::tm time;
    bool upperCase;
    const char* expected;
  } cases[] = {
      {Date(3, 7, 9, 5, 2), false, "Mar  7 09:05:02"},
      {Date(3, 7, 9, 5, 2), true, "MAR  7 09:05:02"},
      {Date(1, 2, 0, 0, 0), false, "Jan  2 00:00:00"},
      {Date(12, 12, 23, 59, 59), false, "Dec 12 23:59:59"},
      {Date(9, 30, 13, 7, 60), true, "SEP 30 13:07:60"},  // leap second
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogTimeStamp(c.time, c.upperCase), c.expected) << c.expected;
  }
}

class WriteLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetRunState();
    hooks_->now = [] { return std::time_t{1700000000}; };
  }
  void TearDown() override {
    SetLogNameCheckPerBatch(false);
    ResetSettings();
  }

  // "[stamp] text \n", appended piece by piece: "[" + stamp + "..." trips
  // GCC 12's -Wrestrict false positive in an optimised build.
  static std::string Line(const std::string& stamp, const std::string& text) {
    std::string line(1, '[');
    line += stamp;
    line += "] ";
    line += text;
    line += " \n";
    return line;
  }

  std::string Stamp(bool upperCase) {
    return LogTimeStamp(LocalTime(std::time_t{1700000000}), upperCase);
  }

  test::TempDir dir_;
  ScopedHooks hooks_;
};

// The old CR LF line stays untouched; each new line ends in a blank and a bare LF.
TEST_F(WriteLogTest, AppendsLfLinesWithTrailingBlank) {
  const std::string path = dir_.Sub("zorvik.log");
  test::WriteFile(path, "old line\r\n");
  MainSettings.logFile = path;
  WriteLog("first");
  WriteLog("2:240/1 sent NEWS.ZIP");
  EXPECT_EQ(test::ReadFile(path), "old line\r\n[" + Stamp(false) + "] first \n[" + Stamp(false) +
                                      "] 2:240/1 sent NEWS.ZIP \n");
}

TEST_F(WriteLogTest, UpperCaseStampWhenMiscContainsTheWord) {
  const std::string path = dir_.Sub("zorvik.log");
  MainSettings.logFile = path;
  // The option is searched for anywhere in misc, ignoring case, so "NoLogTimeInUcase" contains it
  // too and also upper-cases the stamp. The file is removed before each write, so each read holds
  // one line.
  for (const char* misc : {"LogTimeInUcase", "x logtimeinucase", "NoLogTimeInUcase"}) {
    MainSettings.misc = misc;
    std::remove(path.c_str());
    WriteLog("x");
    EXPECT_EQ(test::ReadFile(path), Line(Stamp(true), "x")) << misc;
  }
}

// A log deleted (or rotated away) in the middle of a tick run's batch gets
// the batch's later lines in a new file once the batch ends; outside such a
// run the very next line goes to the new file.
TEST_F(WriteLogTest, RemovedLogIsNoticedAtTheBatchEndDuringARunAndAtOnceOtherwise) {
  const std::string path = dir_.Sub("zorvik.log");
  MainSettings.logFile = path;
  // With per-batch checks the open file is not looked up again by name until
  // LogCheckNameAtNextLine. The write after that call reopens by name and creates a new file
  // holding only its line.
  SetLogNameCheckPerBatch(true);
  WriteLog("first");
  std::remove(path.c_str());
  LogCheckNameAtNextLine();
  WriteLog("after the batch");
  EXPECT_EQ(test::ReadFile(path), Line(Stamp(false), "after the batch"));
  // Back to the check per line: the very next write notices the removal.
  SetLogNameCheckPerBatch(false);
  std::remove(path.c_str());
  WriteLog("next");
  EXPECT_EQ(test::ReadFile(path), Line(Stamp(false), "next"));
}

// With no logFile set nothing is created, and LogAndPrint still prints to standard output.
TEST_F(WriteLogTest, NothingWithoutLogFile) {
  WriteLog("nowhere");
  LogAndPrint("still printed");
  EXPECT_EQ(test::ListDir(dir_.path()).size(), 0u);
}

// Both writes fail, yet only one warning appears, because the log module reports a failure once
// per process; the later ReportWarning still reaches standard error.
TEST_F(WriteLogTest, UnopenableLogFileIsSaidOnceAndTheRunGoesOn) {
  MainSettings.logFile = dir_.Sub("no/such/dir/zorvik.log");
  // The death test sees standard error only; the process must end by itself.
  EXPECT_EXIT(
      {
        WriteLog("x");
        ReportWarning("a warning still reaches standard error");
        WriteLog("y");
        std::exit(3);
      },
      ::testing::ExitedWithCode(3),
      "^Warning: Cannot open/create Logfile ! \\(" + dir_.path() +
          "/no/such/dir/zorvik.log: No such file or directory\\); the run goes on without its "
          "log\nWarning: a warning still reaches standard error\n$");
}

// Standard error gets the text exactly as given. The log gets one line per line of text: the empty
// line is left out and the trailing blank of "TIKC " is trimmed. kHelpPointer goes to standard
// error only.
TEST_F(WriteLogTest, ErrorsAndRefusalsKeepTheirTextOnStandardErrorAndAreLoggedLineByLine) {
  const std::string path = dir_.Sub("zorvik.log");
  MainSettings.logFile = path;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  ReportError("Error: File 'A.ZIP' not found !\nArea: 'FILES'\n\nCheck FILES.BBS !\n");
  ReportRefusal("Command Error : TIKC \n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error: File 'A.ZIP' not found !\nArea: 'FILES'\n\nCheck FILES.BBS !\n"
            "Command Error : TIKC \n(zorvik --help lists the commands and options)\n");
  EXPECT_EQ(test::ReadFile(path), Line(Stamp(false), "Error: File 'A.ZIP' not found !") +
                                      Line(Stamp(false), "Area: 'FILES'") +
                                      Line(Stamp(false), "Check FILES.BBS !") +
                                      Line(Stamp(false), "Command Error : TIKC"));
}

TEST_F(WriteLogTest, FatalErrorsAndWarningsGoToStandardErrorAndTheLog) {
  const std::string path = dir_.Sub("zorvik.log");
  MainSettings.logFile = path;
  // ReportFatal runs in a child process that exits with code 1; the log line it wrote before
  // exiting is read back from the file.
  EXPECT_EXIT(ReportFatal("Unable to locate current directory !"), ::testing::ExitedWithCode(1),
              "^Error: Unable to locate current directory ! \n$");
  EXPECT_EQ(test::ReadFile(path),
            Line(Stamp(false), "Error: Unable to locate current directory !"));

  // The file is removed so that the warning's line is the only one in it; the per-line name check
  // creates the file anew.
  std::remove(path.c_str());
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  ReportWarning("Inbound directory /in does not exist");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: Inbound directory /in does not exist\n");
  EXPECT_EQ(test::ReadFile(path),
            Line(Stamp(false), "Warning: Inbound directory /in does not exist"));
}

TEST(ReportFatalTest, WithoutLogOnlyStandardError) {
  EXPECT_EXIT(ReportFatal("Unable to locate current directory !"), ::testing::ExitedWithCode(1),
              "^Error: Unable to locate current directory ! \n$");
}

// In each expectation the low 32 bits move up one hex digit and the lowest digit ends as zero:
// 0x12345678 becomes 0x23456780.
TEST(RunSerialTest, SeedRotatesAndClearsLowBits) {
  EXPECT_EQ(SeedRunSerial(0x12345678), 0x23456780u);
  EXPECT_EQ(SeedRunSerial(0xF0000001), 0x00000010u);     // the top bits rotate in, then clear
  EXPECT_EQ(SeedRunSerial(0x1FFFFFFFFLL), 0xFFFFFFF0u);  // only the low 32 bits count
}

}  // namespace
}  // namespace zorvik
