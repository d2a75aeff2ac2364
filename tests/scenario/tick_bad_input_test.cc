// Hostile or broken TIC files: never a crash, never a file touched outside
// the inbound and the area directories, always set aside with a message.
#include <random>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;

TEST(TickBadInput, BrokenTicsAreSetAside) {
  // A fixed seed makes the 4096 garbage bytes the same on every run, so a failure here can be
  // repeated.
  std::mt19937 random(7);
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>(random() & 0xff);
  // Starts from a TIC holding only File and Area and grows past 5 MiB (5 * 1024 * 1024 = 5242880
  // bytes) of Seenby lines; the expected message still lists all six fields.
  std::string hugeSeenby = TicText({{"File", "HUGE.ZIP"}, {"Area", "FILES"}});
  while (hugeSeenby.size() < 5 * 1024 * 1024) hugeSeenby += "Seenby 2:2476/7 2:240/1000\r\n";
  const struct {
    const char* ticName;
    std::string tic;
    const char* message;
  } cases[] = {
      {"garbage.tic", garbage, "Incomplete or missing field(s) 'GARBAGE.TIC' : "},
      {"huge.tic", hugeSeenby,
       "Incomplete or missing field(s) 'HUGE.TIC' : 'PW' 'FILE' 'FROM' 'SEENBY' 'AREA' 'PATH' "},
      {"oneline.tic", "File X.ZIP Area FILES From 2:2476/7 Pw SECRET",
       "Incomplete or missing field(s) 'ONELINE.TIC' : 'PW' 'FILE' 'FROM' 'SEENBY' 'AREA' 'PATH' "},
      {"nul.tic", TicText({{"File", std::string("X.ZIP\0", 6)}, {"Area", "FILES"}}),
       "Orphan TIC-file, missing archive 'X.ZIP '"},
      {"parent.tic", TicText({{"File", "../outside"}, {"Area", "FILES"}}),
       "Incomplete or missing field(s) 'PARENT.TIC' : 'FILE' "},
      {"absolute.tic", TicText({{"File", "/etc/passwd"}, {"Area", "FILES"}}),
       "Incomplete or missing field(s) 'ABSOLUTE.TIC' : 'FILE' "},
      {"dos.tic", TicText({{"File", "..\\outside"}, {"Area", "FILES"}}),
       "Incomplete or missing field(s) 'DOS.TIC' : 'FILE' "},
      {"dots.tic", TicText({{"File", ".."}, {"Area", "FILES"}}),
       "Incomplete or missing field(s) 'DOTS.TIC' : 'FILE' "},
      {"self.tic", TicText({{"File", "SELF.TIC"}, {"Area", "FILES"}}),
       "File 'SELF.TIC' of TIC 'self.tic' names a TIC, .BAD or TIC archive"},
      {"area.tic", TicText({{"File", "AREA.ZIP"}, {"Area", "../../etc"}}),
       "Node '2:2476/7' not allowed to autocreate '../../etc'"},
  };
  TickNode node;
  // OrphanWait 0 makes nul.tic, whose File names no archive on disk, fail as an orphan in this run
  // instead of waiting.
  node.Configure("OrphanWait 0\n",
                 "[AREA FILES]\nGroup FILES\nPath areas/files\nUplinks 2:2476/7.0\n",
                 "Autocreate NEWGRP\n");
  // A file at the node root, where "../outside" from in/ would lead; it must keep its text after
  // the run.
  WriteFile(node.Sub("outside"), "must stay");
  // The archives named by area.tic and huge.tic are present, so neither TIC fails for a missing
  // archive.
  WriteFile(node.Sub("in/AREA.ZIP"), "a");
  WriteFile(node.Sub("in/HUGE.ZIP"), "h");
  for (const auto& c : cases) WriteFile(node.Sub(std::string("in/") + c.ticName), c.tic);
  RunResult run = node.Run();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const auto& c : cases) {
    EXPECT_THAT(run.output, HasSubstr(c.message)) << c.ticName;
    std::string bad = c.ticName;
    // The last three characters "tic" become "bad": "garbage.tic" gives "garbage.bad".
    bad.replace(bad.size() - 3, 3, "bad");
    EXPECT_TRUE(FileExists(node.Sub("in/" + bad))) << c.ticName;
  }
  EXPECT_EQ(ReadFile(node.Sub("outside")), "must stay");
  // No TIC placed a file, so the area directory never appears, and nothing is autocreated under
  // new.
  EXPECT_FALSE(FileExists(node.Sub("areas/files")));
  EXPECT_FALSE(FileExists(node.Sub("new")));
  EXPECT_THAT(run.output, HasSubstr("Files renamed to .BAD     : 10\n"));
}

// Replaces names "../victim", which from areas/files reaches areas/victim; the new file must be
// placed while the victim keeps its contents.
TEST(TickBadInput, ReplacesCannotReachOutsideTheArea) {
  TickNode node;
  node.Configure("", "[AREA FILES]\nGroup FILES\nPath areas/files\nUplinks 2:2476/7.0\n");
  WriteFile(node.Sub("areas/victim"), "must stay");
  node.Receive("new.zip", "n",
               TicText({{"File", "NEW.ZIP"}, {"Area", "FILES"}, {"Replaces", "../victim"}}));
  RunResult run = node.Run();
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_EQ(ReadFile(node.Sub("areas/victim")), "must stay");
  EXPECT_TRUE(FileExists(node.Sub("areas/files/NEW.ZIP")));
}

}  // namespace
}  // namespace zorvik::test
