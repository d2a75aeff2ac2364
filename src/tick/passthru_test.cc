/*
 * Tests PassthruCopy and DupeGroupCheck in a temporary node directory. The copy tests give PASS a
 * TIC naming NEW.ZIP and a received in/new.zip, then check the outcome, the copy, the log line,
 * the dupe count and the inbound. The dupe group tests load a configuration with four areas and
 * FILES.BBS listings. They check which area a name is found in, that the profile's current section
 * is kept, and that Replaces removes entries in another area.
 */
#include "tick/passthru.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "platform/fs.h"
#include "platform/hooks.h"
#include "test_util.h"
#include "tic/tic_file.h"
#include "tick/tick_run.h"
#include "tick/tick_stats.h"

namespace zorvik {
namespace {

using test::ListDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class PassthruCopyTest : public ::testing::Test {
 protected:
  // Every global the code reads is reset first, so a setting or count left by another test cannot
  // change an outcome.
  void SetUp() override {
    ResetSettings();
    ResetTickRun();
    ResetTickStatistics();
    TicClear(&tic_);
    MainSettings.logFile = node_.Sub("zorvik.log");
    TickDirs.passthru = node_.Sub("pass");
    WriteFile(node_.Sub("in/new.zip"), "payload");
    where_.inboundDir = node_.Sub("in");
    where_.ticName = "NEW.TIC";
    where_.ticPath = node_.Sub("in/NEW.TIC");
    where_.fileName = "new.zip";
    where_.filePath = node_.Sub("in/new.zip");
    // The TIC's File is upper case while the received file is new.zip, so the copy is expected
    // under the TIC's spelling, pass/NEW.ZIP.
    tic_.file = "NEW.ZIP";
    tic_.area = "PASS";
  }

  std::string Log() const { return ReadFile(node_.Sub("zorvik.log")); }

  TempDir node_;
  ScopedHooks hooks_;
  TicRecord tic_;
  TicLocation where_;
};

TEST_F(PassthruCopyTest, CopiesUnderTheTicName) {
  std::string copyPath;
  ASSERT_EQ(PassthruCopy(tic_, where_, &copyPath), TicOutcome::Proceed);
  EXPECT_EQ(copyPath, node_.Sub("pass/NEW.ZIP"));
  EXPECT_EQ(ReadFile(copyPath), "payload");
  // The received file stays in the inbound, because PassthruCopy copies it and does not move it.
  EXPECT_TRUE(test::FileExists(where_.filePath));
}

TEST_F(PassthruCopyTest, Refusals) {
  struct Case {
    const char* label;
    const char* killOnError;
    bool duplicate;
    bool lowDisk;
    bool dirBlocked;
    TicOutcome outcome;
    std::string message;
  };
  // KILLONERROR turns SetAside into Killed only when it holds the word for that refusal. "DUPE"
  // kills a duplicate and "Dupe" leaves low disk set aside. An unusable directory is set aside
  // even with both words.
  const Case cases[] = {
      {"duplicate", "", true, false, false, TicOutcome::SetAside,
       "Duplicate file 'NEW.ZIP' in PassThru directory"},
      {"duplicate, killed", "DUPE", true, false, false, TicOutcome::Killed,
       "Duplicate file 'NEW.ZIP' in PassThru directory"},
      {"low disk", "Dupe", false, true, false, TicOutcome::SetAside,
       "Insufficent diskspace (curr. area = 'PASS') !!!"},
      {"low disk, killed", "DiskFull", false, true, false, TicOutcome::Killed,
       "Insufficent diskspace (curr. area = 'PASS') !!!"},
      {"directory unusable", "DiskFull Dupe", false, false, true, TicOutcome::SetAside,
       "Error creating/accessing PassThru dir '" + node_.Sub("in/new.zip") + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetTickStatistics();
    TempDir pass;
    // An unusable directory comes from pointing Passthru at the received file itself, which is a
    // regular file, so the message names that path.
    TickDirs.passthru = c.dirBlocked ? node_.Sub("in/new.zip") : pass.path();
    // The first copy is new.zip while the TIC names NEW.ZIP, so a name that differs only in letter
    // case counts as a duplicate.
    if (c.duplicate) WriteFile(pass.Sub("new.zip"), "the first one");
    MainSettings.killOnError = c.killOnError;
    // The hook reports 999999 free bytes, one below the limit of 1000000, which makes low disk; a
    // limit of 0 raises no low-disk refusal.
    MainSettings.lowDiskLimit = c.lowDisk ? 1000000 : 0;
    hooks_->diskFreeBytes = [](const std::string&) -> std::optional<std::uint64_t> {
      return 999999;
    };
    std::string copyPath;
    EXPECT_EQ(PassthruCopy(tic_, where_, &copyPath), c.outcome);
    EXPECT_NE(Log().find(c.message + " \n"), std::string::npos) << Log();
    EXPECT_EQ(TickStatistics.dupesToBase, c.duplicate ? 1 : 0);
    if (c.duplicate) {
      EXPECT_EQ(ReadFile(pass.Sub("new.zip")), "the first one");
    }
    // Whatever the outcome, Killed included, the inbound still holds new.zip and nothing else.
    EXPECT_EQ(ListDir(where_.inboundDir), std::vector<std::string>{"new.zip"});
  }
}

// Areas A (G1), B (G2), C (G3) and D (G2, no Path); GROUP G1 shares with G1
// and G2, GROUP G3 has no DupeGroups.
class DupeGroupTest : public ::testing::Test {
 protected:
  // GROUP G1 lists itself among its DupeGroups, and area D comes first and has no Path.
  void SetUp() override {
    ResetSettings();
    ResetRunState();
    ResetProfile();
    MainSettings.logFile = node_.Sub("zorvik.log");
    ConfigPath = node_.Sub("ZORVIK.CFG");
    WriteFile(ConfigPath, "[GROUP G1]\r\nDupeGroups G2 G1\r\n"
                          "[GROUP G3]\r\nDesc no dupe groups\r\n"
                          "[AREA D]\r\nGroup G2\r\n"
                          "[AREA A]\r\nGroup G1\r\nPath " + node_.Sub("a") + "\r\n"
                          "[AREA B]\r\nGroup G2\r\nPath " + node_.Sub("b") + "\r\n"
                          "[AREA C]\r\nGroup G3\r\nPath " + node_.Sub("c") + "\r\n");
    ASSERT_TRUE(ProfileLoad(ConfigPath));
    WriteFile(node_.Sub("a/FILES.BBS"), "SELF.ZIP in A\r\n");
    // B lists OLD.ZIP and holds old.zip on disk, so the Replaces test can see both the entry and
    // the file go.
    WriteFile(node_.Sub("b/FILES.BBS"), "NEW.ZIP in B\r\nOLD.ZIP old in B\r\n");
    WriteFile(node_.Sub("b/old.zip"), "old");
    WriteFile(node_.Sub("c/FILES.BBS"), "ONLYC.ZIP in C\r\n");
  }

  TempDir node_;
};

TEST_F(DupeGroupTest, FindsTheFileInTheOtherAreasOfTheGroups) {
  struct Case {
    const char* fileName;
    const char* group;
    const char* areaTag;
    std::optional<std::string> found;
  };
  // "new.zip" finds B's NEW.ZIP, so names match in any letter case. In the last case X is no
  // configured area, so A is not passed over and its SELF.ZIP is found.
  const Case cases[] = {
      {"new.zip", "G1", "A", "B"},
      {"NEW.ZIP", "G3", "C", std::nullopt},    // G3 has no DupeGroups
      {"NEW.ZIP", "G9", "A", std::nullopt},    // no GROUP section at all
      {"SELF.ZIP", "G1", "A", std::nullopt},   // its own area is passed over
      {"ONLYC.ZIP", "G1", "A", std::nullopt},  // C's group is not listed
      {"SELF.ZIP", "G1", "X", "A"},            // the group itself is listed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fileName) + " " + c.areaTag);
    // Each call starts with AREA C selected, and the check after it shows that the section is
    // still current.
    ASSERT_TRUE(ProfileSelectSection("AREA C"));
    EXPECT_EQ(DupeGroupCheck(c.fileName, std::nullopt, c.group, c.areaTag), c.found);
    EXPECT_EQ(ProfileCurrentSectionName(), "AREA C");
  }
  // Only listings count, not the directories' contents.
  WriteFile(node_.Sub("b/UNLISTED.ZIP"), "x");
  EXPECT_EQ(DupeGroupCheck("UNLISTED.ZIP", std::nullopt, "G1", "A"), std::nullopt);
}

TEST_F(DupeGroupTest, ReplacesReachesTheOtherAreas) {
  // NEWER.ZIP is listed nowhere, so nothing is found, yet its Replaces OLD.ZIP still reaches area
  // B of group G2.
  EXPECT_EQ(DupeGroupCheck("NEWER.ZIP", std::string("OLD.ZIP"), "G1", "A"), std::nullopt);
  // B ends with FILES.BAK beside a rewritten FILES.BBS and without old.zip.
  EXPECT_EQ(ListDir(node_.Sub("b")), (std::vector<std::string>{"FILES.BAK", "FILES.BBS"}));
  EXPECT_EQ(ReadFile(node_.Sub("b/FILES.BBS")), "NEW.ZIP in B\r\n");
  EXPECT_NE(ReadFile(node_.Sub("zorvik.log"))
                .find("Replacing 'OLD.ZIP' (in B) by 'NEWER.ZIP' (in A) -> DupeGroup \n"),
            std::string::npos);
}

}  // namespace
}  // namespace zorvik
