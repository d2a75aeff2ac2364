// Exec of an area: a program of the sysop's runs for each file that arrives
// or is hatched, after the import is on disk. Whatever it does (succeeds,
// fails, hangs), the file stays imported and the log says what happened.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kArea[] =
    "[GROUP NODELIST]\n"
    "[AREA NODEDIFF]\n"
    "Group NODELIST\n"
    "Path areas/nodediff\n"
    "Uplinks 2:2476/7.0\n";

// Applies a nodelist difference to nodelist/NODELIST in the current
// directory: its first line must be the list's first line; then "An" adds
// the next n lines, "Cn" copies n lines of the old list, "Dn" skips n.
// It notes its arguments and environment in hooks/seen.
constexpr char kApplyDiff[] =
    "#!/bin/sh\n"
    "for arg in \"$@\"; do printf '%s\\n' \"$arg\"; done > hooks/seen\n"
    "printf 'env %s|%s|%s|%s|%s|%s\\n' \"$ZORVIK_FILE\" \"$ZORVIK_AREA\" \"$ZORVIK_NAME\" "
    "\"$ZORVIK_SIZE\" \"$ZORVIK_DESC\" \"$ZORVIK_EVENT\" >> hooks/seen\n"
    "awk 'NR == FNR { old[++n] = $0; next }\n"
    "     FNR == 1 { if ($0 != old[1]) { bad = 1; exit 3 } next }\n"
    "     adding > 0 { print; adding--; next }\n"
    "     /^A[0-9]+/ { adding = substr($0, 2) + 0; next }\n"
    "     /^C[0-9]+/ { c = substr($0, 2) + 0; while (c-- > 0) print old[++pos]; next }\n"
    "     /^D[0-9]+/ { pos += substr($0, 2) + 0; next }' \\\n"
    "  nodelist/NODELIST \"$1\" > nodelist/NODELIST.new || exit 3\n"
    "mv nodelist/NODELIST.new nodelist/NODELIST\n"
    "echo \"applied $(basename \"$1\")\"\n";

void WriteScript(const TickNode& node, const std::string& name, const std::string& text) {
  WriteFile(node.Sub("hooks/" + name), text);
  ASSERT_EQ(chmod(node.Sub("hooks/" + name).c_str(), 0755), 0);
}

std::string DiffTic(const std::string& desc) {
  return TicText({{"File", "NODEDIFF.A67"}, {"Area", "NODEDIFF"}, {"Desc", desc}});
}

TEST(AreaHooks, AppliesANodelistDifferenceAfterTheImport) {
  TickNode node;
  node.Configure("", std::string(kArea) + "Exec hooks/apply-diff %FILE% --area=%AREA%\n");
  MakeDirs(node.Sub("nodelist"));
  WriteFile(node.Sub("nodelist/NODELIST"),
            ";A Nodelist for day 060\n"
            "Zone,2,Europe\n"
            "Host,240,Old_net\n"
            ",1000,Old_node\n");
  WriteScript(node, "apply-diff", kApplyDiff);
  const std::string diff =
      ";A Nodelist for day 060\n"
      "D1\n"
      "A1\n"
      ";A Nodelist for day 067\n"
      "C1\n"
      "D1\n"
      "A1\n"
      "Host,240,New_net\n"
      "C1\n";
  // The description is the sender's: a control character and shell syntax
  // stay data.
  node.Receive("NODEDIFF.A67", diff, DiffTic("Nodediff \x1b[31mday 067; $(touch pwned)"));

  RunResult run = node.Run({"tick"});
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_EQ(ReadFile(node.Sub("nodelist/NODELIST")),
            ";A Nodelist for day 067\n"
            "Zone,2,Europe\n"
            "Host,240,New_net\n"
            ",1000,Old_node\n");
  const std::string file = node.Sub("areas/nodediff/NODEDIFF.A67");
  EXPECT_EQ(ReadFile(node.Sub("hooks/seen")),
            file + "\n--area=NODEDIFF\nenv " + file + "|NODEDIFF|NODEDIFF.A67|" +
                std::to_string(diff.size()) + "|Nodediff [31mday 067; $(touch pwned)|arrival\n");
  EXPECT_FALSE(FileExists(node.Sub("pwned")));
  EXPECT_TRUE(ListDir(node.Sub("in")).empty());
  EXPECT_THAT(node.Log(), HasSubstr("Exec output: applied NODEDIFF.A67 \n"));
  EXPECT_THAT(node.Log(), HasSubstr("Exec 'hooks/apply-diff' for 'NODEDIFF.A67' in area "
                                    "'NODEDIFF' ended with exit code 0 \n"));
}

// The values come in a fixed order when the arguments name no placeholder.
TEST(AreaHooks, HatchedFileRunsTheHookWithTheValuesInOrder) {
  TickNode node;
  node.Configure("", std::string(kArea) + "Exec hooks/note\n");
  WriteScript(node, "note",
              "#!/bin/sh\n"
              "pwd > hooks/seen\n"
              "for arg in \"$@\"; do printf '%s\\n' \"$arg\"; done >> hooks/seen\n"
              "echo \"$ZORVIK_EVENT\" >> hooks/seen\n");
  WriteFile(node.Sub("hatch/local.a67"), "A1\n");
  WriteFile(node.Sub("hatch/FILES.BBS"), "LOCAL.A67 Our own difference\r\n");

  RunResult run = node.Run({"hatchtick", "local.a67", "NODEDIFF"});
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_EQ(ReadFile(node.Sub("hooks/seen")),
            node.root() + "\n" + node.Sub("areas/nodediff/LOCAL.A67") +
                "\nNODEDIFF\nLOCAL.A67\n3\nOur own difference\nhatch\n");
}

TEST(AreaHooks, FailingHookIsReportedAndTheImportStands) {
  TickNode node;
  node.Configure("", std::string(kArea) + "Exec hooks/fail\n");
  WriteScript(node, "fail", "#!/bin/sh\necho 'NODELIST is locked' >&2\nexit 3\n");
  node.Receive("NODEDIFF.A67", "A1\n", DiffTic("Nodediff"));

  RunResult run = RunZorvik(node.root(), {"-q", "tick"}, {}, true);
  EXPECT_EQ(run.exitCode, 8 | 64);
  const std::string warning =
      "Warning: Exec 'hooks/fail' for 'NODEDIFF.A67' in area 'NODEDIFF' failed with exit code 3 "
      "(the file stays imported)";
  EXPECT_EQ(run.errors, warning + "\n");
  EXPECT_THAT(node.Log(), HasSubstr("Exec output: NODELIST is locked \n"));
  EXPECT_THAT(node.Log(), HasSubstr(warning + " \n"));
  EXPECT_TRUE(FileExists(node.Sub("areas/nodediff/NODEDIFF.A67")));
  EXPECT_THAT(ReadFile(node.Sub("areas/nodediff/FILES.BBS")), HasSubstr("NODEDIFF.A67"));
  EXPECT_TRUE(ListDir(node.Sub("in")).empty());

  // A program that is not there is reported the same way.
  node.Configure("", std::string(kArea) + "Exec hooks/missing\n");
  node.Receive("NODEDIFF.A68", "A1\n",
               TicText({{"File", "NODEDIFF.A68"}, {"Area", "NODEDIFF"}, {"Desc", "next"}}));
  run = RunZorvik(node.root(), {"-q", "tick"}, {}, true);
  EXPECT_EQ(run.exitCode, 8 | 64);
  EXPECT_THAT(run.errors, HasSubstr("Warning: Exec 'hooks/missing' for 'NODEDIFF.A68' in area "
                                    "'NODEDIFF' could not run: cannot start 'hooks/missing': No "
                                    "such file or directory (the file stays imported)\n"));
  EXPECT_TRUE(FileExists(node.Sub("areas/nodediff/NODEDIFF.A68")));
}

TEST(AreaHooks, HangingHookIsStoppedAtItsTimeLimit) {
  TickNode node;
  node.Configure("ExecTimeLimit 1\n", std::string(kArea) + "Exec hooks/hang\n");
  // The hook and a child of its own both hang; both must go.
  WriteScript(node, "hang",
              "#!/bin/sh\n"
              "sleep 600 &\n"
              "echo $! > hooks/child\n"
              "echo waiting\n"
              "sleep 600\n");
  node.Receive("NODEDIFF.A67", "A1\n", DiffTic("Nodediff"));

  const auto start = std::chrono::steady_clock::now();
  RunResult run = RunZorvik(node.root(), {"-q", "tick"}, {}, true);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_LT(seconds.count(), 60);
  EXPECT_EQ(run.exitCode, 8 | 64);
  EXPECT_THAT(run.errors, HasSubstr("Warning: Exec 'hooks/hang' for 'NODEDIFF.A67' in area "
                                    "'NODEDIFF' did not end within ExecTimeLimit 1 seconds: its "
                                    "processes were stopped (the file stays imported)\n"));
  EXPECT_THAT(node.Log(), HasSubstr("Exec output: waiting \n"));
  const long child = std::stol(ReadFile(node.Sub("hooks/child")));
  // Gone, or at most a zombie until its new parent reaps it.
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    const std::string stat = ReadFile("/proc/" + std::to_string(child) + "/stat");
    gone = stat.empty() || stat.find(") Z ") != std::string::npos;
    if (!gone) usleep(100000);
  }
  EXPECT_TRUE(gone) << child;
  EXPECT_TRUE(FileExists(node.Sub("areas/nodediff/NODEDIFF.A67")));
  EXPECT_TRUE(ListDir(node.Sub("in")).empty());
}

// A run killed while the hook runs (here by the hook itself) leaves the
// received file in the inbound: the next run finishes the TIC and runs the
// hook again, so it is never left out.
TEST(AreaHooks, RunKilledDuringTheHookRunsItAgain) {
  TickNode node;
  node.Configure("", std::string(kArea) + "Exec hooks/once\n");
  WriteScript(node, "once",
              "#!/bin/sh\n"
              "echo \"$ZORVIK_NAME\" >> hooks/runs\n"
              "if [ ! -e hooks/killed ]; then touch hooks/killed; kill -9 $PPID; fi\n");
  node.Receive("NODEDIFF.A67", "A1\n", DiffTic("Nodediff"));

  RunResult run = node.Run({"tick"});
  EXPECT_EQ(run.exitCode, 128 + 9) << run.output;
  EXPECT_TRUE(FileExists(node.Sub("in/NODEDIFF.A67")));
  run = node.Run({"tick"});
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_EQ(ReadFile(node.Sub("hooks/runs")), "NODEDIFF.A67\nNODEDIFF.A67\n");
  EXPECT_EQ(ReadFile(node.Sub("areas/nodediff/NODEDIFF.A67")), "A1\n");
  EXPECT_EQ(ListDir(node.Sub("in")), std::vector<std::string>{});
}

// A file that does not come into the area (a duplicate set aside) runs no
// hook.
TEST(AreaHooks, NoHookForAFileThatWasNotImported) {
  TickNode node;
  node.Configure("", std::string(kArea) + "Exec hooks/note\n");
  WriteScript(node, "note", "#!/bin/sh\necho ran >> hooks/seen\n");
  WriteFile(node.Sub("areas/nodediff/NODEDIFF.A67"), "already here");
  node.Receive("NODEDIFF.A67", "A1\n", DiffTic("Nodediff"));

  RunResult run = node.Run({"tick"});
  EXPECT_THAT(run.output, HasSubstr("Duplicate file 'NODEDIFF.A67'"));
  EXPECT_FALSE(FileExists(node.Sub("hooks/seen")));
  EXPECT_THAT(node.Log(), Not(HasSubstr("Exec")));
}

}  // namespace
}  // namespace zorvik::test
