/*
 * Tests ImportFile on a temporary node: an inbound holding new.zip with its TIC, and a
 * configuration with the areas FILES (group G1, announced as NEWS) and OTHER (group G2), linked by
 * the dupe group G1 -> G1 G2. Hooks pin the clock, and some tests also fake free space, linking
 * and copying. Each test sets area flags, KILLONERROR words or TIC fields, calls Import, then
 * checks the outcome, the area directory, the FILES.BBS text, the log, TickStatistics, Errorlevel
 * and the announcement entries. Table tests reset only the statistics per case, so files in the
 * area carry over from one case to the next.
 */
#include "tick/import.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "messages/announce.h"
#include "platform/crc32.h"
#include "platform/fs.h"
#include "platform/hooks.h"
#include "test_util.h"
#include "tick/area_resolution.h"
#include "tic/tic_file.h"
#include "tick/tick_run.h"
#include "tick/tick_stats.h"

namespace zorvik {
namespace {

using test::ListDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Pinned through hooks_->now; without TrueDate the area's copy gets this modification time, as the
// first test checks.
constexpr std::time_t kImportTime = 1700000000;  // pinned "now"
// The received file's own time, which TrueDate keeps on the area's copy.
constexpr std::time_t kReceivedTime = 1600000000;
// Twenty bytes long, matching the TIC's Size of 20 and the size the announcement records.
constexpr char kPayload[] = "new archive contents";

// A node with one inbound file NEW.ZIP (stored as new.zip) and its TIC, and
// the areas FILES (group G1, announced) and OTHER (group G2) of the dupe
// group G1 -> G1 G2.
class ImportTest : public ::testing::Test {
 protected:
  // Every global the import reads or counts into is reset first, so state left by an earlier test
  // cannot leak into this one.
  void SetUp() override {
    ResetSettings();
    ResetRunState();
    ResetProfile();
    ResetTickRun();
    ResetTickStatistics();
    ResetAnnouncements();
    TicClear(&tic_);
    hooks_->now = [] { return kImportTime; };

    ConfigPath = node_.Sub("ZORVIK.CFG");
    MainSettings.logFile = node_.Sub("zorvik.log");
    MainSettings.dupeDir = node_.Sub("dupes");
    TickDirs.passthru = node_.Sub("pass");
    TickDirs.tempDir = node_.Sub("temp");
    // Writes and loads the base configuration; tests that need other sections rewrite ConfigPath
    // themselves.
    WriteConfig("");

    // Stored in lower case while the TIC names NEW.ZIP, so every test also exercises names that
    // differ only in letter case.
    WriteFile(node_.Sub("in/new.zip"), kPayload);
    (void)SetFileModTime(node_.Sub("in/new.zip"), kReceivedTime);
    WriteFile(node_.Sub("in/NEW.TIC"), "File NEW.ZIP\r\n");
    where_.inboundDir = node_.Sub("in");
    where_.ticName = "NEW.TIC";
    where_.ticPath = node_.Sub("in/NEW.TIC");
    where_.fileName = "new.zip";
    where_.filePath = node_.Sub("in/new.zip");

    tic_.file = "NEW.ZIP";
    tic_.area = "FILES";
    tic_.desc = "A new file";
    // The trailing newline shows that the announcement still reads a size of 20.
    tic_.size = "20\n";
    tic_.longDescLines = "";
    area_.areaTag = "FILES";
    area_.exists = true;
  }

  // The configuration with extra lines for [AREA FILES] (its Flags and the
  // like), loaded into the profile.
  void WriteConfig(const std::string& filesExtra) {
    // The extra lines go into [AREA FILES] after its Announce line, so a test can add keys such as
    // Flags there.
    WriteFile(ConfigPath, "[GROUP G1]\r\nDupeGroups G1 G2\r\n"
                          "[AREA FILES]\r\nGroup G1\r\nPath " + node_.Sub("files") +
                              "\r\nAnnounce NEWS\r\n" + filesExtra +
                              "[AREA OTHER]\r\nGroup G2\r\nPath " + node_.Sub("other") + "\r\n");
    // A failing ASSERT here only leaves this helper, not the calling test.
    ASSERT_TRUE(ProfileLoad(ConfigPath));
  }

  void SetFlags(const std::string& flags) {
    area_.flags = flags;
    // The import reads area.noDupeCheck, not the flag text, so this mirrors what LoadAreaSettings
    // would derive (a case-sensitive match on NoDupeChk).
    area_.noDupeCheck = flags.find("NoDupeChk") != std::string::npos;
  }

  // ImportFile writes the full path of the area's copy into target_ on success.
  TicOutcome Import() { return ImportFile(tic_, &area_, where_, &target_); }
  std::string Log() const { return ReadFile(node_.Sub("zorvik.log")); }
  std::string Files(const std::string& name) const { return node_.Sub("files/" + name); }

  TempDir node_;
  ScopedHooks hooks_;
  TicRecord tic_;
  AreaSettings area_;
  TicLocation where_;
  std::string target_;
};

TEST_F(ImportTest, CopiesListsAndAnnouncesTheFile) {
  ASSERT_EQ(Import(), TicOutcome::Proceed);
  EXPECT_FALSE(area_.passthru);
  EXPECT_EQ(target_, Files("NEW.ZIP"));
  EXPECT_EQ(ReadFile(Files("NEW.ZIP")), kPayload);
  EXPECT_EQ(FileModTime(Files("NEW.ZIP")), kImportTime);
  // The listing did not exist before; it is created holding only the new entry, taken from the
  // TIC's Desc.
  EXPECT_EQ(ReadFile(Files("FILES.BBS")), "NEW.ZIP A new file\r\n");
  EXPECT_EQ(Errorlevel & kErrorlevelImported, kErrorlevelImported);
  // The received file stays until the driver has forwarded it.
  EXPECT_TRUE(test::FileExists(where_.filePath));
  ASSERT_EQ(AnnounceEntries().size(), 1u);
  EXPECT_EQ(AnnounceEntries()[0].fileName, "NEW.ZIP");
  // The Size text "20\n" is read as the number 20.
  EXPECT_EQ(AnnounceEntries()[0].size, 20);
  EXPECT_EQ(AnnounceEntries()[0].group, "G1");
  EXPECT_EQ(AnnounceEntries()[0].announceTags, std::vector<std::string>{"NEWS"});
}

// DownloadCounter at column 14 pads NEW.ZIP (7 characters) with six spaces; the Ldesc lines are
// joined with spaces to replace Desc in both the listing and the announcement.
TEST_F(ImportTest, ListingDetailsFollowTheAreaFlags) {
  MainSettings.downloadCounter = "[ 0]";
  MainSettings.downloadCounterColumn = 14;
  SetFlags("TrueDate HighBit");
  tic_.desc = "caf\xe9 \xff";
  tic_.longDescLines = "Ldesc Long one\nLdesc Long two\n";
  ASSERT_EQ(Import(), TicOutcome::Proceed);
  EXPECT_EQ(FileModTime(Files("NEW.ZIP")), kReceivedTime);
  EXPECT_EQ(ReadFile(Files("FILES.BBS")), "NEW.ZIP      [ 0] Long one Long two \r\n");
  EXPECT_EQ(AnnounceEntries()[0].description, "Long one\nLong two\n");

  // The second import meets NEW.ZIP already in the area, so NoDupeChk is needed for it to
  // overwrite. Without TrueDate and without Ldesc lines, the listing falls back to Desc: with
  // HighBit the byte 0xE9 is kept there, while 0xFF does not appear.
  ResetAnnouncements();
  tic_.longDescLines = "";
  SetFlags("NoDupeChk HighBit");
  ASSERT_EQ(Import(), TicOutcome::Proceed);
  EXPECT_EQ(ReadFile(Files("FILES.BBS")), "NEW.ZIP      [ 0] caf\xe9 \r\n");
}

TEST_F(ImportTest, AreaWithoutAnnounceImportsWithoutRecord) {
  // This configuration has no Announce key and gives Path with a trailing slash.
  WriteFile(ConfigPath, "[AREA FILES]\r\nGroup G1\r\nPath " + node_.Sub("files") + "/\r\n");
  ASSERT_TRUE(ProfileLoad(ConfigPath));
  ASSERT_EQ(Import(), TicOutcome::Proceed);
  EXPECT_TRUE(AnnounceEntries().empty());
  // The trailing "/" of Path left the configuration at once.
  EXPECT_NE(ReadFile(ConfigPath).find(node_.Sub("files") + "\r\n"), std::string::npos);
}

// Each case stops the import before any copy: a missing Group, a missing or uncreatable Path, too
// little free space, or a bad CRC.
TEST_F(ImportTest, RefusalsBeforeTheCopy) {
  struct Case {
    const char* label;
    std::string config;  // replaces the [AREA FILES] section when not empty
    const char* flags;
    const char* killOnError;
    std::optional<std::uint64_t> freeBytes;
    const char* crc;
    TicOutcome outcome;
    std::string message;
  };
  const std::uint32_t crc = Crc32(kPayload);
  char crcText[16];
  // Eight lower-case hex digits of the payload's real CRC-32, reused below for the passing case.
  std::snprintf(crcText, sizeof crcText, "%08x", static_cast<unsigned>(crc));
  const std::string pathLine = "Path " + node_.Sub("files") + "\r\n";
  // The uncreatable Path lies below the regular file in/new.zip. The low-space cases differ only
  // in KILLONERROR: "Dupe" lacks DiskFull, so the file is set aside, while "diskfull" matches
  // without regard to case and the file is killed. The BadCrc kill also needs the Crc32 flag,
  // which is matched in any letter case.
  const Case cases[] = {
      {"no group", "[AREA FILES]\r\n" + pathLine, " ", "", std::nullopt, nullptr,
       TicOutcome::SetAside, "Missing group in area 'FILES', skipping file"},
      {"no path", "[AREA FILES]\r\nGroup G1\r\n", " ", "", std::nullopt, nullptr,
       TicOutcome::SetAside, "Error creating/accessing subdir ' for area 'FILES'"},
      {"path not creatable", "[AREA FILES]\r\nGroup G1\r\nPath " + node_.Sub("in/new.zip/x") +
           "\r\n", " ", "", std::nullopt, nullptr, TicOutcome::SetAside,
       "Error creating/accessing subdir '" + node_.Sub("in/new.zip/x") + " for area 'FILES'"},
      {"low disk space", "", " ", "Dupe", 999999, nullptr, TicOutcome::SetAside,
       "Insufficent Disk Space (curr. area = '" + node_.Sub("files") + "') !!!"},
      {"low disk space, killed", "", " ", "diskfull", 0, nullptr, TicOutcome::Killed,
       "File was deleted (KillOnError) !"},
      {"bad crc", "", "Crc32", "", std::nullopt, "0x12345678", TicOutcome::SetAside,
       "CRC32 Error in File 'NEW.ZIP' "},
      {"bad crc, killed", "", "CRC32", "BadCrc", std::nullopt, "0", TicOutcome::Killed,
       "CRC32 Error in File 'NEW.ZIP' "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetTickStatistics();
    if (c.config.empty()) {
      WriteConfig("");
    } else {
      WriteFile(ConfigPath, c.config);
      ASSERT_TRUE(ProfileLoad(ConfigPath));
    }
    // The default free space below equals this limit, which CheckFreeSpace accepts.
    MainSettings.lowDiskLimit = 1000000;
    MainSettings.killOnError = c.killOnError;
    // Static, because the lambda captures nothing and can only reach a variable with static
    // storage.
    static std::optional<std::uint64_t> freeBytes;
    freeBytes = c.freeBytes.value_or(1000000);
    hooks_->diskFreeBytes = [](const std::string&) { return freeBytes; };
    SetFlags(c.flags);
    tic_.crc = c.crc ? std::optional<std::string>(c.crc) : std::nullopt;
    EXPECT_EQ(Import(), c.outcome);
    // Each log line ends in " \n", so this find also checks that the message ends where expected.
    EXPECT_NE(Log().find(c.message + " \n"), std::string::npos) << Log();
    EXPECT_FALSE(test::FileExists(Files("NEW.ZIP")));
    // Only the two cases that carry a Crc line count a CRC error.
    EXPECT_EQ(TickStatistics.crcErrors, c.crc ? 1 : 0);
    // Nothing was imported in any case, so no Errorlevel bit is set.
    EXPECT_EQ(Errorlevel, 0);
  }
  // Exactly LOWDISKLIMIT bytes free, and a good CRC in any case or form, pass.
  WriteConfig("");
  MainSettings.killOnError.reset();
  hooks_->diskFreeBytes = [](const std::string&) -> std::optional<std::uint64_t> {
    return 1000000;
  };
  SetFlags("Crc32");
  // A leading space, a "0X" prefix and upper-case hex digits are all accepted by ParseCrcText.
  tic_.crc = std::string(" 0X") + crcText;
  for (char& ch : *tic_.crc) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(Import(), TicOutcome::Proceed);

  // Free space beyond 4 GiB never wraps into a small figure.
  (void)RemoveFile(Files("NEW.ZIP"));
  hooks_->diskFreeBytes = [](const std::string&) -> std::optional<std::uint64_t> {
    // 4 GiB plus 1000 bytes; NEW.ZIP was removed first so that this import is not refused as a
    // duplicate.
    return (std::uint64_t{1} << 32) + 1000;
  };
  EXPECT_EQ(Import(), TicOutcome::Proceed);
}

// Without Crc32 in Flags a wrong Crc still keeps the file out, but
// KILLONERROR BadCrc does not delete it; a Crc line without digits is no CRC.
TEST_F(ImportTest, CrcIsCheckedWithoutTheFlagButNeverKills) {
  // Without the Crc32 flag, KILLONERROR BadCrc cannot kill, so the mismatch is only set aside.
  MainSettings.killOnError = "BadCrc";
  tic_.crc = "DEADBEEF";
  EXPECT_EQ(Import(), TicOutcome::SetAside);
  EXPECT_FALSE(test::FileExists(Files("NEW.ZIP")));
  EXPECT_EQ(TickStatistics.crcErrors, 1);
  // A Crc line holding no hex digit counts as having no CRC, so the import goes ahead.
  tic_.crc = " ";
  EXPECT_EQ(Import(), TicOutcome::Proceed);
}

// A name already in the area, in any letter case, is a duplicate unless NoDupeChk or a usable
// Replaces of the file's own name allows an overwrite. Kill only happens when the area's bytes
// equal the received ones (areaBefore is kPayload in that case).
TEST_F(ImportTest, ExistingFileIsADuplicate) {
  struct Case {
    const char* label;
    const char* flags;
    const char* killOnError;
    std::optional<std::string> replaces;
    TicOutcome outcome;
    const char* areaFile;  // contents of the area's copy afterwards
    const char* areaBefore = "old";
  };
  // Replaces "new.zip" is usable because that file lies in the area, and HandleReplaces finds the
  // file's own name in it, so the copy replaces the file. Under NoReplace, Replaces is dropped and
  // the file is an ordinary duplicate.
  const Case cases[] = {
      {"set aside", " ", "", std::nullopt, TicOutcome::SetAside, "old"},
      {"killed when the area holds the same bytes", " ", "Orphan Dupe", std::nullopt,
       TicOutcome::Killed, kPayload, kPayload},
      // A short copy left by a power loss, or another file of the same name:
      // the received file is the only full copy and must not be deleted.
      {"kept when the area's copy differs", " ", "Orphan Dupe", std::nullopt,
       TicOutcome::SetAside, "old"},
      {"NoDupeChk overwrites", "NoDupeChk", "Dupe", std::nullopt, TicOutcome::Proceed, kPayload},
      {"Replaces of its own name overwrites", " ", "Dupe", "new.zip", TicOutcome::Proceed,
       kPayload},
      {"NoReplace ignores Replaces", "NoReplace", "", "NEW.ZIP", TicOutcome::SetAside, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetTickStatistics();
    // A new file, not the old one rewritten: the area's copy of the case
    // before may be the received file under a second name.
    std::remove(Files("new.zip").c_str());
    WriteFile(Files("new.zip"), c.areaBefore);
    WriteFile(Files("FILES.BBS"), "new.zip old text\r\n");
    MainSettings.killOnError = c.killOnError;
    SetFlags(c.flags);
    tic_.replaces = c.replaces;
    EXPECT_EQ(Import(), c.outcome);
    // The one copy keeps its name, whatever the letter case of the TIC.
    std::vector<std::string> names = {"FILES.BBS", "new.zip"};
    // Whenever the listing is rewritten, the previous version is kept as FILES.BAK.
    if (c.outcome == TicOutcome::Proceed) names.insert(names.begin(), "FILES.BAK");
    EXPECT_EQ(ListDir(node_.Sub("files")), names);
    EXPECT_EQ(ReadFile(Files("new.zip")), c.areaFile);
    if (c.outcome == TicOutcome::Proceed) {
      EXPECT_EQ(ReadFile(Files("FILES.BBS")), "NEW.ZIP A new file\r\n");
      // An overwrite is not counted as a duplicate.
      EXPECT_EQ(TickStatistics.dupesToBase, 0);
    } else {
      EXPECT_NE(Log().find("Duplicate file 'NEW.ZIP' in area FILES"), std::string::npos);
      EXPECT_EQ(TickStatistics.dupesToBase, 1);
    }
    (void)RemoveFile(Files("FILES.BAK"));
  }
}

// A file of the same name already in the area makes the received file a duplicate. Under MoveDup,
// both the file and its TIC replace whatever DupeDir holds, and both leave the inbound.
TEST_F(ImportTest, MoveDupPutsFileAndTicIntoDupeDir) {
  WriteFile(Files("NEW.ZIP"), "old");
  SetFlags("MoveDup");
  WriteFile(MainSettings.dupeDir + "/NEW.TIC", "an older TIC");
  EXPECT_EQ(Import(), TicOutcome::Moved);
  // The dupe copy takes the TIC's File name, NEW.ZIP, not the inbound name new.zip.
  EXPECT_EQ(ListDir(MainSettings.dupeDir), (std::vector<std::string>{"NEW.TIC", "NEW.ZIP"}));
  EXPECT_EQ(ReadFile(MainSettings.dupeDir + "/NEW.ZIP"), kPayload);
  EXPECT_EQ(ReadFile(MainSettings.dupeDir + "/NEW.TIC"), "File NEW.ZIP\r\n");
  EXPECT_TRUE(ListDir(where_.inboundDir).empty());
  EXPECT_EQ(TickStatistics.dupesToBase, 1);
  EXPECT_EQ(TickStatistics.movedToDupeDir, 1);
  EXPECT_NE(Log().find("... moving DupeFile 'NEW.ZIP' + 'NEW.TIC' to DupeDir"),
            std::string::npos);
}

TEST_F(ImportTest, MoveDupThatCannotCopyLeavesTheInboundAlone) {
  WriteFile(Files("NEW.ZIP"), "old");
  SetFlags("MoveDup");
  // A regular file where DupeDir should be makes MakeDirectories fail before any copy.
  WriteFile(MainSettings.dupeDir, "a file where the directory should be");
  EXPECT_EQ(Import(), TicOutcome::SetAside);
  EXPECT_EQ(ListDir(where_.inboundDir), (std::vector<std::string>{"NEW.TIC", "new.zip"}));
  EXPECT_EQ(TickStatistics.movedToDupeDir, 0);
}

// Replaces OLD.ZIP finds old.zip without regard to case; the file and its listing line go, other
// entries stay, and the new entry is appended.
TEST_F(ImportTest, ReplacesRemovesTheOlderFileFirst) {
  WriteFile(Files("old.zip"), "old");
  WriteFile(Files("FILES.BBS"), "OLD.ZIP old\r\nKEEP.ZIP keep\r\n");
  tic_.replaces = "OLD.ZIP";
  ASSERT_EQ(Import(), TicOutcome::Proceed);
  EXPECT_EQ(ListDir(node_.Sub("files")),
            (std::vector<std::string>{"FILES.BAK", "FILES.BBS", "NEW.ZIP"}));
  EXPECT_EQ(ReadFile(Files("FILES.BBS")), "KEEP.ZIP keep\r\nNEW.ZIP A new file\r\n");
  EXPECT_NE(Log().find("Replace: removing old file 'OLD.ZIP' in area 'FILES' ok"),
            std::string::npos);
}

TEST_F(ImportTest, ReplacesNeverTakesTheListingItself) {
  WriteFile(Files("FILES.BBS"), "KEEP.ZIP keep\r\n");
  // The listing is never a Replaces target, so only the new entry is added to it.
  tic_.replaces = "files.bbs";
  ASSERT_EQ(Import(), TicOutcome::Proceed);
  EXPECT_EQ(ReadFile(Files("FILES.BBS")), "KEEP.ZIP keep\r\nNEW.ZIP A new file\r\n");
}

TEST_F(ImportTest, AReceivedFileNeverTakesTheListingsPlace) {
  WriteFile(Files("FILES.BBS"), "KEEP.ZIP keep\r\n");
  tic_.file = "files.bbs";
  // HandleReplaces returns true here, because the Replaces value contains the File name, so
  // overwriting is allowed. CopyIntoArea still refuses the listing name before it touches
  // anything.
  tic_.replaces = "FILES.BBS";
  SetFlags("NoDupeChk");
  EXPECT_EQ(Import(), TicOutcome::SetAside);
  EXPECT_EQ(ListDir(node_.Sub("files")), std::vector<std::string>{"FILES.BBS"});
  EXPECT_EQ(ReadFile(Files("FILES.BBS")), "KEEP.ZIP keep\r\n");
  EXPECT_NE(Log().find("Error moving file 'files.bbs' to area 'FILES'"), std::string::npos);
}

TEST_F(ImportTest, NoReplaceKeepsTheOlderFileAndItsEntry) {
  WriteFile(Files("OLD.ZIP"), "old");
  WriteFile(Files("FILES.BBS"), "OLD.ZIP old\r\n");
  // NoReplace makes UsableReplaces return nothing, so neither OLD.ZIP nor its line is removed.
  SetFlags("NoReplace");
  tic_.replaces = "OLD.ZIP";
  ASSERT_EQ(Import(), TicOutcome::Proceed);
  EXPECT_TRUE(test::FileExists(Files("OLD.ZIP")));
  EXPECT_EQ(ReadFile(Files("FILES.BBS")), "OLD.ZIP old\r\nNEW.ZIP A new file\r\n");
}

TEST_F(ImportTest, KillFileRemovesTheReplacedFileAndIsPassedOn) {
  // With KillFileExt KIL, OLD.KIL is a kill file: it is never copied, and it removes what its
  // Replaces names.
  MainSettings.killFileExt = "KIL";
  tic_.file = "OLD.KIL";
  tic_.replaces = "OLD.ZIP";
  WriteFile(Files("OLD.ZIP"), "old");
  WriteFile(Files("FILES.BBS"), "OLD.ZIP old\r\nKEEP.ZIP keep\r\n");
  // A kill file is not searched for in the dupe groups either.
  WriteFile(node_.Sub("other/FILES.BBS"), "OLD.KIL listed elsewhere\r\n");
  ASSERT_EQ(Import(), TicOutcome::Proceed);
  EXPECT_TRUE(area_.passthru);
  // Only the listing files remain; OLD.ZIP and its line are gone, and no copy of OLD.KIL was made.
  EXPECT_EQ(ListDir(node_.Sub("files")), (std::vector<std::string>{"FILES.BAK", "FILES.BBS"}));
  EXPECT_EQ(ReadFile(Files("FILES.BBS")), "KEEP.ZIP keep\r\n");
  EXPECT_NE(Log().find("KillFileExt -> 'OLD.KIL' only removes 'OLD.ZIP' in area 'FILES' !"),
            std::string::npos);
  // A kill file imports nothing, so Errorlevel stays 0.
  EXPECT_EQ(Errorlevel, 0);
}

// OTHER already lists NEW.ZIP, so FILES does not import it. With downlinks the file is passed on;
// without them it is skipped and counted as deleted.
TEST_F(ImportTest, DupeGroupHitIsPassedOnOrSkipped) {
  WriteFile(node_.Sub("other/FILES.BBS"), "NEW.ZIP listed in the other area\r\n");
  area_.downlinks = {"2:240/2.0"};
  ASSERT_EQ(Import(), TicOutcome::Proceed);
  EXPECT_TRUE(area_.passthru);
  EXPECT_FALSE(test::FileExists(Files("NEW.ZIP")));
  EXPECT_NE(Log().find("File 'NEW.ZIP' already present in area 'OTHER' -> passthru"),
            std::string::npos);
  EXPECT_EQ(TickStatistics.passthruDupes, 1);
  EXPECT_EQ(TickStatistics.dupesToBase, 1);
  EXPECT_EQ(TickStatistics.deleted, 0);

  ResetTickStatistics();
  // ImportFile only ever sets passthru to true, so the test clears it before each further run.
  area_.passthru = false;
  area_.downlinks.clear();
  ASSERT_EQ(Import(), TicOutcome::Proceed);
  EXPECT_TRUE(area_.passthru);
  EXPECT_NE(Log().find("File 'NEW.ZIP' already present in area 'OTHER' -> skipped"),
            std::string::npos);
  EXPECT_EQ(TickStatistics.passthruDupes, 0);
  EXPECT_EQ(TickStatistics.dupesToBase, 1);
  EXPECT_EQ(TickStatistics.deleted, 1);

  // NoDupeChk skips the search and imports.
  area_.passthru = false;
  SetFlags("NoDupeChk");
  ASSERT_EQ(Import(), TicOutcome::Proceed);
  EXPECT_FALSE(area_.passthru);
  EXPECT_TRUE(test::FileExists(Files("NEW.ZIP")));
}

TEST_F(ImportTest, ListingFailureKeepsTheCopyAndTheErrorlevel) {
  // A directory standing where the listing's temporary file would go makes the FILES.BBS update
  // fail after a complete copy.
  test::MakeDirs(Files("FILES.TM$"));
  EXPECT_EQ(Import(), TicOutcome::SetAside);
  EXPECT_TRUE(test::FileExists(Files("NEW.ZIP")));
  // The Errorlevel bit is set before listing starts, so it survives the listing failure; the
  // announcement, which comes after the listing, is never recorded.
  EXPECT_EQ(Errorlevel & kErrorlevelImported, kErrorlevelImported);
  EXPECT_NE(Log().find("Error with FILES.BBS in area 'FILES'"), std::string::npos);
  EXPECT_TRUE(AnnounceEntries().empty());
}

TEST_F(ImportTest, BrokenCopyLeavesNoFileInTheArea) {
  // As across file systems, where the area gets a copy and not a link.
  hooks_->linkFile = [](const std::string&, const std::string&) {
    // Linking fails as it would across file systems, forcing the content copy, which then fails as
    // well.
    errno = EXDEV;
    return false;
  };
  hooks_->copyContents = [](int, int, std::uint64_t, std::string* err) {
    if (err) *err = "injected: no space left on device";
    return false;
  };
  EXPECT_EQ(Import(), TicOutcome::SetAside);
  // Nothing is left in the area, not even under a temporary name.
  EXPECT_TRUE(ListDir(node_.Sub("files")).empty());
  EXPECT_NE(Log().find("Error moving file 'NEW.ZIP' to area 'FILES'"), std::string::npos);
  EXPECT_EQ(Errorlevel, 0);
}

}  // namespace
}  // namespace zorvik
