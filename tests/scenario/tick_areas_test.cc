// Where a received file goes: autocreated areas, uplinks added by group,
// dupe groups, passthru areas with and without downlinks, the hatch
// directory.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Two TICs for the unknown area OS2.UTIL_NEW come from 2:2476/7. The area's path is AutoCreateDir
// plus the tag split at "." and "_", which gives areas/OS2/UTIL/NEW. Both files end up in that
// area's one FILES.BBS, in the order they arrived.
TEST(TickAreas, AutocreatesTheAreaTreeAndSavesTheConfiguration) {
  TickNode node;
  node.Configure("", "", "Autocreate NEWGRP\nAutoCreateDir areas/\nDesc Uplink areas\n"
                         "Flags Crc32\nDownlinks 2:240/1.0\n");
  node.Receive("one.zip", "1", TicText({{"File", "ONE.ZIP"}, {"Area", "OS2.UTIL_NEW"}, {"Desc", "d"}}));
  node.Receive("two.zip", "2", TicText({{"File", "TWO.ZIP"}, {"Area", "OS2.UTIL_NEW"}, {"Desc", "d"}}));
  RunResult run = node.Run();
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_THAT(run.output, HasSubstr("Autocreating area 'OS2.UTIL_NEW' by Node '2:2476/7'\n"));
  EXPECT_EQ(ReadFile(node.Sub("areas/OS2/UTIL/NEW/FILES.BBS")), "ONE.ZIP d\r\nTWO.ZIP d\r\n");
  const std::string config = node.Config();
  EXPECT_THAT(config, HasSubstr("\r\nAutoCreateDir areas\r\n"));  // trailing "/" removed
  // In the saved section every key is padded to column 16. Group, Desc, Flags and Downlinks come
  // from the autocreate settings, Announce is left empty, and Uplinks is the sending node written
  // with ".0".
  EXPECT_THAT(config, HasSubstr("\r\n\r\n;Autocreated\r\n[AREA OS2.UTIL_NEW]\r\n"
                                "Group           NEWGRP\r\n"
                                "Path            areas/OS2/UTIL/NEW\r\n"
                                "Desc            Uplink areas\r\n"
                                "Announce        \r\n"
                                "Flags           Crc32\r\n"
                                "Uplinks         2:2476/7.0\r\n"
                                "Downlinks       2:240/1.0\r\n"));
  // Created once: the second TIC found the new section.
  EXPECT_EQ(config.find("[AREA OS2.UTIL_NEW]"), config.rfind("[AREA OS2.UTIL_NEW]"));
}

// With IgnoreDot the "." is dropped while "_" still splits the tag, so OS2.UTIL_NEW becomes
// OS2UTIL/NEW. Without AutoCreateDir, the tree goes under new/.
TEST(TickAreas, IgnoreDotJoinsTheParts) {
  TickNode node;
  node.Configure("", "", "Autocreate NEWGRP\nNewAreaStyle IgnoreDot\n");
  node.Receive("one.zip", "1", TicText({{"File", "ONE.ZIP"}, {"Area", "OS2.UTIL_NEW"}}));
  EXPECT_EQ(node.Run().exitCode, 8);
  EXPECT_TRUE(FileExists(node.Sub("new/OS2UTIL/NEW/ONE.ZIP")));
}

// The area FILES has no Uplinks, and the sender's section lists the group FILES, so the first TIC
// adds the sender as an uplink. The second TIC must find it already there: the message appears
// only once, and its file is still imported.
TEST(TickAreas, UplinkAddedByGroupOnce) {
  TickNode node;
  node.Configure("", "[AREA FILES]\nGroup FILES\nPath areas/files\n", "Groups OTHER FILES\n");
  node.Receive("one.zip", "1", TicText({{"File", "ONE.ZIP"}, {"Area", "FILES"}}));
  node.Receive("two.zip", "2", TicText({{"File", "TWO.ZIP"}, {"Area", "FILES"}}));
  RunResult run = node.Run();
  EXPECT_EQ(run.exitCode, 8) << run.output;
  const std::string added = "Node '2:2476/7.0' added as Uplink in Area 'FILES'\n";
  EXPECT_THAT(run.output, HasSubstr(added));
  EXPECT_EQ(run.output.find(added), run.output.rfind(added));
  EXPECT_THAT(node.Config(), HasSubstr("Uplinks         2:2476/7.0\r\n"));
  EXPECT_TRUE(FileExists(node.Sub("areas/files/TWO.ZIP")));
}

// The group G1 searches both G1 and G2 for duplicates. A and C are in G1, B is in G2, all three
// are fed by 2:2476/7, and only C has a downlink.
constexpr char kDupeGroups[] =
    "[GROUP G1]\nDupeGroups G1 G2\n"
    "[AREA A]\nGroup G1\nPath areas/a\nUplinks 2:2476/7.0\n"
    "[AREA B]\nGroup G2\nPath areas/b\nUplinks 2:2476/7.0\n"
    "[AREA C]\nGroup G1\nPath areas/c\nUplinks 2:2476/7.0\nDownlinks 2:240/1.0\n"
    "[Downlink 2:240/1.0]\nPassword DOWN\n";

// DUP.ZIP is sent to A but is already listed in B, a dupe-group hit. A has no downlinks, so the
// file is counted as a duplicate and deleted: it is not imported, not copied to pass, and the
// inbound is left empty.
TEST(TickAreas, DupeGroupHitWithoutDownlinksIsDropped) {
  TickNode node;
  node.Configure("", kDupeGroups);
  WriteFile(node.Sub("areas/b/FILES.BBS"), "DUP.ZIP listed in B\r\n");
  node.Receive("dup.zip", "x", TicText({{"File", "DUP.ZIP"}, {"Area", "A"}}));
  RunResult run = node.Run();
  EXPECT_THAT(run.output, HasSubstr("File 'DUP.ZIP' already present in area 'B' -> skipped\n"));
  EXPECT_THAT(run.output, HasSubstr("Files duplicate (to base) : 1\n"));
  EXPECT_THAT(run.output, HasSubstr("Files deleted             : 1\n"));
  EXPECT_FALSE(FileExists(node.Sub("areas/a/DUP.ZIP")));
  EXPECT_FALSE(FileExists(node.Sub("pass/DUP.ZIP")));
  EXPECT_TRUE(ListDir(node.Sub("in")).empty());

  // Without DupeGroups in the group's section the file is imported.
  TickNode plain;
  std::string sections = kDupeGroups;
  // The 16 characters "DupeGroups G1 G2" become "Desc none". G1 keeps its section but no longer
  // searches other groups, so the same file is imported into A.
  sections.replace(sections.find("DupeGroups G1 G2"), 16, "Desc none");
  plain.Configure("", sections);
  WriteFile(plain.Sub("areas/b/FILES.BBS"), "DUP.ZIP listed in B\r\n");
  plain.Receive("dup.zip", "x", TicText({{"File", "DUP.ZIP"}, {"Area", "A"}}));
  EXPECT_EQ(plain.Run().exitCode, 8);
  EXPECT_TRUE(FileExists(plain.Sub("areas/a/DUP.ZIP")));
}

// Replaces reaches the other areas of the dupe groups only where the sender
// is an uplink: B, fed by another node, keeps its files and lines.
TEST(TickAreas, DupeGroupPassesOnAndLeavesOtherAreasAlone) {
  TickNode node;
  std::string sections = kDupeGroups;
  // This text covers both B's Path line and its Uplinks line, so only B's uplink changes; A and C
  // have other Path lines.
  const std::string fedByUs = "Path areas/b\nUplinks 2:2476/7.0";
  sections.replace(sections.find(fedByUs), fedByUs.size(), "Path areas/b\nUplinks 2:9999/9.0");
  node.Configure("", sections);
  const std::string listing = "DUP.ZIP listed in B\r\nOLD.ZIP to go\r\n";
  WriteFile(node.Sub("areas/b/FILES.BBS"), listing);
  WriteFile(node.Sub("areas/b/OLD.ZIP"), "old");
  // The file goes to C, which has a downlink, and it is listed in B. Because the sender no longer
  // feeds B, Replaces is not carried into B. The duplicate is passed through: it is copied to
  // pass/ and sent on, but it is not stored in areas/c.
  node.Receive("dup.zip", "x",
               TicText({{"File", "DUP.ZIP"}, {"Area", "C"}, {"Replaces", "OLD.ZIP"}}));
  RunResult run = node.Run();
  EXPECT_THAT(run.output, Not(HasSubstr("Replacing")));
  EXPECT_THAT(run.output, HasSubstr("Replaces 'OLD.ZIP' not carried into area 'B'"));
  EXPECT_THAT(run.output, HasSubstr("File 'DUP.ZIP' already present in area 'B' -> passthru\n"));
  EXPECT_THAT(run.output, HasSubstr("PassThru sending dupes    : 1\n"));
  EXPECT_THAT(run.output, HasSubstr("Files sent to downlinks   : 1\n"));
  EXPECT_EQ(ReadFile(node.Sub("areas/b/FILES.BBS")), listing);
  EXPECT_EQ(ReadFile(node.Sub("areas/b/OLD.ZIP")), "old");
  EXPECT_EQ(ReadFile(node.Sub("pass/DUP.ZIP")), "x");
  EXPECT_FALSE(FileExists(node.Sub("areas/c/DUP.ZIP")));
  EXPECT_TRUE(ListDir(node.Sub("in")).empty());
}

// Both areas are passthru. PASS has two downlinks, the second given on an indented continuation
// line. SINK has no downlinks, so its file is not kept anywhere. Neither area's directory is
// created, and one file going to two downlinks counts as 2 sent.
TEST(TickAreas, PassthruWithAndWithoutDownlinks) {
  TickNode node;
  node.Configure("",
                 "[AREA PASS]\nGroup FILES\nPath areas/pass\nUplinks 2:2476/7.0\nFlags Pass\n"
                 "Downlinks 2:240/1.0\n  2:240/2.0\n"
                 "[AREA SINK]\nGroup FILES\nPath areas/sink\nUplinks 2:2476/7.0\nFlags Pass\n"
                 "[Downlink 2:240/1.0]\nPassword ONE\n[Downlink 2:240/2.0]\nPassword TWO\n");
  node.Receive("pass.zip", "p", TicText({{"File", "PASS.ZIP"}, {"Area", "PASS"}}));
  node.Receive("sink.zip", "s", TicText({{"File", "SINK.ZIP"}, {"Area", "SINK"}}));
  RunResult run = node.Run();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile(node.Sub("pass/PASS.ZIP")), "p");
  EXPECT_FALSE(FileExists(node.Sub("pass/SINK.ZIP")));
  EXPECT_FALSE(FileExists(node.Sub("areas/pass")));
  EXPECT_FALSE(FileExists(node.Sub("areas/sink")));
  EXPECT_THAT(run.output, HasSubstr("Files sent to downlinks   : 2\n"));
  EXPECT_TRUE(ListDir(node.Sub("in")).empty());
  // One flow file per downlink names the copy in the Passthru directory.
  const std::string flow1 = ReadFile(node.Sub("out/00f00001.hlo"));
  const std::string flow2 = ReadFile(node.Sub("out/00f00002.hlo"));
  EXPECT_THAT(flow1, HasSubstr("pass/PASS.ZIP"));
  EXPECT_THAT(flow2, HasSubstr("pass/PASS.ZIP"));
}

// A TIC in the hatch directory that claims the node's own address with the password HATCHEDHERE is
// accepted, and it is processed only after the inbound. The same TIC in the ordinary inbound is
// refused as an illegal feed and renamed to .bad.
TEST(TickAreas, HatchDirectoryIsScannedLastAndTrusted) {
  TickNode node;
  node.Configure("", "[AREA FILES]\nGroup FILES\nPath areas/files\nUplinks 2:2476/7.0\n");
  node.Receive("own.zip", "o", TicText({{"File", "OWN.ZIP"}, {"Area", "FILES"},
                                        {"From", "2:240/1000"}, {"Pw", "HATCHEDHERE"}}),
               "hatch");
  node.Receive("in.zip", "i", TicText({{"File", "IN.ZIP"}, {"Area", "FILES"}}));
  RunResult run = node.Run({"tick"});
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_LT(run.output.find("Processing 'IN.ZIP'"), run.output.find("Processing 'OWN.ZIP'"));
  EXPECT_TRUE(FileExists(node.Sub("areas/files/OWN.ZIP")));

  // The marker means nothing in a receiving inbound.
  node.Receive("fake.zip", "f", TicText({{"File", "FAKE.ZIP"}, {"Area", "FILES"},
                                         {"From", "2:240/1000"}, {"Pw", "HATCHEDHERE"}}));
  run = node.Run({"tick"});
  EXPECT_THAT(run.output, HasSubstr("Illegal feed '2:240/1000' for file 'FAKE.ZIP'\n"));
  EXPECT_TRUE(FileExists(node.Sub("in/fake.bad")));
}

// hatchtick hatches OWN.ZIP from the hatch directory using the description in hatch/FILES.BBS. The
// inbound is not scanned, so its TIC and file are left as they were.
TEST(TickAreas, HatchtickScansTheHatchDirectoryAlone) {
  TickNode node;
  node.Configure("MISC AutoResume\n",
                 "[GROUP FILES]\n[AREA FILES]\nGroup FILES\nPath areas/files\nUplinks 2:2476/7.0\n");
  WriteFile(node.Sub("hatch/own.zip"), "o");
  WriteFile(node.Sub("hatch/FILES.BBS"), "OWN.ZIP Our own file\r\n");
  node.Receive("in.zip", "i", TicText({{"File", "IN.ZIP"}, {"Area", "FILES"}}));
  RunResult run = node.Run({"hatchtick", "OWN.ZIP", "FILES"});
  EXPECT_THAT(run.output, HasSubstr("Scanning HATCHPOOL for outgoing TIC-files ...\n"));
  EXPECT_THAT(run.output, Not(HasSubstr("Scanning inbound(s)")));
  EXPECT_TRUE(FileExists(node.Sub("areas/files/OWN.ZIP")));
  EXPECT_EQ(ListDir(node.Sub("in")), (std::vector<std::string>{"in.tic", "in.zip"}));
}

}  // namespace
}  // namespace zorvik::test
