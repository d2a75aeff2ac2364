// Every way a TIC can fail: the message it gets, and whether it is set
// aside (renamed to .BAD, file kept) or killed (file and TIC deleted) by the
// matching KILLONERROR word.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;

enum class Expect { SetAside, Killed, TicOnlyDeleted };

// One failure scenario: Prepare builds the node from it, and both tests below run every case, once
// with KILLONERROR None and once with killWord.
struct FailureCase {
  const char* name;
  // Main config lines; Prepare appends the KILLONERROR line after them.
  std::string mainExtra;
  std::string sections;
  std::string uplinkExtra;
  std::string killWord;  // KILLONERROR word that turns set aside into killed
  std::string tic;
  // False only for the orphan case, whose TIC names an archive that is never written.
  bool withFile;
  std::string dir;  // inbound directory
  // Expected output text, ending in a newline; the log is searched for it without that newline.
  std::string message;
  // Whether setting killWord deletes the TIC and its file; false means the failure is set aside
  // even then.
  bool killable;
};

constexpr char kFiles[] =
    "[AREA FILES]\nGroup FILES\nPath areas/files\nUplinks 2:2476/7.0\n";
constexpr char kPassArea[] =
    "[AREA PASS]\nGroup FILES\nPath areas/pass\nUplinks 2:2476/7.0\nFlags Passthru\n"
    "Downlinks 2:240/1.0\n"
    "[Downlink 2:240/1.0]\nPassword DOWN\n";

std::string Tic(const std::string& area, const std::string& extra = "") {
  return TicText({{"File", "X.ZIP"}, {"Area", area}, {"Desc", "d"}}) + extra;
}

// killAll holds all five words, so cases using it with killable false show failures no word kills;
// the single-word cases expect to be killed, the orphan one with its word in lower case.
std::vector<FailureCase> Cases() {
  const std::string killAll = "Orphan IllegalFeed DiskFull BadCrc Dupe";
  return {
      {"incomplete", "", kFiles, "", killAll,
       "File X.ZIP\r\nArea FILES\r\nFrom 2:2476/7\r\nPath 2:2476/7\r\n", true, "in",
       "Incomplete or missing field(s) 'X.TIC' : 'PW' 'SEENBY' \n", false},
      {"empty", "", kFiles, "", killAll, "", true, "in",
       "Incomplete or missing field(s) 'X.TIC' : 'PW' 'FILE' 'FROM' 'SEENBY' 'AREA' 'PATH' \n",
       false},
      {"orphan", "OrphanWait 0\n", kFiles, "", "orphan", Tic("FILES"), false, "in",
       "Orphan TIC-file, missing archive 'X.ZIP'\n", true},
      {"illegal feed", "", kFiles, "", killAll,
       TicText({{"File", "X.ZIP"}, {"Area", "FILES"}, {"From", "2:9/9"}}), true, "in",
       "Illegal feed '2:9/9' for file 'X.ZIP'\n", false},
      {"password missing", "", std::string(kFiles) + "[UPLINK 2:2476/9.0]\nGroups FILES\n", "",
       killAll, TicText({{"File", "X.ZIP"}, {"Area", "FILES"}, {"From", "2:2476/9"}}), true, "in",
       "Password missing for Uplink '2:2476/9'\n", false},
      {"password wrong", "", kFiles, "", killAll,
       TicText({{"File", "X.ZIP"}, {"Area", "FILES"}, {"Pw", "SECRE"}}), true, "in",
       "Password error by '2:2476/7' in file 'X.ZIP'\n", false},
      {"new area path", "", kFiles, "Autocreate NEW\nAutoCreateDir blocker/x\n", killAll,
       Tic("BRANDNEW"), true, "in", "Can't create/access NewArea-Path 'blocker/x'\n", false},
      {"no autocreate", "", kFiles, "", "IllegalFeed", Tic("BRANDNEW"), true, "in",
       "Node '2:2476/7' not allowed to autocreate 'BRANDNEW'\n", true},
      {"no feed right", "", "[AREA OTHER]\nGroup OTHER\nPath areas/other\n", "Groups FILES\n",
       "IllegalFeed", Tic("OTHER"), true, "in",
       "Node '2:2476/7' is not allowed to feed Area 'OTHER'\n", true},
      {"missing group", "", kFiles, "", killAll,
       TicText({{"File", "X.ZIP"}, {"Area", "UNKNOWN"}, {"Pw", "HATCHEDHERE"}}), true, "hatch",
       "Missing group in area 'UNKNOWN', skipping file\n", false},
      {"area dir", "", "[AREA FILES]\nGroup FILES\nPath blocker/files\nUplinks 2:2476/7.0\n", "",
       killAll, Tic("FILES"), true, "in",
       "Error creating/accessing subdir 'blocker/files for area 'FILES'\n", false},
      {"disk full", "LOWDISKLIMIT 2000000000\n", kFiles, "", "DiskFull", Tic("FILES"), true, "in",
       "Insufficent Disk Space (curr. area = 'areas/files') !!!\n", true},
      {"files.bbs", "", kFiles, "", killAll, Tic("FILES"), true, "in",
       "Error with FILES.BBS in area 'FILES'\n", false},
      // /proc can be entered but takes no new files, even from root.
      {"copy", "", "[AREA FILES]\nGroup FILES\nPath /proc\nUplinks 2:2476/7.0\n", "",
       killAll, Tic("FILES"), true, "in", "Error moving file 'X.ZIP' to area 'FILES'\n", false},
      {"passthru copy", "", kPassArea, "", killAll, Tic("PASS"), true, "in",
       "Error moving file 'X.ZIP' to PassThru directory\n", false},
      {"passthru dir", "", kPassArea, "", killAll, Tic("PASS"), true, "in",
       "Error creating/accessing PassThru dir 'pass'\n", false},
      {"passthru disk full", "LOWDISKLIMIT 2000000000\n", kPassArea, "", "DiskFull", Tic("PASS"),
       true, "in", "Insufficent diskspace (curr. area = 'PASS') !!!\n", true},
      {"passthru dupe", "", kPassArea, "", "Dupe", Tic("PASS"), true, "in",
       "Duplicate file 'X.ZIP' in PassThru directory\n", true},
  };
}

// The error_code overload keeps a missing or undeletable path from throwing; any error is ignored.
void RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// Configure comes first because the case patches below rewrite or replace what it wrote; the TIC
// and its file are written last.
void Prepare(TickNode& node, const FailureCase& c, const std::string& killOnError) {
  std::string mainExtra = c.mainExtra + "KILLONERROR " + killOnError + "\n";
  node.Configure(mainExtra, c.sections, c.uplinkExtra);
  if (std::string(c.name) == "passthru copy") {
    std::string config = node.Config();
    // "Passthru       pass" is 8 + 7 + 4 = 19 characters, so the replace keeps the trailing CR LF;
    // if Configure did not write that exact line, find returns npos and replace throws
    // std::out_of_range.
    config.replace(config.find("Passthru       pass\r\n"), 19, "Passthru       /proc");
    // Written back so the run reads /proc as the PassThru directory, which takes no new files.
    WriteFile(node.Sub("ZORVIK.CFG"), config);
  }
  if (std::string(c.name) == "passthru dir") {
    RemoveTree(node.Sub("pass"));
    // A regular file where the PassThru directory should be, so that directory can neither be used
    // nor created.
    WriteFile(node.Sub("pass"), "a file where the Passthru directory should be");
  }
  // Written for every case: any path below blocker, such as blocker/x or blocker/files, cannot be
  // created because blocker is a file.
  WriteFile(node.Sub("blocker"), "a file where a directory should be");
  // A directory where the listing should be: it can be neither appended to
  // nor read for a rewrite.
  if (std::string(c.name) == "files.bbs") MakeDirs(node.Sub("areas/files/FILES.BBS"));
  // An older copy already in the PassThru directory under the lower-case name, so the received
  // X.ZIP is a duplicate there.
  if (std::string(c.name) == "passthru dupe") WriteFile(node.Sub("pass/x.zip"), "older");
  WriteFile(node.Sub(c.dir + "/x.tic"), c.tic);
  if (c.withFile) WriteFile(node.Sub(c.dir + "/X.ZIP"), "data");
}

// With KILLONERROR None every case, killable or not, must be renamed to x.bad, keep its file if it
// had one, and count one .BAD and no deletion.
TEST(TickFailures, EachFailureIsReportedAndSetAside) {
  for (const FailureCase& c : Cases()) {
    TickNode node;
    Prepare(node, c, c.killWord == "" ? "" : "None");
    RunResult run = node.Run();
    EXPECT_THAT(run.output, HasSubstr(c.message)) << c.name;
    // The message's trailing newline is dropped, so the log only has to hold the text itself.
    EXPECT_THAT(node.Log(), HasSubstr(c.message.substr(0, c.message.size() - 1))) << c.name;
    EXPECT_TRUE(FileExists(node.Sub(c.dir + "/x.bad"))) << c.name;
    EXPECT_FALSE(FileExists(node.Sub(c.dir + "/x.tic"))) << c.name;
    EXPECT_EQ(FileExists(node.Sub(c.dir + "/X.ZIP")), c.withFile) << c.name;
    EXPECT_THAT(run.output, HasSubstr("Files renamed to .BAD     : 1\n")) << c.name;
    EXPECT_THAT(run.output, HasSubstr("Files deleted             : 0\n")) << c.name;
  }
}

// With each case's own words, killable cases must leave the inbound empty and count one deletion;
// the rest are set aside exactly as with None.
TEST(TickFailures, KillOnErrorWordsKillOnlyTheirFailures) {
  for (const FailureCase& c : Cases()) {
    TickNode node;
    Prepare(node, c, c.killWord);
    RunResult run = node.Run();
    EXPECT_THAT(run.output, HasSubstr(c.message)) << c.name;
    if (c.killable) {
      EXPECT_TRUE(ListDir(node.Sub(c.dir)).empty()) << c.name;
      EXPECT_THAT(run.output, HasSubstr("Files deleted             : 1\n")) << c.name;
      EXPECT_THAT(run.output, HasSubstr("Files renamed to .BAD     : 0\n")) << c.name;
    } else {
      EXPECT_TRUE(FileExists(node.Sub(c.dir + "/x.bad"))) << c.name;
      EXPECT_EQ(FileExists(node.Sub(c.dir + "/X.ZIP")), c.withFile) << c.name;
    }
  }
}

// The failure comes after the copy: X.ZIP must already sit in the area and also remain in the
// inbound, with exit code 8.
TEST(TickFailures, FilesBbsFailureKeepsTheCopyInTheArea) {
  // The listing's rewrite blocked (an entry of the name is to be replaced),
  // and a listing that cannot be appended to or read.
  for (const bool rewrite : {true, false}) {
    SCOPED_TRACE(rewrite ? "rewrite" : "append");
    TickNode node;
    node.Configure("", kFiles);
    if (rewrite) {
      WriteFile(node.Sub("areas/files/FILES.BBS"), "X.ZIP older\r\n");
      // The existing X.ZIP entry makes the listing need a rewrite, and a directory takes the
      // FILES.TM$ name so that rewrite is blocked.
      MakeDirs(node.Sub("areas/files/FILES.TM$"));
    } else {
      MakeDirs(node.Sub("areas/files/FILES.BBS"));
    }
    node.Receive("X.ZIP", "data", Tic("FILES"));
    RunResult run = node.Run();
    EXPECT_EQ(run.exitCode, 8) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Error with FILES.BBS in area 'FILES'\n"));
    EXPECT_EQ(ReadFile(node.Sub("areas/files/X.ZIP")), "data");
    EXPECT_TRUE(FileExists(node.Sub("in/X.ZIP")));
  }
}

// An X.BAD already holding other content must not be overwritten when the wrong-password TIC
// fails; the TIC stays as x.tic and the file stays in place.
TEST(TickFailures, ABadOfTheSameNameKeepsTheTic) {
  TickNode node;
  node.Configure("", kFiles);
  WriteFile(node.Sub("in/X.BAD"), "older");
  WriteFile(node.Sub("in/X.ZIP"), "data");
  WriteFile(node.Sub("in/x.tic"), TicText({{"File", "X.ZIP"}, {"Area", "FILES"}, {"Pw", "WRONG"}}));
  RunResult run = node.Run();
  EXPECT_THAT(run.output, HasSubstr("Password error"));
  EXPECT_EQ(ReadFile(node.Sub("in/X.BAD")), "older");
  EXPECT_TRUE(FileExists(node.Sub("in/x.tic")));
  EXPECT_TRUE(FileExists(node.Sub("in/X.ZIP")));
}

}  // namespace
}  // namespace zorvik::test
