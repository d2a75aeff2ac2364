/*
 * Tests for running programs without a shell. They cover splitting a command prefix and protecting
 * file names that start with a dash. Real runs check the working directory, the standard streams,
 * exit codes and programs that fail to start. A replaced hook records the argument vector, and the
 * limited run must stop unpackers that go beyond their limits. Each real run gets a fresh TempDir,
 * so ListDir shows exactly what the program created there.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include "platform/hooks.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::ListDir;
using test::ReadFile;
using test::TempDir;

TEST(CommandPrefixTest, SplitsAtBlanksAndTabs) {
  // Runs of blanks and tabs, and a trailing blank, yield no empty words, and a prefix of blanks
  // alone yields no words at all.
  EXPECT_EQ(SplitCommandPrefix("unzip -o -j  -C\t-qq "),
            (std::vector<std::string>{"unzip", "-o", "-j", "-C", "-qq"}));
  EXPECT_TRUE(SplitCommandPrefix(" \t ").empty());
  // Only a relative name that begins with '-' gets "./"; an absolute path begins with '/' and so
  // cannot be read as an option.
  EXPECT_EQ(FileArgument("-x.zic"), "./-x.zic");
  EXPECT_EQ(FileArgument("/in/-x.zic"), "/in/-x.zic");
  EXPECT_EQ(FileArgument("FILE_ID.DIZ"), "FILE_ID.DIZ");
}

TEST(RunProgramTest, HostileFileNameIsOneArgumentAndNothingElseRuns) {
  TempDir dir;
  // Any shell that saw this text would split it into words or create "pwned" files. The directory
  // must end up holding this one exact name.
  const std::string hostile = "a b 'q' \"d\"; touch pwned $(touch pwned2) `touch pwned3`";
  ProgramResult result = RunCommand("touch", {hostile}, dir.path());
  ASSERT_TRUE(result.started) << result.error;
  EXPECT_EQ(result.exitCode, 0);
  // A single entry, named exactly as given, shows that none of the embedded touch commands ran.
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{hostile});
}

TEST(RunProgramTest, DashNameCannotBeTakenForAnOption) {
  TempDir dir;
  // "touch -x.zic" would fail on an unknown option; the "./" form creates it.
  ProgramResult result = RunCommand("touch", {"-x.zic"}, dir.path());
  ASSERT_TRUE(result.started) << result.error;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"-x.zic"});
}

TEST(RunProgramTest, RunsInDirectoryWithOutputOnDevNullAndReportsExitCode) {
  TempDir dir;
  // The script records its working directory, where fds 0 to 2 point, and its argument count. The
  // "sh" after the script becomes $0, so $# is 1 only if "one arg" stayed a single argument. The
  // two echoes test the null output, and exit 3 must come back as exitCode.
  ProgramResult result = RunProgram(
      {"sh", "-c", "pwd > where; readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 | cat > fds; echo $# > argc; "
                   "echo noise; echo noise >&2; exit 3",
       "sh", "one arg"},
      dir.path());
  ASSERT_TRUE(result.started) << result.error;
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(ReadFile(dir.Sub("where")), dir.path() + "\n");
  // All three standard streams resolve to /dev/null, so the "noise" lines were written nowhere.
  EXPECT_EQ(ReadFile(dir.Sub("fds")), "/dev/null\n/dev/null\n/dev/null\n");
  EXPECT_EQ(ReadFile(dir.Sub("argc")), "1\n");

  result = RunProgram({"sh", "-c", "kill -9 $$"}, dir.path());
  EXPECT_TRUE(result.started);
  // A program ended by a signal reports 128 plus its number: 128 + 9 = 137 for SIGKILL.
  EXPECT_EQ(result.exitCode, 128 + 9);
}

TEST(RunProgramTest, ReportsProgramsThatCannotStart) {
  TempDir dir;
  ProgramResult result = RunCommand("no-such-archiver-zv -x", {"a.zip"}, dir.path());
  EXPECT_FALSE(result.started);
  // The error text names the program that could not be found on PATH.
  EXPECT_NE(result.error.find("no-such-archiver-zv"), std::string::npos) << result.error;

  // A directory that cannot be entered counts as not started, even for a program that exists.
  result = RunCommand("true", {}, dir.Sub("missing"));
  EXPECT_FALSE(result.started);

  // A prefix of only blanks gives an empty argv, which cannot start and must still carry an error
  // text.
  result = RunCommand("  ", {"a.zip"}, dir.path());
  EXPECT_FALSE(result.started);
  EXPECT_FALSE(result.error.empty());
}

TEST(RunProgramTest, HookSeesTheArgumentVector) {
  // The lambda captures nothing, so what it sees is kept in statics.
  static std::vector<std::string> seen;
  static std::string seenDir;
  ScopedHooks hooks;
  hooks->runProgram = [](const std::vector<std::string>& argv, const std::string& dir) {
    seen = argv;
    seenDir = dir;
    return ProgramResult{true, 0, ""};
  };
  // The absolute "/in/-a.zip" passes unchanged and "-b" becomes "./-b". "*.*" reaches the program
  // literally, because no shell expands it.
  ProgramResult result = RunCommand("unzip -o -j", {"/in/-a.zip", "-b", "*.*"}, "/tmp");
  EXPECT_TRUE(result.started);
  EXPECT_EQ(seen, (std::vector<std::string>{"unzip", "-o", "-j", "/in/-a.zip", "./-b", "*.*"}));
  EXPECT_EQ(seenDir, "/tmp");
}

// An unpacker that writes too much, or too many files, is stopped long
// before it is done; one within its limits runs to its end.
TEST(RunProgramTest, LimitedRunStopsAnUnpackerBeyondItsLimits) {
  const struct {
    const char* label;
    const char* script;
    bool stopped;
  } cases[] = {
      {"one big file", "head -c 50000000 /dev/zero > big; sleep 20", true},
      {"many files", "i=0; while [ $i -lt 5000 ]; do : > f$i; i=$((i+1)); done; sleep 20", true},
      {"within limits", "head -c 1000 /dev/zero > small; : > other", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The limits are 100 entries and 1 << 20 = 1048576 bytes. The first script writes 50000000
    // bytes and the second 5000 files, far beyond both; the third writes 1000 bytes in two files.
    // The sleep 20 lets a case finish quickly only if the watch kills it.
    const UnpackLimits limits{100, 1 << 20};
    const ProgramResult result = RunProgramLimited({"sh", "-c", c.script}, dir.path(), limits);
    ASSERT_TRUE(result.started) << c.label << ": " << result.error;
    // Only the third case may run to its end, and it must then exit with 0.
    EXPECT_EQ(result.stopped, c.stopped) << c.label;
    if (!c.stopped) {
      EXPECT_EQ(result.exitCode, 0) << c.label;
    }
  }
}

}  // namespace
}  // namespace zorvik
