/*
 * Runs each test inside a fresh temporary directory and checks the file services on real files
 * there. It covers packed stamps round-tripped through the file system, the date-only age test at
 * day boundaries, directory walking and creation, and the directory guard. The fatal exits and
 * their fixed messages are captured in child processes. A hook replaces the free-space query so
 * that large and failing results can be forced.
 */
#include "core/file_utils.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/hooks.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Runs every test from inside its own temporary directory and goes back.
class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fallback "/" gives TearDown somewhere to return to when the current directory cannot be
    // read.
    saved_ = CurrentDirectory().value_or("/");
    ASSERT_TRUE(ChangeDirectory(dir_.path()));
  }
  void TearDown() override { ASSERT_TRUE(ChangeDirectory(saved_)); }

  // Local time t of the given calendar day.
  static std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    return MakeLocalTime(local).value();
  }

  TempDir dir_;
  std::string saved_;
};

TEST_F(FileUtilsTest, PackedTimeRoundTripKeepsTwoSecondSteps) {
  const std::time_t t = Local(2024, 2, 29, 13, 45, 37);
  PackedFileTime packed = PackFileTime(t);
  EXPECT_EQ(packed.time & 0x1F, 18);  // 37 seconds stored as 18
  EXPECT_EQ((packed.time >> 5) & 0x3F, 45);
  EXPECT_EQ(packed.time >> 11, 13);
  EXPECT_EQ(packed.date & 0x1F, 29);
  EXPECT_EQ((packed.date >> 5) & 0x0F, 2);
  EXPECT_EQ(packed.date >> 9, 2024 - 1980);
  // The odd second is lost: 18 unpacks to 36 seconds, one second before t.
  EXPECT_EQ(UnpackFileTime(packed), t - 1);

  WriteFile(dir_.Sub("NEWS.ZIP"), "x");
  ASSERT_EQ(SetFileTime("NEWS.ZIP", packed), 0);
  PackedFileTime read;
  ASSERT_EQ(GetFileTime("NEWS.ZIP", &read), 0);
  EXPECT_EQ(read.time, packed.time);
  EXPECT_EQ(read.date, packed.date);
  EXPECT_EQ(FileModTime("NEWS.ZIP"), t - 1);
}

TEST_F(FileUtilsTest, PackedTimeRejectsBadFieldsAndClampsOldDates) {
  EXPECT_EQ(UnpackFileTime({0, 0}), std::nullopt);                      // day 0, month 0
  EXPECT_EQ(UnpackFileTime({24 << 11, (1 << 5) | 1}), std::nullopt);    // hour 24
  EXPECT_EQ(UnpackFileTime({30, (1 << 5) | 1}), std::nullopt);          // 60 seconds
  EXPECT_EQ(UnpackFileTime({0, (13 << 5) | 1}), std::nullopt);          // month 13
  // A 1975 moment clamps to 1980-01-01 00:00:00 instead of wrapping the year field.
  PackedFileTime early = PackFileTime(Local(1975, 6, 1, 12, 0, 0));
  EXPECT_EQ(early.date, (1 << 5) | 1);
  EXPECT_EQ(early.time, 0);

  WriteFile(dir_.Sub("A"), "");
  EXPECT_EQ(SetFileTime("A", {0, 0}), -1);
  PackedFileTime unused;
  EXPECT_EQ(GetFileTime("MISSING", &unused), -1);
  EXPECT_EQ(SetFileTime("MISSING", PackFileTime(Now())), -1);
}

TEST_F(FileUtilsTest, FileOlderThanCountsOnlyTheDate) {
  struct Case {
    const char* what;
    std::time_t fileTime;
    std::time_t now;
    bool older;
  };
  const std::time_t morning = Local(2025, 3, 10, 10, 0, 0);
  // The last two cases straddle midnight. With now at 03-10 00:00:00, the moment is 03-09
  // 00:00:00, which equals the file's day start and so is not older; one second later it is older.
  const Case cases[] = {
      {"yesterday late, now morning", Local(2025, 3, 9, 23, 59, 58), morning, true},
      {"yesterday early, now morning", Local(2025, 3, 9, 0, 0, 0), morning, true},
      {"today at midnight", Local(2025, 3, 10, 0, 0, 0), morning, false},
      {"today, just before now", Local(2025, 3, 10, 9, 59, 58), morning, false},
      {"yesterday, now exactly midnight", Local(2025, 3, 9, 12, 0, 0),
       Local(2025, 3, 10, 0, 0, 0), false},
      {"yesterday, now one second past midnight", Local(2025, 3, 9, 12, 0, 0),
       Local(2025, 3, 10, 0, 0, 1), true},
  };
  WriteFile(dir_.Sub("FILE.ZIP"), "x");
  for (const Case& c : cases) {
    ASSERT_TRUE(SetFileModTime("FILE.ZIP", c.fileTime));
    // Each case is checked against now minus 86400 seconds, so older means the file's day began
    // before the same clock time one day earlier.
    EXPECT_EQ(FileOlderThan("FILE.ZIP", c.now - 86400), c.older) << c.what;
  }
  EXPECT_FALSE(FileOlderThan("MISSING.ZIP", morning));
}

TEST_F(FileUtilsTest, EnterDirectoryCreatesMissingLevels) {
  ASSERT_TRUE(EnterDirectory("one/two/three"));
  EXPECT_EQ(CurrentDirectory(), dir_.Sub("one/two/three"));
  ASSERT_TRUE(EnterDirectory(dir_.Sub("abs/a/b/")));
  EXPECT_EQ(CurrentDirectory(), dir_.Sub("abs/a/b"));
  // From abs/a/b, two ".." levels reach abs, "a" is entered again, "." is skipped and "c" is
  // created, ending in abs/a/c.
  ASSERT_TRUE(EnterDirectory("../../a/./c"));
  EXPECT_EQ(CurrentDirectory(), dir_.Sub("abs/a/c"));
  EXPECT_TRUE(EnterDirectory("/"));
  EXPECT_EQ(CurrentDirectory(), "/");
}

TEST_F(FileUtilsTest, EnterDirectoryFailsWhereALevelCannotBeMade) {
  WriteFile(dir_.Sub("plain"), "a file, not a directory");
  // The absolute path walks down to the temporary directory. There "plain" can neither be entered
  // nor created, because a file holds that name.
  EXPECT_FALSE(EnterDirectory(dir_.Sub("plain/sub")));
  EXPECT_EQ(CurrentDirectory(), dir_.path());  // stopped before the file
  EXPECT_FALSE(EnterDirectory(""));
  EXPECT_EQ(CurrentDirectory(), dir_.path());
}

TEST_F(FileUtilsTest, WorkingDirectoryGuardGoesBack) {
  {
    WorkingDirectoryGuard guard;
    EXPECT_EQ(guard.saved(), dir_.path());
    ASSERT_TRUE(EnterDirectory("x/y"));
  }
  EXPECT_EQ(CurrentDirectory(), dir_.path());
}

TEST_F(FileUtilsTest, WorkingDirectoryGuardEndsTheRunWhenItCannotGoBack) {
  // The directory is left empty so the child can remove it while the guard still has it recorded.
  ASSERT_TRUE(EnterDirectory("doomed"));
  // Runs in a child process because the guard's failure ends the process. Exit codes 2 and 3 mark
  // a broken setup and 0 would mean the guard came back normally, so only 1 passes.
  EXPECT_EXIT(
      {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) std::_Exit(2);
        {
          WorkingDirectoryGuard guard;
          if (!EnterDirectory("/")) std::_Exit(2);
          if (RemoveDirectory(dir_.Sub("doomed")) != FsResult::Ok) std::_Exit(3);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(FileUtilsTest, DirSearchWalksMatchesInNameOrder) {
  WriteFile(dir_.Sub("in/b.tic"), "22");
  WriteFile(dir_.Sub("in/A.TIC"), "1");
  WriteFile(dir_.Sub("in/.x.tic"), "");
  WriteFile(dir_.Sub("in/c.zip"), "");
  test::MakeDirs(dir_.Sub("in/d.tic"));

  DirSearchRecord record;
  // Mask 0 leaves out the dot file and the directory d.tic, and matching ignores case, so A.TIC
  // and b.tic are the only results.
  ASSERT_EQ(DirSearchFirst(dir_.Sub("in/*.TIC"), 0, &record), 0);
  EXPECT_EQ(record.name, "A.TIC");
  EXPECT_EQ(record.size, 1u);
  ASSERT_EQ(DirSearchNext(&record), 0);
  EXPECT_EQ(record.name, "b.tic");
  EXPECT_EQ(record.size, 2u);
  PackedFileTime packed;
  ASSERT_EQ(GetFileTime(dir_.Sub("in/b.tic"), &packed), 0);
  EXPECT_EQ(record.date, packed.date);
  EXPECT_EQ(record.time, packed.time);
  // Both calls after the last match return -1: the first releases the search, the second finds no
  // state.
  EXPECT_EQ(DirSearchNext(&record), -1);
  EXPECT_EQ(DirSearchNext(&record), -1);

  ASSERT_TRUE(ChangeDirectory("in"));
  // With no slash in the pattern, the current directory (now "in") is searched; '?' matches the i
  // of zip without regard to case.
  ASSERT_EQ(DirSearchFirst("*.Z?P", 0, &record), 0);
  EXPECT_EQ(record.name, "c.zip");
  EXPECT_EQ(DirSearchFirst("*.ARJ", 0, &record), -1);
  EXPECT_EQ(DirSearchFirst(dir_.Sub("none/*.*"), 0, &record), -1);
}

TEST_F(FileUtilsTest, LoadTextFileTurnsCrLfIntoLf) {
  WriteFile(dir_.Sub("FWD.LST"), "AREA1 one\r\nAREA2 two\r\nlast\n");
  TextFileBuffer file = LoadTextFile("FWD.LST");
  EXPECT_EQ(file.text, "AREA1 one\nAREA2 two\nlast\n");
  // The file holds two lines of 11 bytes each and "last\n" of 5 bytes.
  EXPECT_EQ(file.fileLength, 27);
  EXPECT_EQ(file.bytesRead, 25);  // one less per CR LF pair
  EXPECT_TRUE(file.stream != nullptr);
  EXPECT_GE(file.handle, 0);
  EXPECT_TRUE(CloseTextFile(file));
  EXPECT_TRUE(file.text.empty());
}

TEST_F(FileUtilsTest, LoadAndCreateFailuresPrintTheirMessageAndExit) {
  // The failures end the process, so each runs in a child with stderr sent to a file in the
  // temporary directory, which the parent then reads.
  EXPECT_EXIT(
      {
        if (std::freopen("load.out", "w", stderr) == nullptr) std::_Exit(2);
        (void)LoadTextFile("MISSING.LST");
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile(dir_.Sub("load.out")), "Eingabedatei \"MISSING.LST\" nicht gefunden...\n\n");

  EXPECT_EXIT(
      {
        if (std::freopen("create.out", "w", stderr) == nullptr) std::_Exit(2);
        (void)CreateOutputFile("no/such/dir/FILEAREA.CTL");
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile(dir_.Sub("create.out")),
            "Ausgabedatei \"no/such/dir/FILEAREA.CTL\" kann nicht angelegt werden..\n\n");
}

TEST_F(FileUtilsTest, OutputFileIsEmptiedAndWrittenWithCrLf) {
  WriteFile(dir_.Sub("FILEAREA.CTL"), "old contents that must go");
  TextFileBuffer file = CreateOutputFile("FILEAREA.CTL");
  // The first LF gains a CR; the CR LF at the end stays single.
  ASSERT_TRUE(WriteTextFileText(file, "FileArea A\nEnd FileArea\r\n"));
  ASSERT_TRUE(CloseTextFile(file));
  EXPECT_EQ(ReadFile(dir_.Sub("FILEAREA.CTL")), "FileArea A\r\nEnd FileArea\r\n");
}

TEST_F(FileUtilsTest, ReadWholeTextFileDropsLineFeedsAndCtrlZ) {
  WriteFile(dir_.Sub("HELP.TXT"), std::string("line 1\r\nline 2\nend\r\n") + '\x1a');
  EXPECT_EQ(ReadWholeTextFile("HELP.TXT"), "line 1\rline 2end\r");
  EXPECT_EQ(ReadWholeTextFile("MISSING.TXT"), std::nullopt);
}

TEST_F(FileUtilsTest, CrcAndFreeSpace) {
  WriteFile(dir_.Sub("CHECK"), "123456789");
  WriteFile(dir_.Sub("EMPTY"), "");
  // 0xCBF43926 is the usual CRC-32 check value for "123456789"; the empty file and the missing
  // file both give 0.
  EXPECT_EQ(FileCrc32("CHECK"), 0xCBF43926u);
  EXPECT_EQ(FileCrc32("EMPTY"), 0u);
  EXPECT_EQ(FileCrc32("MISSING"), 0u);

  EXPECT_EQ(GetCurrentDrive(), 0);
  EXPECT_GT(DiskFreeBytes(0), 0u);
  ScopedHooks hooks;
  // The hook is asked about "." because DiskFreeBytes ignores its drive and queries the current
  // directory.
  hooks->diskFreeBytes = [](const std::string& where) -> std::optional<std::uint64_t> {
    if (where != ".") return std::nullopt;
    return std::uint64_t{3} << 32;  // beyond 32 bits
  };
  EXPECT_EQ(DiskFreeBytes(0), std::uint64_t{3} << 32);
  // A failing query gives 0, whatever drive is named.
  hooks->diskFreeBytes = [](const std::string&) -> std::optional<std::uint64_t> {
    return std::nullopt;
  };
  EXPECT_EQ(DiskFreeBytes(3), 0u);
}

}  // namespace
}  // namespace zorvik
