// ZORVIK.CFG as the running program sees it: every fatal [MAIN] fault ends
// the run with its message and exit code 1 and leaves the file alone; a
// directory written with a trailing "/" is cleaned once and saved; a run
// killed while it saves never leaves a broken configuration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;


// Every [MAIN] key that a run needs. Removing any of the first seven is fatal according to the
// cases below.
const KeyValues kMain = {
    {"HoldDir", "hold"},     {"DupeDir", "dupe"},         {"SYSOP", "John Doe"},
    {"RAIDALIAS", "Zorvik"}, {"DEFAULTORIGIN", "A node"}, {"DEFAULTSUBJECT", "New files"},
    {"ADDRESS", "2:240/1"},  {"INBOUND", "in"},           {"NETMAIL", "netmail"},
    {"MailerBase", "out"},   {"Passthru", "pass"},        {"NewAreas", "new"},
    {"TempDir", "temp"},
};

// A configuration of kMain with keys replaced ("-" removes one) or added.
std::string ConfigWith(const KeyValues& changes, const std::string& sections = "") {
  return "; test node\r\n[MAIN]\r\n" + ConfigLines(kMain, changes, "=") + sections;
}

// Builds a space-led list: Words("in", 3) is " in1 in2 in3". Eleven inbounds go one past the limit
// of ten that the message names.
std::string Words(const std::string& prefix, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i)
    text += " " + prefix + std::to_string(i);
  return text;
}

TEST(Configuration, EveryFatalFaultStopsTheRunAndLeavesTheFile) {
  // 127 pairs of outbound path and zone, enough to reach the "Too many Domains" fault.
  std::string domains127;
  for (int i = 1; i <= 127; ++i)
    domains127 += " /out/d" + std::to_string(i) + " 2";
  const std::pair<KeyValues, std::string> cases[] = {
      {{{"HoldDir", "-"}}, "HoldDir entry missing in CFG !"},
      {{{"DupeDir", "-"}}, "DupeDir entry in CFG missing!"},
      {{{"SYSOP", "-"}}, "Missing SysOp-Name in ZORVIK.CFG !"},
      {{{"RAIDALIAS", "-"}}, "Missing Raid-Alias Name(s) in ZORVIK.CFG !"},
      {{{"DEFAULTORIGIN", "-"}}, "Missing default Origin-Line in ZORVIK.CFG !"},
      {{{"DEFAULTSUBJECT", "-"}}, "Missing default Announce-Subject in ZORVIK.CFG !"},
      {{{"ADDRESS", "-"}}, "Missing Main-Address in ZORVIK.CFG !"},
      {{{"ADDRESS", "fido"}}, "Illegal MainAka in CFG !"},
      {{{"AKA", Words("1:1/", 32)}}, "Too many AKA's defined in CFG"},
      {{{"INBOUND", "-"}}, "Inbound(s) in CFG illegal or missing !"},
      {{{"INBOUND", Words("in", 11)}}, "Too many Inbound-Directories in CFG (>10) !"},
      {{{"NETMAIL", "-"}}, "NETMAIL-folders(s) in CFG illegal or missing !"},
      {{{"NETMAIL", Words("nm", 21)}}, "Too many netmail-folders in CFG (>20) !"},
      {{{"DOMAIN", "/out/fsx 21 /out/other"}}, "Illegal Domain in CFG !"},
      {{{"DOMAIN", domains127}}, "Too many Domains defined in CFG"},
      {{{"DownLoadCounter", "2 ["}}, "Illegal download-counter definition in CFG !"},
      {{{"DownLoadCounter", "2 [ ] 26"}}, "Download-counter tabsize out of range (< 14 or >25) !"},
  };
  // Each fault gets its own directory and a tick run without -c, so the ZORVIK.CFG in the working
  // directory is the one read.
  for (const auto& [changes, message] : cases) {
    SCOPED_TRACE(message);
    TempDir node;
    const std::string config = ConfigWith(changes);
    WriteFile(node.Sub("ZORVIK.CFG"), config);
    RunResult run = RunZorvik(node.path(), {"tick"});
    EXPECT_EQ(run.exitCode, 1);
    // The inherited text, then where the fault stands.
    EXPECT_THAT(run.output, HasSubstr("Error: " + message + " ("));
    // After the message comes the location, with the file name and its line.
    EXPECT_THAT(run.output, HasSubstr(", ZORVIK.CFG line "));
    // No "Scanning" line shows that the run stopped before any inbound work.
    EXPECT_THAT(run.output, Not(HasSubstr("Scanning")));
    // Byte-identical afterwards: a fatal run does not save a cleaned copy.
    EXPECT_EQ(ReadFile(node.Sub("ZORVIK.CFG")), config);
  }
}

// Covers three starts: an empty ZORVIK_CONFIG with no local file falls back to the /etc path; a
// relative -c name is reported as its full path in the node directory; and a file without [MAIN].
TEST(Configuration, MissingFileOrSection) {
  TempDir node;
  // None here: the system's file is the one missing.
  RunResult run = RunZorvik(node.path(), {"tick"}, {{"ZORVIK_CONFIG", ""}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("Error: ZORVIK.CFG not found ! (cannot open "
                                    "'/etc/ftn/zorvik/ZORVIK.CFG': No such file or directory) \n"));
  run = RunZorvik(node.path(), {"-c", "ZORVIK.CFG", "tick"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("Error: ZORVIK.CFG not found ! (cannot open '" +
                                    node.Sub("ZORVIK.CFG") +
                                    "': No such file or directory) \n"));

  // Only an [AREA] section, so the file opens but has no main section.
  WriteFile(node.Sub("ZORVIK.CFG"), "[AREA FILES]\r\nPath files\r\n");
  run = RunZorvik(node.path(), {"tick"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("Error: [MAIN] Section in CFG missing \n"));
}

// Both the file name and the section name are written in lower case here.
TEST(Configuration, FoundInAnyLetterCase) {
  TempDir node;
  std::string config = ConfigWith({});
  config.replace(config.find("[MAIN]"), 6, "[main]");
  WriteFile(node.Sub("zorvik.cfg"), config);
  RunResult run = RunZorvik(node.path(), {"tick"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST(Configuration, RewriteThroughASymlinkKeepsLinkLineEndsAndMode) {
  // The sysop keeps the file in etc/ with LF line ends, readable by the
  // group only, and links it into the node directory.
  TempDir node;
  // The trailing slash on HatchDir gives the run something to clean, so it must save the file.
  std::string config = ConfigWith({{"HatchDir", "hatch/"}});
  // Drops every CR so the file has LF line ends only.
  std::string lf;
  for (char c : config) {
    if (c != '\r')
      lf += c;
  }
  const std::string real = node.Sub("etc/zorvik.cfg");
  WriteFile(real, lf);
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  // A relative target, resolved from the link's own directory into etc/.
  ASSERT_EQ(::symlink("etc/zorvik.cfg", node.Sub("ZORVIK.CFG").c_str()), 0);

  RunResult run = RunZorvik(node.path(), {"tick"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  struct stat st;
  // lstat looks at the link itself: the save must write through it, not replace it with a regular
  // file.
  ASSERT_EQ(::lstat(node.Sub("ZORVIK.CFG").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The group-only mode 0640 must survive the save.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  const std::string written = ReadFile(real);
  EXPECT_THAT(written, HasSubstr("\nHatchDir=hatch\n"));
  EXPECT_EQ(written.find('\r'), std::string::npos);
  // No temporary or backup file may remain beside the real file.
  EXPECT_EQ(ListDir(node.Sub("etc")), std::vector<std::string>{"zorvik.cfg"});
}

TEST(Configuration, TrailingSlashIsRemovedOnceAndNotAgain) {
  TempDir node;
  // HoldDir is an absolute path and HatchDir a relative one, both with a slash. The sections part
  // ends with a comment line, so the test can show that every other line is kept byte for byte.
  WriteFile(node.Sub("ZORVIK.CFG"),
            ConfigWith({{"HoldDir", node.Sub("hold/")}, {"HatchDir", "hatch/"}},
                       "\r\n[AREA FILES]\r\nPath=files\r\n; the end\r\n"));
  RunResult run = RunZorvik(node.path(), {"tick"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string cleaned = ReadFile(node.Sub("ZORVIK.CFG"));
  // Only the two lines that lost their slash are written anew.
  EXPECT_EQ(cleaned, ConfigWith({{"HoldDir", node.Sub("hold")}, {"HatchDir", "hatch"}},
                                "\r\n[AREA FILES]\r\nPath=files\r\n; the end\r\n"));

  // Nothing left to clean: the file, even in a layout the program would not
  // write, stays as it is.
  const std::string handWritten = ConfigWith({{"HatchDir", "hatch"}});
  // Already clean and in a layout the program would not write itself; the run must leave it
  // exactly as it is.
  WriteFile(node.Sub("ZORVIK.CFG"), handWritten);
  run = RunZorvik(node.path(), {"tick"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile(node.Sub("ZORVIK.CFG")), handWritten);
}

TEST(Configuration, KilledWhileSavingLeavesOldOrNewFile) {
  std::string areas;
  // 5000 areas make the file large, so that saving it takes a noticeable share of the run.
  for (int i = 0; i < 5000; ++i) {
    areas += "[AREA FILES." + std::to_string(i) + "]\r\nPath=files/" + std::to_string(i) +
             "\r\nDownlinks=2:240/2.0 2:240/3.0\r\n";
  }
  // "hold/" forces a rewrite, giving a newConfig that differs from oldConfig.
  const std::string oldConfig = ConfigWith({{"HoldDir", "hold/"}}, areas);
  TempDir reference;
  WriteFile(reference.Sub("ZORVIK.CFG"), oldConfig);
  const auto start = std::chrono::steady_clock::now();
  // The reference run measures how long a full run takes and produces the saved result to compare
  // against.
  ASSERT_EQ(RunZorvik(reference.path(), {"tick"}).exitCode, 0);
  const long runMicros = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count());
  const std::string newConfig = ReadFile(reference.Sub("ZORVIK.CFG"));
  ASSERT_NE(newConfig, oldConfig);

  // Kill points spread over the whole run, whatever the machine's speed.
  for (int eighth = 1; eighth <= 8; ++eighth) {
    // Kill points fall at eighths of the reference time: a 800000 us run gives kills after 100000,
    // 200000, up to 800000 us.
    const long delay = runMicros * eighth / 8;
    TempDir node;
    WriteFile(node.Sub("ZORVIK.CFG"), oldConfig);
    RunZorvikKilledAfter(node.path(), {"tick"}, delay);
    const std::string now = ReadFile(node.Sub("ZORVIK.CFG"));
    // A kill at any point leaves either the old file or the complete new one, never a mix of the
    // two.
    EXPECT_TRUE(now == oldConfig || now == newConfig) << "killed after " << delay << " us";
  }
}

}  // namespace
}  // namespace zorvik::test
