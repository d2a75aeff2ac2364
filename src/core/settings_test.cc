/*
 * Tests LoadSettings, MatchOwnAddress and the directory-slash rewrite against configurations
 * written to a ZORVIK.CFG in a fresh temporary directory. Each test starts from
 * SettingsTest::SetUp, which empties the settings and run state and points ConfigPath into that
 * directory. Load writes a text and requires the section to be found; ExpectFatal runs the load in
 * a death test, matches the single error line and exit code 1, then checks that the file on disk
 * was not rewritten. MainWith builds variants of a minimal [MAIN] section that passes every
 * required-key check.
 */
#include "core/settings.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "core/file_utils.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "gtest/gtest.h"
#include "platform/fs.h"
#include "platform/hooks.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::Crlf;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using test::ConfigLines;
using test::KeyValues;

const KeyValues kMinimalMain = {
    {"HoldDir", "/node/hold"},       {"DupeDir", "/node/dupe"},     {"SYSOP", "John Doe"},
    {"RAIDALIAS", "Zorvik FileFix"}, {"DEFAULTORIGIN", "Our node"}, {"DEFAULTSUBJECT", "New files"},
    {"ADDRESS", "2:240/1"},          {"INBOUND", "/node/in"},       {"NETMAIL", "/node/netmail"},
};

// [MAIN] of kMinimalMain with the given keys replaced (a value of "-"
// removes the key) or appended.
std::string MainWith(const KeyValues& changes = {}) {
  return "[MAIN]\r\n" + ConfigLines(kMinimalMain, changes, " ");
}

// Builds count numbered words separated by single spaces, e.g. ("/in/", 3) gives "/in/1 /in/2
// /in/3", so a list can be filled exactly to or one past its limit; a count of 0 gives "".
std::string Words(const std::string& pattern, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    if (i > 1)
      text += ' ';
    text += pattern + std::to_string(i);
  }
  return text;
}

// gtest matches death-test output with POSIX extended expressions.
std::string Literal(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
      pattern += '\\';
    pattern += c;
  }
  return pattern;
}

class SettingsTest : public ::testing::Test {
 protected:
  // The reset comes first because LoadSettings reads the file only while the Profile is empty;
  // each test gets its own directory and ConfigPath.
  void SetUp() override {
    ResetSettings();
    ResetRunState();
    ConfigPath = dir_.Sub("ZORVIK.CFG");
  }

  // Emptying the Profile first makes this LoadSettings read the newly written file instead of
  // keeping the previous test case's configuration.
  void Load(const std::string& config, const char* section = "MAIN") {
    ResetSettings();
    WriteFile(ConfigPath, config);
    ASSERT_TRUE(LoadSettings(section)) << config;
  }

  // The run must end with "Error: <message> (<where>) \n" and exit code 1,
  // leaving the configuration as it was. With exact, message is the whole
  // text, where it stands included.
  void ExpectFatal(const std::string& config, const std::string& message,
                   const char* section = "MAIN", bool exact = false) {
    // Names the expected message in any failure report, since the fatal cases are checked in
    // loops.
    SCOPED_TRACE(message);
    ResetSettings();
    // An empty config writes no file at all, which is how the "not found" case is produced.
    if (!config.empty())
      WriteFile(ConfigPath, config);
    // The load runs in a child process, so ReportFatal's exit does not end the test; without exact
    // the pattern is "^Error: <message> (<anything>) \n$".
    EXPECT_EXIT(
        {
          (void)LoadSettings(section);
        },
        ::testing::ExitedWithCode(1),
        "^" + Literal("Error: " + message) + (exact ? "" : " \\(.*\\)") + Literal(" \n") + "$");
    // The child's writes reach the disk, so this comparison catches a slash removal saved before
    // the fatal error.
    if (!config.empty()) {
      EXPECT_EQ(ReadFile(ConfigPath), config);
    }
  }

  TempDir dir_;
};

// Only the required keys are set, so every other field must equal the initializer in
// MainSettingsRecord.
TEST_F(SettingsTest, MinimalMainGetsDefaults) {
  Load(MainWith());
  const MainSettingsRecord& s = MainSettings;
  EXPECT_EQ(s.holdDir, "/node/hold");
  EXPECT_EQ(s.raidAlias, "Zorvik FileFix");
  EXPECT_EQ(s.mainAddressText, "2:240/1");
  EXPECT_EQ(s.mainAddress, (FidoAddress{2, 240, 1, 0}));
  EXPECT_TRUE(s.akas.empty());
  EXPECT_FALSE(s.logFile);
  EXPECT_FALSE(s.killOnError);
  EXPECT_FALSE(s.notify);
  EXPECT_FALSE(s.downloadCounter);
  EXPECT_EQ(s.lowDiskLimit, 0);
  EXPECT_EQ(s.defaultMsgLen, 8000u);
  EXPECT_EQ(s.misc, " ");
  EXPECT_EQ(s.inboundDirs, std::vector<std::string>{"/node/in"});
  EXPECT_EQ(s.netmailDirs, std::vector<std::string>{"/node/netmail"});
  EXPECT_TRUE(s.domains.empty());
  EXPECT_EQ(s.rescanOldest, 30u);
  EXPECT_EQ(s.maxDescLen, 255u);
  EXPECT_EQ(s.ignoreMsgFrom, "Zorvik/2");
  // The section read stays current for the caller's own keys.
  EXPECT_EQ(ProfileCurrentSectionName(), "MAIN");
}

// The run works inside area directories at times; the files of [MAIN] must
// still be found where the sysop meant them: beside ZORVIK.CFG.
TEST_F(SettingsTest, RelativeFileNamesMeanTheConfigDirectory) {
  // Three relative names and one absolute one; "./foot.txt" is expected joined as written, without
  // being normalized.
  std::string config = MainWith({{"LOGFILE", "zorvik.log"},
                                 {"ECHOTOSS", "logs/echotoss.log"},
                                 {"HELPFILE", "help.txt"},
                                 {"DEFAULTHEADER", "/node/head.txt"},
                                 {"DEFAULTFOOTER", "./foot.txt"}});
  Load(config);
  const MainSettingsRecord& s = MainSettings;
  EXPECT_EQ(s.logFile, dir_.Sub("zorvik.log"));
  EXPECT_EQ(s.echoTossFile, dir_.Sub("logs/echotoss.log"));
  EXPECT_EQ(s.helpFile, dir_.Sub("help.txt"));
  EXPECT_EQ(s.defaultHeader, "/node/head.txt");
  EXPECT_EQ(s.defaultFooter, dir_.Sub("./foot.txt"));
  // What the sysop wrote stays in the configuration.
  EXPECT_EQ(ProfileGetValue("LOGFILE"), "zorvik.log");
  EXPECT_EQ(ReadFile(ConfigPath), config);

  // Logging is done from a subdirectory, and the log must still land beside ZORVIK.CFG and not in
  // the current directory.
  ASSERT_TRUE(MakeDirectory(dir_.Sub("area")) == FsResult::Ok);
  {
    WorkingDirectoryGuard guard;
    ASSERT_TRUE(ChangeDirectory(dir_.Sub("area")));
    WriteLog("inside an area");
  }
  EXPECT_NE(ReadFile(dir_.Sub("zorvik.log")).find("inside an area"), std::string::npos);
  EXPECT_FALSE(FileExists(dir_.Sub("area/zorvik.log")));
}

TEST_F(SettingsTest, FullMainSection) {
  // The AKA value holds an unparsable word that is skipped and a continuation line starting with
  // spaces; INBOUND and NETMAIL mix spaces, tabs, newlines and trailing slashes.
  Load(MainWith({{"AKA", "2:240/2 junk  2:240/3.7\r\n                1:1/1"},
                 {"LOGFILE", "zorvik.log"},
                 {"KILLONERROR", "Orphan Dupe"},
                 {"MISC", "AllAka"},
                 {"INBOUND", "/node/in/ /node/prot\n                /node/unsec/"},
                 {"HatchDir", "/node/hatch"},
                 {"NETMAIL", "/node/netmail/\t/node/mail2"},
                 {"Notify", "Sysop"},
                 {"DOMAIN", "/node/out 2 /node/fido/ 21"},
                 {"DownLoadCounter", "2 [ ] 14"},
                 {"KillFileExt", "exe"},
                 {"IGNOREMSGFROM", "Robot"}}));
  const MainSettingsRecord& s = MainSettings;
  EXPECT_EQ(s.akas, (std::vector<FidoAddress>{{2, 240, 2, 0}, {2, 240, 3, 7}, {1, 1, 1, 0}}));
  EXPECT_EQ(s.logFile, dir_.Sub("zorvik.log"));
  EXPECT_EQ(s.killOnError, "Orphan Dupe");
  EXPECT_EQ(s.misc, "AllAka");
  EXPECT_EQ(s.inboundDirs,
            (std::vector<std::string>{"/node/in", "/node/prot", "/node/unsec", "/node/hatch"}));
  EXPECT_EQ(s.netmailDirs, (std::vector<std::string>{"/node/netmail", "/node/mail2"}));
  EXPECT_EQ(s.notify, "Sysop");
  ASSERT_EQ(s.domains.size(), 2u);
  EXPECT_EQ(s.domains[1].zone, 21);
  EXPECT_EQ(s.domains[1].outboundPath, "/node/fido");
  // "2 [ ] 14" means a two-character field between "[" and "]", which gives "[ 0]" and column 14.
  EXPECT_EQ(s.downloadCounter, "[ 0]");
  EXPECT_EQ(s.downloadCounterColumn, 14);
  EXPECT_EQ(s.killFileExt, "exe");
  EXPECT_EQ(s.ignoreMsgFrom, "Robot");

  // The point is part of the match: 2:240/3.0 differs from the AKA 2:240/3.7, so matched falls
  // back to mainAddress.
  FidoAddress matched;
  EXPECT_TRUE(MatchOwnAddress({2, 240, 3, 7}, &matched));
  EXPECT_EQ(matched, (FidoAddress{2, 240, 3, 7}));
  EXPECT_FALSE(MatchOwnAddress({2, 240, 3, 0}, &matched));
  EXPECT_EQ(matched, s.mainAddress);
}

// A number that is too small, too large or not a number takes the fallback instead. LOWDISKLIMIT
// counts in millions of bytes, both bare ("5000" gives 5000000000) and with MB. An overflowing
// value clamps to 9223372036854000000, the largest multiple of 1000000 that fits in int64.
// UnpackMaxKB is multiplied by 1024, so 4194304 gives exactly 4294967296; one more falls back to
// 16777216. OrphanWait allows 0 to 10080.
TEST_F(SettingsTest, NumbersOutsideTheirRangeFallBack) {
  struct Case {
    const char* key;
    const char* value;
    std::int64_t expected;
  } cases[] = {
      {"DEFAULTMSGLEN", "1000", 8000},
      {"DEFAULTMSGLEN", "2000", 2000},
      {"DEFAULTMSGLEN", "64001", 8000},
      {"DEFAULTMSGLEN", "-3000", 8000},
      {"MaxDescLen", "100", 255},
      {"MaxDescLen", "1023", 1023},
      {"RESCANOLDEST", "0", 30},
      {"RESCANOLDEST", "9999", 9999},
      {"LOWDISKLIMIT", "12MB", 12000000},
      {"LOWDISKLIMIT", "none", 0},
      {"LOWDISKLIMIT", "5000", 5000000000},
      {"LOWDISKLIMIT", "99999999999999999999", 9223372036854000000},
      {"OrphanWait", "0", 0},
      {"OrphanWait", "10081", 60},
      {"UnpackMaxFiles", "0", 1000},
      {"UnpackMaxFiles", "20", 20},
      {"UnpackMaxKB", "4194304", 4294967296},
      {"UnpackMaxKB", "4194305", 16777216},
  };
  for (const Case& c : cases) {
    Load(MainWith({{c.key, c.value}}));
    const std::string key = c.key;
    // The field is picked by the key name, and LOWDISKLIMIT falls to the last branch. The unsigned
    // fields are widened to int64 so that one expectation type covers them all.
    std::int64_t actual = key == "DEFAULTMSGLEN"    ? MainSettings.defaultMsgLen
                          : key == "MaxDescLen"     ? MainSettings.maxDescLen
                          : key == "RESCANOLDEST"   ? MainSettings.rescanOldest
                          : key == "OrphanWait"     ? MainSettings.orphanWaitMinutes
                          : key == "UnpackMaxFiles" ? MainSettings.unpackMaxFiles
                          : key == "UnpackMaxKB"    ? static_cast<std::int64_t>(
                                                       MainSettings.unpackMaxBytes)
                                                    : MainSettings.lowDiskLimit;
    EXPECT_EQ(actual, c.expected) << c.key << " " << c.value;
  }
}

TEST_F(SettingsTest, ListsAtTheirLimitsAndAkaEndMarker) {
  // Ten INBOUND entries plus HatchDir make the largest accepted list of 11; eleven INBOUND entries
  // alone are fatal.
  Load(MainWith({{"INBOUND", Words("/in/", 10)}, {"HatchDir", "/hatch"}}));
  EXPECT_EQ(MainSettings.inboundDirs.size(), 11u);
  EXPECT_EQ(MainSettings.inboundDirs.back(), "/hatch");

  // The unparsable "bogus" does not count, so 31 valid AKAs are accepted, and 20 netmail folders
  // is the accepted maximum.
  Load(MainWith({{"NETMAIL", Words("/nm/", 20)}, {"AKA", "bogus  " + Words("1:1/", 31)}}));
  EXPECT_EQ(MainSettings.netmailDirs.size(), 20u);
  EXPECT_EQ(MainSettings.akas.size(), 31u);

  std::string domains;
  // 126 path-and-zone pairs are accepted; 127 are fatal in EveryFatalMessage.
  for (int i = 1; i <= 126; ++i)
    domains += " /out/d" + std::to_string(i) + " " + std::to_string(i);
  Load(MainWith({{"DOMAIN", domains}, {"AKA", "1:1/1 0:0/0.0 1:1/2"}}));
  EXPECT_EQ(MainSettings.domains.size(), 126u);
  // A zone-0 address ends the AKA list for everybody.
  EXPECT_EQ(MainSettings.akas, std::vector<FidoAddress>{(FidoAddress{1, 1, 1, 0})});
}

// The leading number is the width of the field between the two bracket characters, and the zero is
// right-aligned in it: "3 < > 25" gives "<  0>". Without a column, as in "1()", the column stays
// 0.
TEST_F(SettingsTest, DownloadCounterForms) {
  struct Case {
    const char* value;
    const char* counter;
    int column;
  } cases[] = {{"2 [ ] 14", "[ 0]", 14}, {"1()", "(0)", 0}, {"3 < > 25", "<  0>", 25}};
  for (const Case& c : cases) {
    Load(MainWith({{"DownLoadCounter", c.value}}));
    EXPECT_EQ(MainSettings.downloadCounter, c.counter) << c.value;
    EXPECT_EQ(MainSettings.downloadCounterColumn, c.column) << c.value;
  }
}

TEST_F(SettingsTest, SectionNamesAndConfigNameIgnoreCase) {
  std::string config = MainWith();
  // Replaces the first six characters "[MAIN]", so only the header's case changes.
  config.replace(0, 6, "[main]");
  ResetSettings();
  // The file is written as "Zorvik.Cfg" while ConfigPath names ZORVIK.CFG, so the file name is
  // found regardless of letter case.
  WriteFile(dir_.Sub("Zorvik.Cfg"), config);
  ASSERT_TRUE(LoadSettings("main"));
  EXPECT_EQ(MainSettings.sysopName, "John Doe");
  // A missing section returns false instead of ending the run, for MAXCTL as well as any other
  // name.
  EXPECT_FALSE(LoadSettings("MAXCTL"));
  EXPECT_FALSE(LoadSettings("AREA"));
}

TEST_F(SettingsTest, MaxctlSection) {
  // MAX_DISGRACE and MAX_DEMOTED are both given, and the disgrace level is expected to hold
  // MAX_DEMOTED's value.
  Load(MainWith() +
           "[MAXCTL]\r\nMAX_VERSION 3\r\nMAX_UPLOAD /bbs/upload\r\nMAX_START 300\r\n"
           "MAX_DEFAULT_ACCESS Normal\r\nMAX_EXCLUDE priv\r\nMAX_DISGRACE dis\r\n"
           "MAX_DEMOTED dem\r\nMAX_TWIT twit\r\nMAX_TXTLINE_1 Mixed Case\r\n",
       "MAXCTL");
  const MainSettingsRecord& s = MainSettings;
  EXPECT_TRUE(s.maxVersion3);
  EXPECT_EQ(s.maxUpload, "/bbs/upload");
  EXPECT_EQ(s.maxStart, 300);
  EXPECT_EQ(s.maxDefaultAccess, "Normal");
  // Level and exclude values are upper-cased, while MAX_DEFAULT_ACCESS and the text lines keep
  // their case; an absent MAX_LOCAL leaves an empty string.
  EXPECT_EQ(s.maxExclude, "PRIV");
  EXPECT_EQ(s.maxLevelDisgrace, "DEM");
  EXPECT_EQ(s.maxLevelTwit, "TWIT");
  EXPECT_EQ(s.maxTextLine1, "Mixed Case");
  EXPECT_EQ(s.maxLocal, "");
  EXPECT_EQ(ProfileCurrentSectionName(), "MAXCTL");
}

TEST_F(SettingsTest, TrailingSlashIsRemovedOnceAndSavedAtOnce) {
  // DupeDir is the root "/", which must keep its slash, while INBOUND's slash is stripped only in
  // the record read.
  WriteFile(ConfigPath, MainWith({{"HoldDir", "/node/hold/"},
                                  {"DupeDir", "/"},
                                  {"HatchDir", "/node/hatch/"},
                                  {"INBOUND", "/node/in/"}}));
  ASSERT_TRUE(LoadSettings("MAIN"));
  EXPECT_EQ(MainSettings.holdDir, "/node/hold");
  EXPECT_EQ(MainSettings.dupeDir, "/");
  EXPECT_EQ(MainSettings.inboundDirs, (std::vector<std::string>{"/node/in", "/node/hatch"}));
  // Only the two lines that lost their slash are written anew.
  const std::string rewritten = MainWith({{"HoldDir", "/node/hold"},
                                          {"DupeDir", "/"},
                                          {"HatchDir", "/node/hatch"},
                                          {"INBOUND", "/node/in/"}});
  EXPECT_EQ(ReadFile(ConfigPath), rewritten);

  // The next run finds nothing to remove and writes nothing.
  ResetSettings();
  // Any rename during the second load marks a failure, which shows that a configuration already
  // clean is not saved again.
  ScopedHooks hooks;
  hooks->renameFile = [](const std::string&, const std::string&, std::string* err) {
    ADD_FAILURE() << "configuration written again";
    if (err)
      *err = "unexpected";
    return FsResult::Failed;
  };
  ASSERT_TRUE(LoadSettings("MAIN"));
  EXPECT_EQ(ReadFile(ConfigPath), rewritten);
}

TEST_F(SettingsTest, ExampleConfigurationLoadsAndRoundTrips) {
  // Loads the example configuration shipped in the source tree, so that the example stays valid
  // for every rule tested here.
  std::string example = ReadFile(test::SourceDir() + "/examples/ZORVIK.CFG");
  ASSERT_FALSE(example.empty());
  // The log of an installed node; here, one beside the configuration.
  const std::string installedLog = "/var/log/ftn/zorvik.log";
  ASSERT_NE(example.find(installedLog), std::string::npos);
  // Points the log at the temporary directory, so that the load does not write to the installed
  // location.
  example.replace(example.find(installedLog), installedLog.size(), dir_.Sub("zorvik.log"));
  Load(example);
  EXPECT_EQ(MainSettings.inboundDirs.size(), 2u);  // INBOUND and HatchDir
  EXPECT_EQ(MainSettings.akas.size(), 2u);
  EXPECT_EQ(MainSettings.domains.size(), 1u);
  EXPECT_EQ(MainSettings.downloadCounter, "[ 0]");
  ASSERT_TRUE(LoadSettings("MAXCTL"));
  EXPECT_TRUE(MainSettings.maxVersion3);

  // Written back, every comment stays and a second write changes nothing.
  ASSERT_TRUE(ProfileSave(ConfigPath));
  const std::string written = ReadFile(ConfigPath);
  // Counting ';' checks that the comments of the example are written back rather than dropped.
  EXPECT_EQ(std::count(written.begin(), written.end(), ';'),
            std::count(example.begin(), example.end(), ';'));
  // Reloading the saved text and saving again must give identical bytes, so a second save changes
  // nothing.
  Load(written);
  ASSERT_TRUE(ProfileSave(ConfigPath));
  EXPECT_EQ(ReadFile(ConfigPath), written);
}

TEST_F(SettingsTest, EveryFatalMessage) {
  // No file is written, so the message names the full path and the system error. It is matched
  // exactly because it has no key-and-line suffix.
  ExpectFatal("",
              "ZORVIK.CFG not found ! (cannot open '" + ConfigPath +
                  "': No such file or directory)",
              "MAIN", true);
  // A valid MAX_UPLOAD and MAX_DEFAULT_ACCESS, so only the version is at fault in the first case.
  const std::string maxctl = "[MAXCTL]\r\nMAX_UPLOAD /up\r\nMAX_DEFAULT_ACCESS Normal\r\n";
  ExpectFatal(maxctl + "MAX_VERSION 4\r\n", "Unknown Maxixmus-Version in CFG", "MAXCTL");
  ExpectFatal("[MAXCTL]\r\nMAX_DEFAULT_ACCESS Normal\r\n", "Missing entry ZORVIK.CFG--> MAX_UPLOAD",
              "MAXCTL");
  ExpectFatal("[MAXCTL]\r\nMAX_UPLOAD /up\r\n",
              "Default - Access Level in ZORVIK.CFG illegal or missing !", "MAXCTL");

  std::string domains127;
  // 127 entries, one past the 126 accepted above, each with a valid path and zone so that only the
  // count is at fault.
  for (int i = 1; i <= 127; ++i)
    domains127 += " /o" + std::to_string(i) + "/x 2";
  // An empty HoldDir counts as missing. DOMAIN fails on a missing zone, a relative path, zone 0 or
  // trailing letters. A field width of 0 or 12, a missing closing character or a bad column give
  // the definition error, while columns 13 and 26 get their own range message.
  const std::pair<KeyValues, std::string> cases[] = {
      {{{"HoldDir", "-"}}, "HoldDir entry missing in CFG !"},
      {{{"HoldDir", ""}}, "HoldDir entry missing in CFG !"},  // present, but empty
      {{{"DupeDir", "-"}}, "DupeDir entry in CFG missing!"},
      {{{"SYSOP", "-"}}, "Missing SysOp-Name in ZORVIK.CFG !"},
      {{{"RAIDALIAS", "-"}}, "Missing Raid-Alias Name(s) in ZORVIK.CFG !"},
      {{{"DEFAULTORIGIN", "-"}}, "Missing default Origin-Line in ZORVIK.CFG !"},
      {{{"DEFAULTSUBJECT", "-"}}, "Missing default Announce-Subject in ZORVIK.CFG !"},
      {{{"ADDRESS", "-"}}, "Missing Main-Address in ZORVIK.CFG !"},
      {{{"ADDRESS", "2:240"}}, "Illegal MainAka in CFG !"},
      {{{"AKA", Words("1:1/", 31) + " 1:1/99"}}, "Too many AKA's defined in CFG"},
      {{{"INBOUND", "-"}}, "Inbound(s) in CFG illegal or missing !"},
      {{{"INBOUND", Words("/in/", 11)}}, "Too many Inbound-Directories in CFG (>10) !"},
      {{{"NETMAIL", "-"}}, "NETMAIL-folders(s) in CFG illegal or missing !"},
      {{{"NETMAIL", Words("/nm/", 21)}}, "Too many netmail-folders in CFG (>20) !"},
      {{{"DOMAIN", "/out 2 /fido"}}, "Illegal Domain in CFG !"},
      {{{"DOMAIN", "out 2"}}, "Illegal Domain in CFG !"},
      {{{"DOMAIN", "/out 0"}}, "Illegal Domain in CFG !"},
      {{{"DOMAIN", "/out 2x"}}, "Illegal Domain in CFG !"},
      {{{"DOMAIN", domains127}}, "Too many Domains defined in CFG"},
      {{{"DownLoadCounter", "0 [ ]"}}, "Illegal download-counter definition in CFG !"},
      {{{"DownLoadCounter", "12 [ ]"}}, "Illegal download-counter definition in CFG !"},
      {{{"DownLoadCounter", "2 ["}}, "Illegal download-counter definition in CFG !"},
      {{{"DownLoadCounter", "2 [ ] 14x"}}, "Illegal download-counter definition in CFG !"},
      {{{"DownLoadCounter", "2 [ ] 0"}}, "Illegal download-counter definition in CFG !"},
      {{{"DownLoadCounter", "2 [ ] 26"}}, "Download-counter tabsize out of range (< 14 or >25) !"},
      {{{"DownLoadCounter", "2 [ ] 13"}}, "Download-counter tabsize out of range (< 14 or >25) !"},
  };
  // Each case is a valid minimal section with one change, so each message comes from that change
  // alone.
  for (const auto& [changes, message] : cases)
    ExpectFatal(MainWith(changes), message);

  // The inherited text is followed by the key, its value, the file and line.
  ExpectFatal(MainWith({{"ADDRESS", "2:240-1"}}),
              "Illegal MainAka in CFG ! (ADDRESS '2:240-1', ZORVIK.CFG line 8)", "MAIN", true);
  ExpectFatal(MainWith({{"ADDRESS", "2:240/1O"}}),
              "Illegal MainAka in CFG ! (ADDRESS '2:240/1O', ZORVIK.CFG line 8)", "MAIN", true);
  ExpectFatal(MainWith({{"SYSOP", "-"}}),
              "Missing SysOp-Name in ZORVIK.CFG ! (SYSOP missing, ZORVIK.CFG line 1)", "MAIN",
              true);
  ExpectFatal(MainWith({{"DownLoadCounter", "2 [ ] 26"}}),
              "Download-counter tabsize out of range (< 14 or >25) ! "
              "(DownLoadCounter '2 [ ] 26', ZORVIK.CFG line 11)",
              "MAIN", true);
}

}  // namespace
}  // namespace zorvik
