/*
 * Tests ValidateConfiguration by loading ZORVIK.CFG text into the Profile and checking the
 * findings it returns: how many there are, their severity and place, and the texts both formats
 * give. Each test starts from reset settings and run state, in a temporary directory that holds
 * the directories kMain names, with ConfigPath inside it so relative paths resolve there.
 */
#include "core/config_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "test_util.h"

namespace zorvik {
namespace {

class ConfigCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetRunState();
    // These are the directories kMain and the clean area name, so that no test meets a
    // missing-directory finding it did not ask for.
    for (const char* dir : {"in", "hold", "dupe", "netmail", "areas/a"})
      test::MakeDirs(dir_.Sub(dir));
    ConfigPath = dir_.Sub("ZORVIK.CFG");
  }

  // The check reads the loaded Profile, so the text must be loaded before validating.
  std::vector<ConfigFinding> Validate(const std::string& text) {
    ProfileLoadFromText(text);
    return ValidateConfiguration();
  }

  test::TempDir dir_;
};

const char kMain[] =
    "[MAIN]\n"
    "ADDRESS 2:240/1\n"
    "SYSOP Sys Op\n"
    "RAIDALIAS Zorvik\n"
    "DEFAULTORIGIN Node\n"
    "DEFAULTSUBJECT New\n"
    "HoldDir hold\n"
    "DupeDir dupe\n"
    "INBOUND in\n"
    "NETMAIL netmail\n";

TEST_F(ConfigCheckTest, CleanConfigurationHasNoFindings) {
  const std::vector<ConfigFinding> findings =
      Validate(std::string(kMain) +
               "[DOWNLINK 2:240/2]\nPassword P\n[AREA A]\nPath areas/a\nDownlinks 2:240/2.0\n");
  // Each finding fails the test with its full text, which says more than a bare count would.
  for (const ConfigFinding& finding : findings)
    ADD_FAILURE() << FormatFindingForCheck(finding);
}

// Each finding says where it stands, how bad it is and whether a run says
// it too; the two formats carry the same text.
TEST_F(ConfigCheckTest, FindingsNameTheirPlace) {
  const std::vector<ConfigFinding> findings = Validate(
      std::string(kMain) + "AKA 2:240/5 junk\n" +  // line 11
      "[AREA A]\n"                                 // line 12
      "Path in\n"                                  // line 13
      "Downlinks 2:240/2.0\n");                    // line 14
  // The bad AKA, the area Path that is the INBOUND directory, and the Downlinks node that has no
  // [DOWNLINK] section.
  ASSERT_EQ(findings.size(), 3u);

  EXPECT_EQ(findings[0].severity, FindingSeverity::Warning);
  EXPECT_EQ(findings[0].line, 11u);
  EXPECT_EQ(findings[0].section, "MAIN");
  EXPECT_EQ(findings[0].key, "AKA");
  EXPECT_EQ(findings[0].value, "junk");
  EXPECT_TRUE(findings[0].reportedByRun);
  EXPECT_EQ(FormatFindingForRun(findings[0]),
            "no node address: this AKA is skipped (AKA 'junk', ZORVIK.CFG line 11)");

  EXPECT_EQ(findings[1].severity, FindingSeverity::Error);
  EXPECT_EQ(FormatFindingForCheck(findings[1]),
            "ZORVIK.CFG line 13: error: [AREA A] Path 'in': the area's directory is the INBOUND "
            "directory " + dir_.Sub("in") +
                ": received files would be taken for duplicates of themselves or removed; every "
                "command stops");

  // The dotted address is kept as written, point 0 included.
  EXPECT_EQ(findings[2].line, 14u);
  EXPECT_EQ(findings[2].value, "2:240/2.0");
  EXPECT_EQ(FormatFindingForRun(findings[2]),
            "no [DOWNLINK 2:240/2.0] section: no file is sent to this node (Downlinks "
            "'2:240/2.0' in [AREA A], ZORVIK.CFG line 14)");
}

// What stops LoadSettings is an error of the check, with the same text, and
// the check goes on to find the others.
TEST_F(ConfigCheckTest, SettingsFaultsAreErrorsWithTheRunsText) {
  std::string text = kMain;
  // 15 is the length of "ADDRESS 2:240/1", so only the address is replaced.
  text.replace(text.find("ADDRESS 2:240/1"), 15, "ADDRESS 2:240-1");
  text.replace(text.find("SYSOP Sys Op\n"), 13, "");
  const std::vector<ConfigFinding> findings = Validate(text + "DOMAIN out 2\n");
  std::vector<std::string> texts;
  for (const ConfigFinding& finding : findings) {
    EXPECT_EQ(finding.severity, FindingSeverity::Error) << finding.text;
    texts.push_back(FormatFindingForRun(finding));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Missing SysOp-Name in ZORVIK.CFG ! (SYSOP missing, ZORVIK.CFG line 1)",
                       "Illegal MainAka in CFG ! (ADDRESS '2:240-1', ZORVIK.CFG line 2)",
                       "Illegal Domain in CFG ! (DOMAIN 'out 2', ZORVIK.CFG line 10)",
                   }));
}

// An empty file, keys with no header at all, and a misspelled header each give an error as their
// first finding.
TEST_F(ConfigCheckTest, NoMainSection) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"", "the file holds no configuration at all"},
      {"domain fidonet /out 2\naddress 2:240/1@fidonet\n", "no [section] header"},
      {"[MAINN]\nADDRESS 2:240/1\n", "[MAIN] Section in CFG missing; every command stops"},
  };
  for (const Case& c : cases) {
    const std::vector<ConfigFinding> findings = Validate(c.text);
    ASSERT_FALSE(findings.empty()) << c.text;
    EXPECT_EQ(findings[0].severity, FindingSeverity::Error);
    // Only a part of the text is matched, so the rest of the wording may change.
    EXPECT_NE(findings[0].text.find(c.says), std::string::npos) << findings[0].text;
  }
}

}  // namespace
}  // namespace zorvik

namespace zorvik {
namespace {

// The keys that let downlinks ask for areas through an uplink, and the area
// limit: a bad value is named by its key, and the robot's password is never
// shown.
TEST_F(ConfigCheckTest, UplinkRobotAndAreaLimitAreChecked) {
  // The first Robot has three words instead of two; the second uplink has a robot but neither
  // Autocreate nor ForwardList; MaxAreas is not a number.
  const std::vector<ConfigFinding> findings = Validate(
      std::string(kMain) +
      "[GROUP FILES]\n"
      "[UPLINK 2:240/9]\nPassword P\nAutocreate FILES\nForwardList missing.lst\n"
      "Robot AllFix Sesame Extra\n"
      "[UPLINK 2:240/8]\nPassword P\nRobot FileFix Open\n"
      "[DOWNLINK 2:240/2]\nPassword P\nGroups FILES\nMaxAreas ten\nFlags Hold Paused\n");
  std::string all;
  for (const ConfigFinding& finding : findings)
    all += FormatFindingForCheck(finding) + "\n";
  EXPECT_NE(all.find("missing.lst does not exist: %AVAIL lists nothing"), std::string::npos)
      << all;
  EXPECT_NE(all.find("not \"<robot name> <password>\""), std::string::npos) << all;
  EXPECT_NE(all.find("without Autocreate and ForwardList no area is asked"), std::string::npos)
      << all;
  EXPECT_NE(all.find("no number of areas"), std::string::npos) << all;
  // The robot passwords and the Flags word must not appear in any finding.
  EXPECT_EQ(all.find("Sesame"), std::string::npos) << all;
  EXPECT_EQ(all.find("Open"), std::string::npos) << all;
  EXPECT_EQ(all.find("Paused"), std::string::npos) << all;
}

}  // namespace
}  // namespace zorvik
