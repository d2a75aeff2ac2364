// chkold: outdated files deleted or moved with their FILES.BBS entries, the
// forms of the Outdated key, names in a listing that point elsewhere, and a
// move killed at any moment.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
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

// The scenario clock (tick_node.cc): 2026-03-07 09:05:02 UTC.
constexpr std::time_t kNow = 1772874302;
// Seconds in a day; SetAge subtracts days * kDay from the chosen clock.
constexpr std::time_t kDay = 86400;

// Sets both access and modification time to that many days before now. AT_SYMLINK_NOFOLLOW dates a
// symbolic link itself rather than its target, which the LINK.ZIP case relies on.
void SetAge(const std::string& path, std::time_t now, int days) {
  const std::time_t when = now - days * kDay;
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Returns 0 when the path cannot be examined, so a missing file matches no real time.
std::time_t ModTime(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Returns 0 when missing. Equal inodes before and after tell a rename from a copy.
ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Writes a file below the node's root and back-dates it. now defaults to the scenario clock, while
// the killed runs pass the real time.
void PutFile(const TickNode& node, const std::string& relative, const std::string& contents,
             int ageDays, std::time_t now = kNow) {
  WriteFile(node.Sub(relative), contents);
  SetAge(node.Sub(relative), now, ageDays);
}

TEST(AdminChkold, KillRemovesOnlyOutdatedListedFilesOfTheArea) {
  TickNode node;
  node.Configure("", "[AREA FILES]\nPath areas/files\nOutdated 30 Kill\n");
  PutFile(node, "areas/files/OLD.ZIP", "old", 40);
  PutFile(node, "areas/files/old.txt", "old text", 31);  // listed in upper case
  PutFile(node, "areas/files/NEW.ZIP", "new", 29);
  PutFile(node, "areas/files/CONT.ZIP", "named on a continuation line", 40);
  PutFile(node, "areas/files/UNLISTED.ZIP", "not in the listing", 40);
  PutFile(node, "victim.zip", "outside the area", 400);
  PutFile(node, "areas/VICTIM2.ZIP", "outside the area", 400);
  std::filesystem::create_symlink(node.Sub("victim.zip"), node.Sub("areas/files/LINK.ZIP"));
  SetAge(node.Sub("areas/files/LINK.ZIP"), kNow, 400);
  const std::string kept =
      "NEW.ZIP New file\r\n"
      "   CONT.ZIP is part of the description above\r\n"
      "GONE.ZIP listed, but missing on disk\r\n"
      "../victim.zip climbs out\r\n"
      "../areas/VICTIM2.ZIP climbs out\r\n" +
      node.Sub("victim.zip") + " absolute\r\n"
      "LINK.ZIP a link to a file elsewhere\r\n"
      "-------- a comment line\r\n";
  // "NEW.ZIP New file\r\n" is 16 + 2 = 18 bytes, so OLD.TXT's line falls between NEW.ZIP and its
  // continuation line. Removing both OLD lines must give back kept byte for byte.
  WriteFile(node.Sub("areas/files/FILES.BBS"),
            "OLD.ZIP Old file\r\n" + kept.substr(0, 18) + "OLD.TXT\r\n" + kept.substr(18));

  RunResult run = node.Run({"chkold"});
  // Exit code 8 when a file was removed or moved, 0 when nothing was; the other tests check the
  // same rule.
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_THAT(run.output, HasSubstr("scanning FileBase for outdated Files ...\n"
                                    "Removing file 'OLD.ZIP' from area 'FILES', (30 days)\n"
                                    "Removing file 'OLD.TXT' from area 'FILES', (30 days)\n\n"
                                    ".... exit with errorlevel : 8\n"));
  EXPECT_THAT(node.Log(), HasSubstr("] Removing file 'OLD.TXT' from area 'FILES', (30 days) \n"));
  EXPECT_EQ(ReadFile(node.Sub("areas/files/FILES.BBS")), kept);
  // FILES.BAK is the listing's copy kept from before the rewrite.
  EXPECT_EQ(ListDir(node.Sub("areas/files")),
            (std::vector<std::string>{"CONT.ZIP", "FILES.BAK", "FILES.BBS", "LINK.ZIP", "NEW.ZIP",
                                      "UNLISTED.ZIP"}));
  EXPECT_TRUE(FileExists(node.Sub("victim.zip")));
  EXPECT_TRUE(FileExists(node.Sub("areas/VICTIM2.ZIP")));
}

// Outdated takes a day count and then Kill, Del or Delete in any letter case. A count of zero, a
// negative or missing count, a count too large to hold and an unknown action word all leave the
// file.
TEST(AdminChkold, FormsOfTheOutdatedValue) {
  struct Case {
    const char* outdated;
    int ageDays;
    bool removed;
  } cases[] = {
      {"1 Kill", 1, true},   // yesterday is outdated after one day
      {"1 Kill", 0, false},  // today never is
      {"30 del", 31, true},
      {"30 DELETE", 29, false},
      {"0 Kill", 400, false},
      {"-5 Kill", 400, false},
      {"Kill", 400, false},
      {"30 keep", 400, false},  // no action word
      {"99999999999999999999 Kill", 400, false},
  };
  for (const Case& c : cases) {
    TickNode node;
    node.Configure("", std::string("[AREA FILES]\nPath areas/files\nOutdated ") + c.outdated + "\n");
    PutFile(node, "areas/files/A.ZIP", "a", c.ageDays);
    WriteFile(node.Sub("areas/files/FILES.BBS"), "A.ZIP the file\r\n");
    RunResult run = node.Run({"chkold"});
    // The exit code follows whether the file went: 8 or 0.
    EXPECT_EQ(run.exitCode, c.removed ? 8 : 0) << c.outdated << " " << run.output;
    EXPECT_EQ(FileExists(node.Sub("areas/files/A.ZIP")), !c.removed) << c.outdated;
  }
}

// Shared by the move tests: files in FILES older than 90 days go to OLDKILL, whose directory is
// areas/old.
constexpr char kMoveAreas[] =
    "[AREA FILES]\nPath areas/files\nOutdated 90 Move OLDKILL\n"
    "[AREA OLDKILL]\nPath areas/old\n";

TEST(AdminChkold, MoveCarriesFilesAndDescriptionsIntoTheTargetArea) {
  TickNode node;
  node.Configure("", kMoveAreas);
  PutFile(node, "areas/files/OLD.ZIP", "old", 100);
  PutFile(node, "areas/files/older.arj", "older", 200);
  PutFile(node, "areas/files/NEW.ZIP", "new", 10);
  WriteFile(node.Sub("areas/files/FILES.BBS"),
            "OLD.ZIP Old one\r\nNEW.ZIP New one\r\nOLDER.ARJ \xe4lter\r\n");
  // The source's older.arj is listed as OLDER.ARJ, so it must replace this older copy in the
  // target.
  PutFile(node, "areas/old/OLDER.ARJ", "an earlier copy is replaced", 300);
  WriteFile(node.Sub("areas/old/FILES.BBS"), "OLDER.ARJ earlier\r\nKEPT.ZIP kept\r\n");
  const ino_t oldInode = Inode(node.Sub("areas/files/OLD.ZIP"));

  RunResult run = node.Run({"chkold"});
  EXPECT_EQ(run.exitCode, 8) << run.output;
  // "OLDKILL" holds "Kill": a value naming a move still only moves.
  EXPECT_THAT(run.output, HasSubstr("Move file 'OLD.ZIP' from 'FILES' to 'OLDKILL', (90 days)\n"
                                    "Move file 'OLDER.ARJ' from 'FILES' to 'OLDKILL', (90 days)\n"));
  EXPECT_EQ(ReadFile(node.Sub("areas/files/FILES.BBS")), "NEW.ZIP New one\r\n");
  EXPECT_EQ(ListDir(node.Sub("areas/files")),
            (std::vector<std::string>{"FILES.BAK", "FILES.BBS", "NEW.ZIP"}));
  // The target listing keeps its entries that were not replaced (KEPT.ZIP), drops the replaced
  // "earlier" line and appends the moved entries in source order.
  EXPECT_EQ(ReadFile(node.Sub("areas/old/FILES.BBS")),
            "KEPT.ZIP kept\r\nOLD.ZIP Old one\r\nOLDER.ARJ \xe4lter\r\n");
  EXPECT_EQ(ReadFile(node.Sub("areas/old/OLD.ZIP")), "old");
  // The existing name in another letter case is replaced, not doubled.
  EXPECT_EQ(ReadFile(node.Sub("areas/old/OLDER.ARJ")), "older");
  EXPECT_FALSE(FileExists(node.Sub("areas/old/older.arj")));
  // The moved file gets the run's time, so its age starts again in the target; this is why the
  // second run changes nothing.
  EXPECT_EQ(ModTime(node.Sub("areas/old/OLD.ZIP")), kNow);
  // On one file system the file itself moves: no byte is copied.
  EXPECT_EQ(Inode(node.Sub("areas/old/OLD.ZIP")), oldInode);

  // In the target the files are new: a second run leaves everything.
  run = node.Run({"chkold"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

// A file that has a name outside the area too is copied into the target:
// the target never shares its file with anything but the source name that
// the move removes.
TEST(AdminChkold, MoveCopiesAFileThatHasAnotherName) {
  TickNode node;
  node.Configure("", kMoveAreas);
  PutFile(node, "areas/files/TWIN.ZIP", "twin", 100);
  // A hard link outside the area gives the file a second name.
  ASSERT_EQ(link(node.Sub("areas/files/TWIN.ZIP").c_str(), node.Sub("twin.zip").c_str()), 0);
  WriteFile(node.Sub("areas/files/FILES.BBS"), "TWIN.ZIP has a twin\r\n");

  RunResult run = node.Run({"chkold"});
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_EQ(ReadFile(node.Sub("areas/old/TWIN.ZIP")), "twin");
  EXPECT_NE(Inode(node.Sub("areas/old/TWIN.ZIP")), Inode(node.Sub("twin.zip")));
  // The outside name keeps its 100-day age, so the move copied the file rather than touching the
  // shared inode.
  EXPECT_EQ(ModTime(node.Sub("twin.zip")), kNow - 100 * kDay) << "the other name is untouched";
  EXPECT_FALSE(FileExists(node.Sub("areas/files/TWIN.ZIP")));
  EXPECT_EQ(ReadFile(node.Sub("areas/old/FILES.BBS")), "TWIN.ZIP has a twin\r\n");
}

// KeepNewest beside Outdated: what is too old goes for its age, and of the
// rest only the newest N stay (of one date, the later listed is newer). The
// area's Outdated action applies to both; without one, the extra files are
// deleted.
TEST(AdminChkold, KeepNewestBesideOutdated) {
  TickNode node;
  node.Configure("",
                 "[AREA NODEDIFF]\nPath areas/diff\nOutdated 30 Move OLD\nKeepNewest 3\n"
                 "[AREA OLD]\nPath areas/old\n"
                 "[AREA NEWS]\nPath areas/news\nKeepNewest 1\n");
  // NODEDIFF.A10, at 40 days, goes for its age. Of the rest, the newest three are A47 (3 days) and
  // A53 and A54 (1 day each; A54 is listed later, so it counts as newer). That leaves A40 and A33
  // beyond the newest three, and both are moved because the area's action is Move.
  PutFile(node, "areas/diff/NODEDIFF.A10", "a10", 40);
  PutFile(node, "areas/diff/NODEDIFF.A40", "a40", 10);
  PutFile(node, "areas/diff/NODEDIFF.A47", "a47", 3);
  PutFile(node, "areas/diff/NODEDIFF.A53", "a53", 1);
  PutFile(node, "areas/diff/NODEDIFF.A54", "a54", 1);
  PutFile(node, "areas/diff/NODEDIFF.A33", "a33", 20);
  WriteFile(node.Sub("areas/diff/FILES.BBS"),
            "NODEDIFF.A10 day 10\r\nNODEDIFF.A40 day 40\r\nNODEDIFF.A47 day 47\r\n"
            "NODEDIFF.A53 day 53\r\nNODEDIFF.A54 day 54\r\nNODEDIFF.A33 day 33\r\n");
  // NEWS has no Outdated line, so its file beyond the newest one is deleted; NEWS1, at 5 days, is
  // older than NEWS2.
  PutFile(node, "areas/news/NEWS1.TXT", "one", 5);
  PutFile(node, "areas/news/NEWS2.TXT", "two", 2);
  WriteFile(node.Sub("areas/news/FILES.BBS"), "NEWS2.TXT second\r\nNEWS1.TXT first\r\n");

  RunResult run = node.Run({"chkold"});
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_THAT(run.output,
              HasSubstr("Move file 'NODEDIFF.A10' from 'NODEDIFF' to 'OLD', (30 days)\n"
                        "Move file 'NODEDIFF.A40' from 'NODEDIFF' to 'OLD', (beyond the newest 3)\n"
                        "Move file 'NODEDIFF.A33' from 'NODEDIFF' to 'OLD', (beyond the newest 3)\n"
                        "Removing file 'NEWS1.TXT' from area 'NEWS', (beyond the newest 1)\n"));
  EXPECT_EQ(ReadFile(node.Sub("areas/diff/FILES.BBS")),
            "NODEDIFF.A47 day 47\r\nNODEDIFF.A53 day 53\r\nNODEDIFF.A54 day 54\r\n");
  EXPECT_EQ(ReadFile(node.Sub("areas/old/FILES.BBS")),
            "NODEDIFF.A10 day 10\r\nNODEDIFF.A40 day 40\r\nNODEDIFF.A33 day 33\r\n");
  EXPECT_EQ(ListDir(node.Sub("areas/news")),
            (std::vector<std::string>{"FILES.BAK", "FILES.BBS", "NEWS2.TXT"}));

  // The areas hold what they may keep: a second run changes nothing.
  run = node.Run({"chkold"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

// Each case names a move target that cannot be used: an unknown area, an area without Path, the
// area itself, and the same directory spelt another way. The listing and its files stay as they
// were, and the exit code is 0.
TEST(AdminChkold, MoveThatCannotHappenLeavesTheArea) {
  struct Case {
    const char* outdated;
    const char* target;  // sections added
    const char* message;
  } cases[] = {
      {"90 Move NOWHERE", "", "Cannot move files from 'FILES' to (unknown area) 'NOWHERE' !\n"},
      {"90 Move NOPATH", "[AREA NOPATH]\nGroup X\n", "Path statement for area 'NOPATH' missing !\n"},
      {"90 Move FILES", "", "Cannot move files from 'FILES' into its own directory 'areas/files' !\n"},
      {"90 Move SAME", "[AREA SAME]\nPath ./areas/../areas/files\n",
       "Cannot move files from 'FILES' into its own directory './areas/../areas/files' !\n"},
  };
  for (const Case& c : cases) {
    TickNode node;
    node.Configure("", std::string("[AREA FILES]\nPath areas/files\nOutdated ") + c.outdated +
                           "\n" + c.target);
    PutFile(node, "areas/files/ONE.ZIP", "1", 100);
    PutFile(node, "areas/files/TWO.ZIP", "2", 100);
    const std::string listing = "ONE.ZIP one\r\nTWO.ZIP two\r\n";
    WriteFile(node.Sub("areas/files/FILES.BBS"), listing);
    RunResult run = node.Run({"chkold"});
    EXPECT_EQ(run.exitCode, 0) << c.outdated;
    EXPECT_THAT(run.output, HasSubstr(c.message));
    // Two files are outdated, yet equal first and last positions show the message was printed only
    // once.
    EXPECT_EQ(run.output.find(c.message), run.output.rfind(c.message)) << "once per area";
    EXPECT_EQ(ReadFile(node.Sub("areas/files/FILES.BBS")), listing);
    EXPECT_EQ(ReadFile(node.Sub("areas/files/TWO.ZIP")), "2");
  }
}

// Every entry of a listing names a file that is there.
void ExpectEveryEntryHasItsFile(const std::string& dir) {
  // Each CRLF line's name runs up to its first space; an empty listing checks nothing.
  const std::string listing = ReadFile(dir + "/FILES.BBS");
  std::size_t start = 0;
  while (start < listing.size()) {
    const std::size_t end = listing.find("\r\n", start);
    const std::string name = listing.substr(start, listing.find(' ', start) - start);
    EXPECT_TRUE(FileExists(dir + "/" + name)) << dir << ": " << name;
    start = end + 2;
  }
}

// Kills a move after each of eight delays. After each kill, both listings may name only files that
// exist. A clean rerun must then leave all 40 files and their entries in areas/old and an empty
// source listing.
TEST(AdminChkold, MoveKilledAtAnyMomentLosesNothing) {
  constexpr int kFiles = 40;
  // Files are aged 100 days from this real time, so the killed runs, which read the real clock,
  // see them as outdated too.
  const std::time_t now = std::time(nullptr);  // the killed runs use the real clock
  for (long delay : {1000L, 5000L, 15000L, 30000L, 50000L, 80000L, 120000L, 200000L}) {
    TickNode node;
    node.Configure("", kMoveAreas);
    std::string listing;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "F" + std::to_string(i) + ".ZIP";
      PutFile(node, "areas/files/" + name, "contents " + name, 100, now);
      listing += name + " file " + std::to_string(i) + "\r\n";
    }
    WriteFile(node.Sub("areas/files/FILES.BBS"), listing);
    RunZorvikKilledAfter(node.root(), {"chkold"}, delay);
    ExpectEveryEntryHasItsFile(node.Sub("areas/files"));
    ExpectEveryEntryHasItsFile(node.Sub("areas/old"));

    RunResult clean = RunZorvik(node.root(), {"chkold"});
    // Either 0 (the killed run had already moved everything) or 8 passes; only 1 fails.
    EXPECT_NE(clean.exitCode, 1) << clean.output;
    ExpectEveryEntryHasItsFile(node.Sub("areas/old"));
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "F" + std::to_string(i) + ".ZIP";
      EXPECT_EQ(ReadFile(node.Sub("areas/old/" + name)), "contents " + name) << delay;
      EXPECT_THAT(ReadFile(node.Sub("areas/old/FILES.BBS")),
                  HasSubstr(name + " file " + std::to_string(i) + "\r\n"));
    }
    EXPECT_EQ(ReadFile(node.Sub("areas/files/FILES.BBS")), "") << delay;
  }
}

}  // namespace
}  // namespace zorvik::test
