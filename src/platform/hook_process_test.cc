/*
 * Runs real programs through RunHookProgram and FindHookProgram: a shell script that checks the
 * working directory, the replaced environment and the output bound, and a path that does not
 * exist.
 */
#include "platform/hook_process.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace zorvik {
namespace {

TEST(HookProcessTest, OutputIsBoundedAndTheEnvironmentReplaced) {
  test::TempDir dir;
  HookProgram program;
  program.argv = {"sh", "-c", "pwd; echo \"$HOME|$ZORVIK_X\"; head -c 10000 /dev/zero; exit 5"};
  program.dir = dir.path();
  program.environment = {{"HOME", "/nowhere"}, {"ZORVIK_X", "a b;c"}};
  program.outputLimit = 100;
  const HookOutcome outcome = RunHookProgram(program);
  ASSERT_TRUE(outcome.started) << outcome.error;
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 5);
  const std::string head = dir.path() + "\n/nowhere|a b;c\n";
  ASSERT_EQ(outcome.output.size(), 100u);
  EXPECT_EQ(outcome.output.substr(0, head.size()), head);
  // The script writes head plus 10000 zero bytes; 100 of them are kept, so the rest of that total
  // is counted as left out.
  EXPECT_EQ(outcome.outputLeftOut, head.size() + 10000 - 100);
}

TEST(HookProcessTest, MissingProgramIsNotStarted) {
  HookProgram program;
  program.argv = {"/nonexistent/hook"};
  const HookOutcome outcome = RunHookProgram(program);
  EXPECT_FALSE(outcome.started);
  // A failed spawn gives started false, with the program's name and the system's reason in error.
  EXPECT_EQ(outcome.error, "cannot start '/nonexistent/hook': No such file or directory");
  EXPECT_FALSE(FindHookProgram("/nonexistent/hook", ""));
  EXPECT_FALSE(FindHookProgram("no-such-program-anywhere", ""));
  EXPECT_TRUE(FindHookProgram("sh", ""));
}

}  // namespace
}  // namespace zorvik
