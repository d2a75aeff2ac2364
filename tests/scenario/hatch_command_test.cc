// hatch and hatchtick: a file of the hatch pool gets a signed TIC marked as
// this node's own, and hatchtick carries it into its area and out to the
// downlinks in the same run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "distribution/outbound.h"
#include "test_util.h"
#include "tick_node.h"

namespace zorvik {
namespace {

using test::FileExists;
using test::ListDir;
using test::ReadFile;
using test::Refused;
using test::RunResult;
using test::TickNode;
using test::WriteFile;

// Area FILES (group FILES) with the downlinks 2:240/2001 and 2:240/2002.
const char kAreas[] =
    "[GROUP FILES]\n"
    "[AREA FILES]\n"
    "Group FILES\n"
    "Path areas/files\n"
    "Desc Files of all kinds\n"
    "Downlinks 2:240/2001.0 2:240/2002.0\n"
    "[DOWNLINK 2:240/2001.0]\n"
    "Password ONE\n"
    "[DOWNLINK 2:240/2002.0]\n"
    "Password TWO\n"
    "Flags Crash\n";

// The names in dir ending in .TIC (any case).
std::vector<std::string> Tics(const std::string& dir) {
  std::vector<std::string> tics;
  for (const std::string& name : ListDir(dir)) {
    // The size above 4 rules out a bare '.TIC'. Mixed case such as .Tic is not counted.
    if (name.size() > 4 && (name.ends_with(".TIC") || name.ends_with(".tic")))
      tics.push_back(name);
  }
  return tics;
}

// Packs files (name, contents) into the zip archive at path with the real zip.
void Zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
  // Files are written into a fresh temporary directory and zipped from there. -j stores them
  // without paths, and -q keeps zip quiet.
  test::TempDir source;
  std::string command = "cd '" + source.path() + "' && zip -q -j '" + path + "'";
  for (const auto& [name, contents] : files) {
    WriteFile(source.Sub(name), contents);
    command += " '" + name + "'";
  }
  // Needs a zip program on PATH. A failure here is fatal but only leaves this helper; the calling
  // test goes on.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class HatchCommand : public ::testing::Test {
 protected:
  // The area directory exists before any run.
  void SetUp() override { test::MakeDirs(node_.Sub("areas/files")); }

  void Configure(const std::string& mainExtra = "", const std::string& areas = kAreas) {
    node_.Configure(mainExtra, areas);
  }

  // The one TIC in the hatch pool (fails when there is not exactly one).
  std::string PoolTic() {
    const std::vector<std::string> tics = Tics(node_.Sub("hatch"));
    EXPECT_EQ(tics.size(), 1u);
    // Returns an empty string when no TIC is found, so the caller's finds fail instead of reading
    // past the end.
    return tics.empty() ? "" : ReadFile(node_.Sub("hatch/" + tics[0]));
  }

  TickNode node_;
};

TEST_F(HatchCommand, HatchTickTakesTheFileIntoItsAreaAndToEveryDownlink) {
  Configure();
  WriteFile(node_.Sub("hatch/news.zip"), "the news");
  // The listing has two spaces after the name and holds another entry that must stay.
  WriteFile(node_.Sub("hatch/FILES.BBS"), "NEWS.ZIP  Newest news\r\nOTHER.ZIP stays\r\n");

  RunResult run = node_.Run({"hatchtick", "news.zip", "files"});
  // 8: the file was imported into its area in this same run.
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_NE(run.output.find("Description comes from FILES.BBS"), std::string::npos);

  EXPECT_EQ(ReadFile(node_.Sub("areas/files/NEWS.ZIP")), "the news");
  EXPECT_NE(ReadFile(node_.Sub("areas/files/FILES.BBS")).find("NEWS.ZIP"), std::string::npos);
  EXPECT_NE(ReadFile(node_.Sub("areas/files/FILES.BBS")).find("Newest news"), std::string::npos);
  // The pool is empty but for its listing, which lost the hatched entry.
  EXPECT_EQ(ListDir(node_.Sub("hatch")), (std::vector<std::string>{"FILES.BAK", "FILES.BBS"}));
  EXPECT_EQ(ReadFile(node_.Sub("hatch/FILES.BBS")), "OTHER.ZIP stays\r\n");

  const std::string areaFile = node_.Sub("areas/files/NEWS.ZIP");
  const std::vector<std::string> tics = Tics(node_.Sub("hold"));
  // One TIC per downlink, both kept in HoldDir.
  ASSERT_EQ(tics.size(), 2u);
  // Net 240 with nodes 2001 and 2002 in hex. .hlo is hold, and .clo is crash from 2:240/2002's
  // Flags Crash.
  const std::string flows[] = {ReadFile(node_.Sub("out/00f007d1.hlo")),
                               ReadFile(node_.Sub("out/00f007d2.clo"))};
  for (const std::string& flow : flows) {
    // Each flow starts with the area's copy, followed by the ^ line of a TIC in HoldDir.
    EXPECT_EQ(flow.find(areaFile + "\r\n^" + node_.Sub("hold/ZV")), 0u) << flow;
  }
  for (const std::string& name : tics) {
    const std::string tic = ReadFile(node_.Sub("hold/" + name));
    EXPECT_NE(tic.find("File NEWS.ZIP\r\n"), std::string::npos) << tic;
    EXPECT_NE(tic.find("Desc Newest news\r\n"), std::string::npos) << tic;
    // Forwarded TICs keep the hatching node's address as Origin.
    EXPECT_NE(tic.find("Origin 2:240/1000\r\n"), std::string::npos) << tic;
    // The HATCHEDHERE password of a pool TIC, seen in the next test, reaches neither downlink.
    EXPECT_EQ(tic.find("HATCHEDHERE"), std::string::npos) << tic;
  }
}

TEST_F(HatchCommand, WritesTheSignedTicOfTheCommandLine) {
  struct Case {
    const char* label;
    std::string mainExtra;
    std::string areaExtra;   // more keys of [AREA FILES]
    std::string groupExtra;  // keys of [GROUP FILES]
    std::string listing;     // the pool's FILES.BBS
    std::vector<std::string> args;
    std::vector<std::string> expectedLines;
  };
  // Each case lists lines that must appear whole in the TIC. The first case shows the full set,
  // the others only what they change. ZoneInfo 1 picks 1:100/200, the first zone-1 AKA, not
  // 1:100/300.
  const Case cases[] = {
      {"replace name after the comma",
       "",
       "",
       "",
       "NEWS.ZIP The news\r\n",
       {"hatch", "news.zip,old.zip", "files"},
       {"File NEWS.ZIP", "Replaces OLD.ZIP", "Desc The news", "Area FILES",
        "Areadesc Files of all kinds", "Crc 500EB520", "Origin 2:240/1000", "From 2:240/1000",
        "Seenby 2:240/1000", "Pw HATCHEDHERE"}},
      {"blank description",
       "",
       "",
       "",
       "NEWS.ZIP    \r\n",
       {"hatch", "news.zip", "files"},
       {"Desc No description"}},
      {"ZoneInfo picks the first AKA of its zone",
       "AKA 2:240/1000 1:100/200 1:100/300\n",
       "",
       "ZoneInfo 1\n",
       "NEWS.ZIP x\r\n",
       {"hatch", "news.zip", "files"},
       {"Origin 1:100/200", "From 1:100/200", "Seenby 1:100/200"}},
      {"UseAka wins over ZoneInfo",
       "AKA 1:100/200 3:30/3.2\n",
       "UseAka 3:30/3.2\n",
       "ZoneInfo 1\n",
       "NEWS.ZIP x\r\n",
       {"hatch", "news.zip", "files"},
       {"Origin 3:30/3.2", "From 3:30/3.2", "Seenby 3:30/3.2"}},
  };
  // A fresh node per case, so no TIC of an earlier case is left in the pool.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TickNode node;
    // groupExtra goes right after the [GROUP FILES] header, and areaExtra at the end of [AREA
    // FILES].
    node.Configure(c.mainExtra, "[GROUP FILES]\n" + c.groupExtra +
                                    "[AREA FILES]\nGroup FILES\nPath areas/files\n"
                                    "Desc Files of all kinds\n" +
                                    c.areaExtra);
    WriteFile(node.Sub("hatch/news.zip"), "the news");
    WriteFile(node.Sub("hatch/FILES.BBS"), c.listing);
    RunResult run = node.Run(c.args);
    // hatch alone only writes the TIC into the pool and exits 0; nothing is imported.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> tics = Tics(node.Sub("hatch"));
    ASSERT_EQ(tics.size(), 1u) << run.output;
    // Pool TICs carry the same ZV prefix as the TICs this node writes into HoldDir.
    EXPECT_TRUE(tics[0].starts_with("ZV")) << tics[0];
    const std::string tic = ReadFile(node.Sub("hatch/" + tics[0]));
    for (const std::string& line : c.expectedLines)
      EXPECT_NE(tic.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << tic;
  }
}

TEST_F(HatchCommand, DescriptionComesFromFileIdDiz) {
  // unzip flags: -o overwrites, -j drops paths, -C matches names in any case, and -qq keeps it
  // very quiet.
  Configure("ZIP unzip -o -j -C -qq\n");
  // The DIZ starts with spaces, has a blank line, and ends with a control byte after its last
  // line.
  Zip(node_.Sub("hatch/tool.zip"),
      {{"tool.exe", "binary"}, {"FILE_ID.DIZ", "  Great tool v2\r\n\r\nDoes things\r\n\x1a"}});

  RunResult run = node_.Run({"hatch", "tool.zip", "files"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Description comes from FILE_ID.DIZ"), std::string::npos);
  std::string tic = PoolTic();
  // Desc is the first DIZ line trimmed. Ldesc keeps each nonblank line with its leading spaces,
  // and neither the blank line nor the control byte appears.
  EXPECT_NE(tic.find("\r\nDesc Great tool v2\r\nLdesc   Great tool v2\r\nLdesc Does things\r\n"),
            std::string::npos)
      << tic;
  // Extraction leaves nothing behind in the node's temp directory.
  EXPECT_TRUE(ListDir(node_.Sub("temp")).empty());

  // With a FILES.BBS entry as well, Desc comes from the listing, Ldesc from
  // the DIZ, and the entry goes once the TIC is written.
  for (const std::string& name : Tics(node_.Sub("hatch")))
    std::remove(node_.Sub("hatch/" + name).c_str());
  WriteFile(node_.Sub("hatch/FILES.BBS"), "TOOL.ZIP From the listing\r\n");
  run = node_.Run({"hatch", "tool.zip", "files"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  tic = PoolTic();
  EXPECT_NE(tic.find("\r\nDesc From the listing\r\nLdesc   Great tool v2\r\nLdesc Does things\r\n"),
            std::string::npos)
      << tic;
  // Its only entry was used, so the listing is left empty.
  EXPECT_EQ(ReadFile(node_.Sub("hatch/FILES.BBS")), "");
}

TEST_F(HatchCommand, TheLastArchiveTypeInTheNamePicksTheArchiver) {
  // ZIP cannot extract anything; RAR is unzip in disguise. Only the RAR
  // command finds the description of NEWS.ZIP.RAR.
  Configure("ZIP false\nRAR unzip -o -j -C -qq\n");
  // The bytes are a zip archive; only the last extension, .RAR, chooses the command.
  Zip(node_.Sub("hatch/news.zip.rar"), {{"FILE_ID.DIZ", "From the DIZ\r\n"}});
  RunResult run = node_.Run({"hatch", "news.zip.rar", "files"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(PoolTic().find("\r\nDesc From the DIZ\r\n"), std::string::npos);
}

TEST_F(HatchCommand, RefusedHatchWritesNothing) {
  struct Case {
    const char* label;
    std::string mainExtra;
    std::string areas;
    std::vector<std::string> args;
    std::string message;
  };
  // An area section with no group section, used bare or with extra lines by the cases below.
  const std::string area = "[AREA FILES]\nGroup FILES\nPath areas/files\n";
  // Each case expects exit 1 and its message at the very end of the output.
  const Case cases[] = {
      {"too few words", "", kAreas, {"hatch", "news.zip"}, "Error: too few parameters \n"},
      {"no file name", "", kAreas, {"hatch", ",old.zip", "files"},
       "Error: format is \"HATCH FileName[,ReplaceName] AreaTag\" \n"},
      {"unknown area", "", kAreas, {"hatch", "news.zip", "nosuch"},
       "Unknown Area : 'NOSUCH'\n"},
      {"group section missing", "", area, {"hatch", "news.zip", "files"},
       "Missing group entry for 'AREA FILES'\n"},
      {"no AKA in the ZoneInfo zone", "AKA 2:240/1001\n", "[GROUP FILES]\nZoneInfo 1\n" + area,
       {"hatch", "news.zip", "files"}, "ZoneInfo: missing Aka for zone 1 in group 'FILES' \n"},
      {"UseAka not ours", "", "[GROUP FILES]\n" + area + "UseAka 2:240/9999\n",
       {"hatch", "news.zip", "files"}, "Unknown Aka '2:240/9999' used in area 'FILES' \n !"},
      {"file not in the pool", "", kAreas, {"hatch", "gone.zip", "files"},
       "Error: File 'GONE.ZIP' not found !"},
      {"no description anywhere", "", kAreas, {"hatch", "bare.zip", "files"},
       "Error: Decription missing (no FILES.BBS-entry nor FILE_ID.DIZ) ! \n"},
      {"parent directory", "", kAreas, {"hatch", "../ZORVIK.CFG", "files"},
       "Error: '../ZORVIK.CFG' is not a plain file name !\n"},
      {"absolute path", "", kAreas, {"hatch", "/etc/passwd", "files"},
       "Error: '/ETC/PASSWD' is not a plain file name !\n"},
      {"replace name with a path", "", kAreas, {"hatch", "news.zip,../x", "files"},
       "Error: '../X' is not a plain file name !\n"},
      {"control character", "", kAreas, {"hatch", "news\n.zip", "files"},
       "Error: 'NEWS\n.ZIP' is not a plain file name !\n"},
      {"area tag with a line break", "", kAreas, {"hatch", "news.zip", "files\nPw x"},
       "Error: 'FILES\nPW X' is not a valid area tag !\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TickNode node;
    node.Configure(c.mainExtra, c.areas);
    // Every case starts from the same pool: two files and a listing that names NEWS.ZIP.
    WriteFile(node.Sub("hatch/news.zip"), "the news");
    WriteFile(node.Sub("hatch/bare.zip"), "not an archive");
    WriteFile(node.Sub("hatch/FILES.BBS"), "NEWS.ZIP The news\r\n");
    RunResult run = node.Run(c.args);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // A refusal of the input points to --help; a failure of the system not.
    EXPECT_TRUE(run.output.ends_with(Refused(c.message)) || run.output.ends_with(c.message))
        << run.output;
    // A refused hatch adds no TIC and changes no file of the pool.
    EXPECT_EQ(ListDir(node.Sub("hatch")),
              (std::vector<std::string>{"FILES.BBS", "bare.zip", "news.zip"}));
    EXPECT_EQ(ReadFile(node.Sub("hatch/FILES.BBS")), "NEWS.ZIP The news\r\n");
  }
}

}  // namespace
}  // namespace zorvik
