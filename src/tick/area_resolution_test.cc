/*
 * Tests for sender identification, area resolution and autocreation, directory naming from tags,
 * and loading an area's settings. Each fixture test clears the global run state, writes kConfig to
 * a temporary directory and loads it as the profile, so entries the code saves can be read back
 * from ConfigPath. Resolve runs IdentifySender and then ResolveArea as the tick run does, skipping
 * ResolveArea for hatched TICs, and captures stdout to compare the reported messages. Within one
 * test the profile keeps every change of earlier steps; a later step relies on it, as FIDOINFO
 * shows.
 */
#include "tick/area_resolution.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "test_util.h"
#include "tic/tic_file.h"
#include "tick/tick_stats.h"

namespace zorvik {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Uplink 9.0 has no Password, and 8.0 alone may autocreate. LISTED lists 2:2476/7.0 although its
// group OTHER is not in that uplink's Groups, NOGROUP has no Group, and FOREIGN's Uplinks is
// empty. The CRLF endings let one test compare the saved file byte for byte with this text.
constexpr char kConfig[] =
    "[MAIN]\r\n"
    "Address 2:240/1000\r\n"
    "[UPLINK 2:2476/7.0]\r\n"
    "Password Secret\r\n"
    "Groups OS2 FIDO\r\n"
    "[UPLINK 2:2476/7.1]\r\n"
    "Password Point\r\n"
    "[UPLINK 2:2476/9.0]\r\n"
    "Groups OS2\r\n"
    "[UPLINK 2:2476/8.0]\r\n"
    "Password Creator\r\n"
    "Autocreate NEWGRP\r\n"
    "Announce NEWS\r\n"
    "Flags Crc32\r\n"
    "[AREA OS2UTIL]\r\n"
    "Group OS2\r\n"
    "Path /nowhere\r\n"
    "Desc OS/2 utilities\r\n"
    "Flags Pass NoDupeChk\r\n"
    "UseAka 2:240/1000.1\r\n"
    "Downlinks 2:240/1.0 2:240/2.0\r\n"
    "  2:240/3.0\r\n"
    "[AREA LISTED]\r\n"
    "Group OTHER\r\n"
    "Uplinks 2:9/9.0 2:2476/7.0\r\n"
    "[AREA FIDOINFO]\r\n"
    "Group FIDO\r\n"
    "[AREA NOGROUP]\r\n"
    "Uplinks 2:2476/7.0\r\n"
    "[AREA FOREIGN]\r\n"
    "Group LINUX\r\n"
    "Uplinks=\r\n";

class AreaResolutionTest : public ::testing::Test {
 protected:
  // The resets run before the profile is loaded, so no state from an earlier test leaks into the
  // global settings.
  void SetUp() override {
    ResetRunState();
    ResetSettings();
    ResetProfile();
    ResetTickRun();
    ResetTickStatistics();
    ConfigPath = dir_.Sub("ZORVIK.CFG");
    WriteFile(ConfigPath, kConfig);
    ASSERT_TRUE(ProfileLoad(ConfigPath));
    TickDirs.newAreas = dir_.Sub("new");
    TickDirs.hatchDir = dir_.Sub("hatch");
    // HatchDir is the last INBOUND entry, as the settings produce it, so IsTrustedHatchDir leaves
    // it out of the mailer directories it compares against.
    MainSettings.inboundDirs = {dir_.Sub("in"), TickDirs.hatchDir};
    test::MakeDirs(dir_.Sub("in"));
    test::MakeDirs(TickDirs.hatchDir);
  }

  // The Path line names only the sender 2:2476/7 and none of this node's addresses, so the loop
  // check in IdentifySender passes.
  static TicRecord Tic(const std::string& from, const std::string& password,
                       const std::string& area) {
    TicRecord tic;
    tic.file = "NEWS.ZIP";
    tic.from = from;
    tic.password = password;
    tic.area = area;
    tic.pathLines = "Path 2:2476/7 1 x\n";
    tic.seenbyLines = "Seenby 2:2476/7\n";
    return tic;
  }

  // Runs IdentifySender and ResolveArea as the driver does; returns the
  // outcome and the console text.
  TicOutcome Resolve(TicRecord& tic, std::string* output, const std::string& inbound = "") {
    testing::internal::CaptureStdout();
    UplinkSettings uplink;
    TicOutcome outcome = IdentifySender(tic, inbound.empty() ? dir_.Sub("in") : inbound, &uplink);
    // A hatched TIC needs no area check here, just as in the driver.
    if (outcome == TicOutcome::Proceed && !uplink.hatched) outcome = ResolveArea(tic, uplink);
    *output = testing::internal::GetCapturedStdout();
    return outcome;
  }

  TempDir dir_;
};

TEST(UplinkAddressText, AddsNodeSuffixOnlyWithoutADot) {
  EXPECT_EQ(UplinkAddressText("2:2476/7"), "2:2476/7.0");
  EXPECT_EQ(UplinkAddressText("2:2476/7.1"), "2:2476/7.1");
  // An empty From holds no ".", so it too gets ".0".
  EXPECT_EQ(UplinkAddressText(""), ".0");
}

// "TreeFromDot TreeFromUnder" contains neither Ignore word and so gives the tree; "ignoredot"
// shows the style words match regardless of case. Trace of ".A_": the leading "." adds nothing to
// the empty name, "A" is kept, "_" appends "/", and that trailing "/" is removed, giving "A".
TEST(AreaDirectoryName, BuildsLevelsFromDotsAndUnderscores) {
  struct Case {
    const char* tag;
    const char* style;
    const char* expected;
  } cases[] = {
      {"OS2.UTIL_NEW", " ", "OS2/UTIL/NEW"},
      {"OS2.UTIL_NEW", "TreeFromDot TreeFromUnder", "OS2/UTIL/NEW"},
      {"OS2.UTIL_NEW", "ignoredot", "OS2UTIL/NEW"},
      {"OS2.UTIL_NEW", "IgnoreUnder", "OS2/UTILNEW"},
      {"OS2.UTIL_NEW", "IgnoreDot IgnoreUnder", "OS2UTILNEW"},
      {"A..B", " ", "A/B"},
      {".A_", " ", "A"},
      {"._.", " ", ""},
      {"..", "IgnoreDot", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AreaDirectoryName(c.tag, c.style), c.expected) << c.tag << " / " << c.style;
  }
}

// Passwords compare without case ("SECRET" matches Secret). 2:2476/7.2 has no UPLINK section, and
// 2:2476/9 finds 9.0 but no Password. The messages quote From as sent, not the address with ".0".
TEST_F(AreaResolutionTest, SenderIsCheckedBySectionAndPassword) {
  struct Case {
    const char* from;
    const char* password;
    TicOutcome outcome;
    const char* message;
  } cases[] = {
      {"2:2476/7", "SECRET", TicOutcome::Proceed, ""},
      {"2:2476/7.1", "point", TicOutcome::Proceed, ""},
      {"2:2476/7", "Secre", TicOutcome::SetAside, "Password error by '2:2476/7' in file 'NEWS.ZIP'\n"},
      {"2:2476/7.2", "x", TicOutcome::SetAside, "Illegal feed '2:2476/7.2' for file 'NEWS.ZIP'\n"},
      {"2:2476/9", "x", TicOutcome::SetAside, "Password missing for Uplink '2:2476/9'\n"},
  };
  for (const Case& c : cases) {
    TicRecord tic = Tic(c.from, c.password, "LISTED");
    testing::internal::CaptureStdout();
    UplinkSettings uplink;
    EXPECT_EQ(IdentifySender(tic, dir_.Sub("in"), &uplink), c.outcome) << c.from;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.from;
    EXPECT_FALSE(uplink.hatched);
  }
}

TEST_F(AreaResolutionTest, HatchMarkerCountsOnlyInTheHatchDirectory) {
  TicRecord tic = Tic("2:240/1000", "hatchedhere", "ANY");
  UplinkSettings uplink;
  EXPECT_EQ(IdentifySender(tic, dir_.Sub("hatch"), &uplink), TicOutcome::Proceed);
  EXPECT_TRUE(uplink.hatched);
  EXPECT_EQ(tic.pathLines, "");

  // The marker from an INBOUND directory is not trusted; the TIC then needs an [UPLINK
  // 2:240/1000.0] section, which kConfig lacks.
  tic = Tic("2:240/1000", std::string(kHatchMarker), "ANY");
  testing::internal::CaptureStdout();
  EXPECT_EQ(IdentifySender(tic, dir_.Sub("in"), &uplink), TicOutcome::SetAside);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Illegal feed '2:240/1000' for file 'NEWS.ZIP'\n");
  EXPECT_FALSE(uplink.hatched);

  // A hatch directory that a mailer receives into is no proof of origin,
  // whether it is named as it is or reached through a link.
  ASSERT_EQ(symlink(dir_.Sub("in").c_str(), dir_.Sub("hatchlink").c_str()), 0);
  // Each list makes HatchDir one of the mailer directories: named twice, reached through the link
  // to "in", or "in" itself with the link listed first.
  const std::vector<std::string> inboundDirs[] = {
      {TickDirs.hatchDir, TickDirs.hatchDir},
      {dir_.Sub("in"), dir_.Sub("hatchlink")},
      {dir_.Sub("hatchlink"), dir_.Sub("in")},
  };
  for (const std::vector<std::string>& dirs : inboundDirs) {
    MainSettings.inboundDirs = dirs;
    TickDirs.hatchDir = dirs.back();
    tic = Tic("2:240/1000", std::string(kHatchMarker), "ANY");
    testing::internal::CaptureStdout();
    EXPECT_EQ(IdentifySender(tic, dirs.back(), &uplink), TicOutcome::SetAside) << dirs.back();
    testing::internal::GetCapturedStdout();
  }
}

// The tag "listed" still finds [AREA LISTED], and being listed in Uplinks is enough without a
// matching group.
TEST_F(AreaResolutionTest, FeedRightOfExistingAreas) {
  std::string output;
  // Listed in Uplinks although its Groups lack the area's group.
  TicRecord tic = Tic("2:2476/7", "secret", "listed");
  EXPECT_EQ(Resolve(tic, &output), TicOutcome::Proceed);
  EXPECT_EQ(output, "");

  // Group allowed: added to the empty Uplinks entry, saved at once.
  tic = Tic("2:2476/7", "secret", "FIDOINFO");
  // FIDOINFO has no Uplinks entry; CheckFeedRight creates it empty and then sets the address, and
  // the message takes the tag from the section name after "AREA ".
  EXPECT_EQ(Resolve(tic, &output), TicOutcome::Proceed);
  EXPECT_EQ(output, "Node '2:2476/7.0' added as Uplink in Area 'FIDOINFO'\n");
  ASSERT_TRUE(ProfileSelectSection("AREA FIDOINFO"));
  EXPECT_EQ(ProfileGetValue("Uplinks"), "2:2476/7.0");
  EXPECT_NE(ReadFile(ConfigPath).find("Uplinks         2:2476/7.0\r\n"), std::string::npos);
  // The next TIC passes without a second addition.
  tic = Tic("2:2476/7", "secret", "FIDOINFO");
  EXPECT_EQ(Resolve(tic, &output), TicOutcome::Proceed);
  EXPECT_EQ(output, "");

  // Neither listed nor in its groups; an area without Group is never fed.
  for (const char* area : {"FOREIGN", "NOGROUP"}) {
    tic = Tic("2:2476/7", "secret", area);
    EXPECT_EQ(Resolve(tic, &output), TicOutcome::SetAside);
    EXPECT_EQ(output, "Node '2:2476/7' is not allowed to feed Area '" + std::string(area) + "'\n");
  }
  // KILLONERROR is searched without case for IllegalFeed, so the refusal turns into Killed, and no
  // refused sender is ever added to Uplinks.
  MainSettings.killOnError = "Dupe illegalfeed";
  tic = Tic("2:2476/7", "secret", "FOREIGN");
  EXPECT_EQ(Resolve(tic, &output), TicOutcome::Killed);
  ASSERT_TRUE(ProfileSelectSection("AREA FOREIGN"));
  EXPECT_EQ(ProfileGetValue("Uplinks"), "");
}

// The expected tail follows the order in which CreateArea writes the entries; uplink 8.0 has no
// Desc, so the default text is used.
TEST_F(AreaResolutionTest, AutocreatesAreaWithTreeEntriesAndSave) {
  TicRecord tic = Tic("2:2476/8", "creator", "OS2.UTIL_NEW");
  std::string output;
  ASSERT_EQ(Resolve(tic, &output), TicOutcome::Proceed);
  EXPECT_EQ(output, "Autocreating area 'OS2.UTIL_NEW' by Node '2:2476/8'\n");
  EXPECT_TRUE(test::FileExists(dir_.Sub("new/OS2/UTIL/NEW")));
  const std::string expected = "\r\n;Autocreated\r\n"
                               "[AREA OS2.UTIL_NEW]\r\n"
                               "Group           NEWGRP\r\n"
                               "Path            " + dir_.Sub("new/OS2/UTIL/NEW") + "\r\n"
                               "Desc            No description available\r\n"
                               "Announce        NEWS\r\n"
                               "Flags           Crc32\r\n"
                               "Uplinks         2:2476/8.0\r\n"
                               "Downlinks       \r\n";
  const std::string saved = ReadFile(ConfigPath);
  ASSERT_GE(saved.size(), expected.size());
  EXPECT_EQ(saved.substr(saved.size() - expected.size()), expected);
  ASSERT_EQ(TickStatistics.autocreatedAreas.size(), 1u);
  EXPECT_EQ(TickStatistics.autocreatedAreas[0],
            "Area 'OS2.UTIL_NEW' by Node '2:2476/8' in Group 'NEWGRP'");

  // The TIC's Areadesc wins over the uplink's Desc.
  tic = Tic("2:2476/8", "creator", "SECOND");
  tic.areaDesc = "From the TIC";
  ASSERT_EQ(Resolve(tic, &output), TicOutcome::Proceed);
  ASSERT_TRUE(ProfileSelectSection("AREA SECOND"));
  EXPECT_EQ(ProfileGetValue("Desc"), "From the TIC");
  // UseAka is written only when the uplink has one, and 8.0 has none.
  EXPECT_FALSE(ProfileEntryExists("UseAka"));
}

// The section is written only once its directory exists.
TEST_F(AreaResolutionTest, AreaIsNotCreatedWithoutItsDirectory) {
  // The plain file at new/OS2 makes entering the area directory fail after the parent was entered,
  // which gives the subdirectory message rather than the NewArea-Path one.
  WriteFile(dir_.Sub("new/OS2"), "a file in the way");
  TicRecord tic = Tic("2:2476/8", "creator", "OS2.UTIL");
  std::string output;
  EXPECT_EQ(Resolve(tic, &output), TicOutcome::SetAside);
  EXPECT_EQ(output, "Error in creating Area subdirectory OS2.UTIL\n");
  EXPECT_FALSE(ProfileSelectSection("AREA OS2.UTIL"));
  // Nothing was saved, so the file is still exactly kConfig.
  EXPECT_EQ(ReadFile(ConfigPath), kConfig);
}

// An autocreated directory never is, holds or lies in one of the node's own
// directories or another area's; tags that would make one directory share
// it never, and monstrous tags are refused with a message.
TEST_F(AreaResolutionTest, AutocreateKeepsOutOfReservedDirectories) {
  MainSettings.holdDir = dir_.Sub("hold");
  MainSettings.dupeDir = dir_.Sub("dupe");
  TickDirs.mailerBase = dir_.Sub("out");
  TickDirs.tempDir = dir_.Sub("temp");
  TickDirs.passthru = dir_.Sub("new/pass");
  std::string output;
  // OS2.UTIL is created first, so its Path new/OS2/UTIL becomes a reserved directory for the cases
  // below.
  TicRecord first = Tic("2:2476/8", "creator", "OS2.UTIL");
  ASSERT_EQ(Resolve(first, &output), TicOutcome::Proceed) << output;
  const std::string deep = "A.B.C.D.E.F.G.H.I";
  const std::string longTag(3000, 'X');
  const struct {
    std::string autoCreateDir;  // empty: NewAreas (dir/new)
    std::string tag;
    std::string message;
  } cases[] = {
      {dir_.path(), "out", "its directory '" + dir_.Sub("out") + "' overlaps '" + dir_.Sub("out")},
      {dir_.path(), "in.x", "its directory '" + dir_.Sub("in/x") + "' overlaps '" + dir_.Sub("in")},
      {dir_.Sub("hold"), "TICS", "overlaps '" + dir_.Sub("hold")},
      {"", "PASS", "", },  // new/PASS is not new/pass on Linux: created
      {"", "pass.sub", "overlaps '" + dir_.Sub("new/pass")},
      {"", "OS2_UTIL", "overlaps '" + dir_.Sub("new/OS2/UTIL")},
      {"", "OS2..UTIL.", "overlaps '" + dir_.Sub("new/OS2/UTIL")},
      {"", "OS2", "its directory '" + dir_.Sub("new/OS2") + "' overlaps"},
      {"", deep, "not autocreated: its directory would have more than 8 levels"},
      {"", longTag, "not autocreated: its tag is longer than 80 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag.substr(0, 20));
    // The section is selected again each time, because resolving the previous TIC left another
    // section current.
    ASSERT_TRUE(ProfileSelectSection("UPLINK 2:2476/8.0"));
    if (c.autoCreateDir.empty()) {
      (void)ProfileDeleteEntry("AutoCreateDir");
    } else {
      (void)ProfileSetValue("AutoCreateDir", c.autoCreateDir);
    }
    TicRecord tic = Tic("2:2476/8", "creator", c.tag);
    const TicOutcome outcome = Resolve(tic, &output);
    if (c.message.empty()) {
      EXPECT_EQ(outcome, TicOutcome::Proceed) << output;
      continue;
    }
    EXPECT_EQ(outcome, TicOutcome::SetAside);
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    EXPECT_FALSE(ProfileSelectSection("AREA " + c.tag));
  }
  // Refused tags leave no directory behind, not even the first level of the deep tag.
  EXPECT_FALSE(test::FileExists(dir_.Sub("out")));
  EXPECT_FALSE(test::FileExists(dir_.Sub("new/A")));
}

TEST_F(AreaResolutionTest, RefusesToAutocreate) {
  std::string output;
  // No Autocreate, or a tag that would name a place.
  for (const char* area : {"NEWAREA", "../ETC", "A:B", "A\\B", "._."}) {
    const char* from = std::string(area) == "NEWAREA" ? "2:2476/7" : "2:2476/8";
    TicRecord tic = Tic(from, std::string(from) == "2:2476/7" ? "secret" : "creator", area);
    EXPECT_EQ(Resolve(tic, &output), TicOutcome::SetAside) << area;
    EXPECT_EQ(output, "Node '" + std::string(from) + "' not allowed to autocreate '" + area + "'\n");
    EXPECT_FALSE(ProfileSelectSection("AREA " + std::string(area)));
  }
  // A parent directory that cannot be made leaves no half area behind.
  WriteFile(dir_.Sub("blocker"), "x");
  // A parent below a regular file cannot be entered, so CreateArea stops before writing the
  // section.
  TickDirs.newAreas = dir_.Sub("blocker/sub");
  TicRecord tic = Tic("2:2476/8", "creator", "NEWAREA");
  EXPECT_EQ(Resolve(tic, &output), TicOutcome::SetAside);
  EXPECT_EQ(output, "Can't create/access NewArea-Path '" + dir_.Sub("blocker/sub") + "'\n");
  EXPECT_FALSE(ProfileSelectSection("AREA NEWAREA"));
}

TEST_F(AreaResolutionTest, LoadsAreaSettings) {
  // The lower-case tag finds [AREA OS2UTIL], and the Areadesc given in the TIC is replaced by the
  // area's Desc.
  TicRecord tic = Tic("2:2476/7", "secret", "os2util");
  tic.areaDesc = "sent by the uplink";
  AreaSettings area = LoadAreaSettings(tic);
  EXPECT_TRUE(area.exists);
  // The third address comes from the continuation line; line breaks and tabs become blanks before
  // the split.
  EXPECT_EQ(area.downlinks, (std::vector<std::string>{"2:240/1.0", "2:240/2.0", "2:240/3.0"}));
  EXPECT_EQ(area.useAka, "2:240/1000.1");
  EXPECT_TRUE(area.passthru);
  EXPECT_TRUE(area.noDupeCheck);
  EXPECT_EQ(tic.areaDesc, "OS/2 utilities");

  tic.area = "LISTED";
  area = LoadAreaSettings(tic);
  EXPECT_EQ(area.flags, " ");
  EXPECT_TRUE(area.downlinks.empty());
  EXPECT_FALSE(area.passthru || area.noDupeCheck || area.useAka);
  // LISTED has no Desc, so the TIC's description is removed rather than kept.
  EXPECT_FALSE(tic.areaDesc);

  tic.area = "MISSING";
  EXPECT_FALSE(LoadAreaSettings(tic).exists);
}

}  // namespace
}  // namespace zorvik
