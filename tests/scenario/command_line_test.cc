// The options before the command words: help and version without the lock,
// the configuration named by -c or ZORVIK_CONFIG with its relative paths
// taken from its own directory, and -q for cron.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kArea[] =
    "[AREA FILES]\n"
    "Group          FILES\n"
    "Path           areas/files\n"
    "Uplinks        2:2476/7.0\n";

std::string Tic(const std::string& file) {
  return TicText({{"File", file}, {"Area", "FILES"}, {"Desc", "Some news"}});
}

TEST(CommandLine, HelpAndVersionNeedNoLockEverythingElseStopsWithoutOne) {
  TempDir dir;
  // A lock file that cannot be made: a run that tries to take the lock stops.
  const std::string lock = dir.Sub("no/such/dir/ZORVIK.SEM");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string output;  // start of standard output
    std::string errors;  // part of standard error
  } cases[] = {
      {{"--version"}, 0, "zorvik 1.0.0 (Zorvik/2 1.07 beta.2k)\n", ""},
      {{"-V", "tick"}, 0, "zorvik 1.0.0 (Zorvik/2 1.07 beta.2k)\n", ""},
      {{"-v"}, 0, "zorvik 1.0.0 (Zorvik/2 1.07 beta.2k)\n", ""},
      {{"--help"}, 0, "Zorvik/2 Command Argument(s) \n", ""},
      {{"-h"}, 0, "Zorvik/2 Command Argument(s) \n", ""},
      {{"-q"}, 1, "", "Zorvik/2 Command Argument(s) \n"},  // no command: usage, an error
      {{"-x", "tick"},
       1,
       "",
       "Unknown option : -x\n(zorvik --help lists the commands and options)\n"},
      {{"-c"}, 1, "", "Option -c needs the name of the configuration file"},
      {{"bogus"}, 1, "Zorvik/2 1.07", "Command Error : BOGUS \n"},  // needs no lock either
      {{"-q", "ann", "x"},
       1,
       "",
       "Error: Cannot create the lock file " + lock + ": No such file or directory \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult run = RunZorvik(dir.path(), c.args, {{"ZORVIK_LOCK", lock}}, true);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_THAT(run.output, StartsWith(c.output));
    if (c.errors.empty()) {
      EXPECT_EQ(run.errors, "");
    } else {
      EXPECT_THAT(run.errors, HasSubstr(c.errors));
    }
  }
}

TEST(CommandLine, NamedConfigurationTakesRelativePathsFromItsDirectory) {
  struct Case {
    const char* name;
    bool byEnvironment;
  } cases[] = {{"-c", false}, {"ZORVIK_CONFIG", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TickNode node;
    node.Configure("", kArea);
    // Another name than ZORVIK.CFG, in the node directory.
    ASSERT_EQ(std::rename(node.Sub("ZORVIK.CFG").c_str(), node.Sub("node.cfg").c_str()), 0);
    node.Receive("news.zip", "news", Tic("NEWS.ZIP"));
    TempDir elsewhere;
    const std::string relative = "../" + BaseName(node.root()) + "/node.cfg";
    RunResult run = c.byEnvironment
                        ? RunZorvik(elsewhere.path(), {"tick"}, {{"ZORVIK_CONFIG", relative}})
                        : RunZorvik(elsewhere.path(), {"-c", node.Sub("node.cfg"), "tick"});
    EXPECT_EQ(run.exitCode, 8) << run.output;
    EXPECT_EQ(ReadFile(node.Sub("areas/files/NEWS.ZIP")), "news");
    EXPECT_THAT(node.Log(), HasSubstr("Exit with errorlevel 8"));
    EXPECT_EQ(ListDir(elsewhere.path()), std::vector<std::string>{".zorvik.lock"});
  }
}

TEST(CommandLine, FileNamesOnTheCommandLineStayInTheTypedDirectory) {
  TickNode node;
  node.Configure("", std::string(kArea) + "[MAXCTL]\nMAX_UPLOAD u\nMAX_DEFAULT_ACCESS Normal\n");
  TempDir elsewhere;
  RunResult run =
      RunZorvik(elsewhere.path(), {"-q", "-c", node.Sub("ZORVIK.CFG"), "max", "out.ctl", "-q"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(ReadFile(elsewhere.Sub("out.ctl")), HasSubstr("FILES"));
  EXPECT_FALSE(FileExists(node.Sub("out.ctl")));
}

TEST(CommandLine, WithoutANamedConfigurationTheSystemOneIsRead) {
  // No -c, no ZORVIK_CONFIG and no ZORVIK.CFG here: the run looks in /etc.
  TempDir dir;
  RunResult run = RunZorvik(dir.path(), {"-q", "tick"}, {{"ZORVIK_CONFIG", ""}}, true);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.errors, HasSubstr("/etc/ftn/zorvik/ZORVIK.CFG"));
  // One beside the sysop comes first, in any letter case.
  TickNode node;
  node.Configure("", kArea);
  ASSERT_EQ(std::rename(node.Sub("ZORVIK.CFG").c_str(), node.Sub("zorvik.cfg").c_str()), 0);
  run = RunZorvik(node.root(), {"-q", "tick"}, {{"ZORVIK_CONFIG", ""}}, true);
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
}

TEST(CommandLine, QuietCronRunPrintsNothingButWarnings) {
  TickNode node;
  node.Configure("", std::string(kArea) + "[GROUP FILES]\n");
  RunResult run = RunZorvik(node.root(), {"-q", "tick"}, {}, true);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "");
  // What the run did is in the log.
  EXPECT_THAT(node.Log(), HasSubstr("Tick summary: 0 received (0 bytes)"));
  EXPECT_THAT(node.Log(), HasSubstr("Exit with errorlevel 0"));

  // A received file: the progress lines stay away too.
  node.Receive("news.zip", "news", Tic("NEWS.ZIP"));
  run = RunZorvik(node.root(), {"-q", "tick", "scan"}, {}, true);
  EXPECT_EQ(run.exitCode, 8);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "");

  // A hatch with its tick run, as a script starts it: the same.
  WriteFile(node.Sub("hatch/local.zip"), "local");
  WriteFile(node.Sub("hatch/FILES.BBS"), "LOCAL.ZIP A local file\r\n");
  run = RunZorvik(node.root(), {"-q", "hatchtick", "local.zip", "FILES"}, {}, true);
  EXPECT_EQ(run.exitCode, 8);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "");

  // A wrong INBOUND is worth a line on standard error, once per run.
  ASSERT_EQ(std::rename(node.Sub("in").c_str(), node.Sub("gone").c_str()), 0);
  run = RunZorvik(node.root(), {"-q", "tick"}, {}, true);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "Warning: Inbound directory in does not exist\n");
  EXPECT_THAT(node.Log(), HasSubstr("Warning: Inbound directory in does not exist"));
}

}  // namespace
}  // namespace zorvik::test
