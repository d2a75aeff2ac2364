// TICs as the network's processors write them: every keyword read, the ones
// this node does not act on passed through, To lines, addresses in every
// form, loops, Size and Sha256, and Replaces with wildcards and across dupe
// groups. Each case is one small fixture run through `zorvik tick`; the
// checks look at the area, its listing, the flow files, the TICs sent on and
// the log.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/crc32.h"
#include "test_util.h"
#include "tic/sha256.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kContents[] = "the news of the week";

// The area NEWS (fed by 2:2476/7, sent on to 2:240/2000 and to 2:240/3000,
// whose processor cannot bear unknown keywords) and the area OLDNEWS of
// another group that NEWS's group searches for duplicates.
std::string Sections(const std::string& oldNewsUplinks, const std::string& newsFlags = "") {
  return "[GROUP FILES]\nDupeGroups FILES OLD\n"
         "[AREA NEWS]\nGroup FILES\nPath areas/news\nUplinks 2:2476/7.0\nFlags " + newsFlags +
         "\n"
         "Downlinks 2:240/2000.0 2:240/3000.0\n"
         "[AREA OLDNEWS]\nGroup OLD\nPath areas/old\nUplinks " +
         oldNewsUplinks +
         "\n"
         "[Downlink 2:240/2000.0]\nPassword PW2000\n"
         "[Downlink 2:240/3000.0]\nPassword PW3000\nFlags NoPassThru\n";
}

std::string CrcOf(const std::string& bytes) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(Crc32(bytes)));
  return text;
}

// The TIC that the flow file of node (2:240/<node>, Hold) sends, or "" when
// the node got nothing.
std::string SentTic(const TickNode& tickNode, int node) {
  char name[32];
  std::snprintf(name, sizeof name, "out/00f0%04x.hlo", node);
  for (const std::string& line : CrlfLines(ReadFile(tickNode.Sub(name)))) {
    if (!line.empty() && line[0] == '^') return ReadFile(line.substr(1));
  }
  return "";
}

struct Case {
  const char* name;
  // The TIC's lines; File, Area, From, Pw, Path and Seenby get defaults.
  std::vector<std::pair<std::string, std::string>> lines{};
  std::string oldNewsUplinks = "2:9999/9.0";
  std::string newsFlags{};
  // What the area NEWS holds afterwards, and whether the TIC was set aside.
  bool imported = true;
  bool setAside = false;
  // Which downlinks got a TIC, and what their TICs hold or lack.
  bool to2000 = true;
  bool to3000 = true;
  std::vector<std::string> in2000{}, notIn2000{}, in3000{}, notIn3000{};
  std::string logSays{};
  std::function<void(TickNode&)> before{};
  std::function<void(TickNode&)> after{};
};

void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  TickNode node;
  node.Configure("", Sections(c.oldNewsUplinks, c.newsFlags));
  std::vector<std::pair<std::string, std::string>> lines = c.lines;
  bool hasFile = false;
  for (const auto& [key, value] : lines) hasFile = hasFile || key == "File";
  if (!hasFile) lines.insert(lines.begin(), {"File", "NEWS.ZIP"});
  lines.insert(lines.begin() + 1, {"Area", "NEWS"});
  if (c.before) c.before(node);
  node.Receive("NEWS.ZIP", kContents, TicText(lines));
  const RunResult run = node.Run();
  EXPECT_EQ(FileExists(node.Sub("areas/news/NEWS.ZIP")), c.imported) << run.output;
  EXPECT_EQ(ReadFile(node.Sub("areas/news/FILES.BBS")).find("NEWS.ZIP") != std::string::npos,
            c.imported);
  EXPECT_EQ(FileExists(node.Sub("in/NEWS.bad")), c.setAside) << run.output;
  const std::string tic2000 = SentTic(node, 2000);
  const std::string tic3000 = SentTic(node, 3000);
  EXPECT_EQ(!tic2000.empty(), c.to2000);
  EXPECT_EQ(!tic3000.empty(), c.to3000);
  if (c.to2000) {
    EXPECT_THAT(tic2000, HasSubstr("\r\nTo 2:240/2000\r\n"));
  }
  if (c.to3000) {
    EXPECT_THAT(tic3000, HasSubstr("\r\nTo 2:240/3000\r\n"));
  }
  for (const std::string& text : c.in2000) EXPECT_THAT(tic2000, HasSubstr(text));
  for (const std::string& text : c.notIn2000) EXPECT_THAT(tic2000, Not(HasSubstr(text)));
  for (const std::string& text : c.in3000) EXPECT_THAT(tic3000, HasSubstr(text));
  for (const std::string& text : c.notIn3000) EXPECT_THAT(tic3000, Not(HasSubstr(text)));
  if (!c.logSays.empty()) {
    EXPECT_THAT(node.Log(), HasSubstr(c.logSays));
  }
  if (c.after) c.after(node);
}

// Two files in OLDNEWS and three in NEWS, listed.
void FillAreas(TickNode& node) {
  WriteFile(node.Sub("areas/old/OLD.ZIP"), "old");
  WriteFile(node.Sub("areas/old/FILES.BBS"), "OLD.ZIP an old file\r\nKEEP.ZIP kept\r\n");
  for (const char* name : {"FNEWS1.ZIP", "fnews2.zip", "OTHER.ZIP"}) {
    WriteFile(node.Sub(std::string("areas/news/") + name), name);
  }
  WriteFile(node.Sub("areas/news/FILES.BBS"),
            "FNEWS1.ZIP one\r\nfnews2.zip two\r\nOTHER.ZIP other\r\n");
}

TEST(TicStandards, Fixtures) {
  const std::string crc = CrcOf(kContents);
  const std::string sha = Sha256Hex(kContents);
  const std::string size = std::to_string(sizeof kContents - 1);
  const Case cases[] = {
      {.name = "htick: unknown keywords passed through, not to a NoPassThru downlink",
       .lines = {{"Desc", "News"},
                 {"Crc", crc},
                 {"Size", size},
                 {"Date", "1772870000"},
                 {"App", "htick some data"},
                 {"X-Thing", "kept as it stands"},
                 {"Magic", "NEWS"},
                 {"To", "2:240/1000"},
                 {"Created", "by htick 1.9"}},
       .in2000 = {"\r\nSize " + size + "\r\nCrc " + crc +
                  "\r\nDate 1772870000\r\nApp htick some data\r\n"
                  "X-Thing kept as it stands\r\nOrigin"},
       .notIn2000 = {"Magic", "To 2:240/1000", "htick 1.9"},
       .notIn3000 = {"Date", "App", "X-Thing", "Magic"}},
      {.name = "FSC-0087 example: 5D addresses; our own Seenby is no loop",
       .lines = {{"From", "2:2476/7@fidonet"},
                 {"Origin", "2:2476/1@fidonet"},
                 {"Path", "2:2476/7@fidonet 1772870000 Sat Mar 07 08:00:00 2026 UTC+0100"},
                 {"Seenby", "2:2476/7@fidonet"},
                 {"Seenby", "2:240/2000@fidonet"},
                 {"Seenby", "fidonet#2:240/1000"}},
       .to2000 = false,
       .in3000 = {"Origin 2:2476/1@fidonet\r\n", "Seenby 2:240/2000@fidonet\r\n"},
       // 2:240/2000 was seen; our own address is not added a second time.
       .notIn3000 = {"Seenby 2:240/2000\r\n", "Seenby 2:240/1000\r\n"}},
      {.name = "loop: our address in Path",
       .lines = {{"Path", "2:2476/7 1772870000 Sat Mar 07 08:00:00 2026 UTC+0100"},
                 {"Path", "fidonet#2:240/1000.0 1772870100 Sat Mar 07 08:01:40 2026 UTC+0100"}},
       .imported = false,
       .setAside = true,
       .to2000 = false,
       .to3000 = false,
       .logSays = "Loop: file 'NEWS.ZIP' from '2:2476/7' has been here before (its Path holds "
                  "2:240/1000)"},
      {.name = "Lfile without LongNames: stored under File, both sent on",
       .lines = {{"Lfile", "News-of-the-week.zip"}},
       .in2000 = {"\r\nFile NEWS.ZIP\r\nLfile News-of-the-week.zip\r\n"},
       .in3000 = {"\r\nLfile News-of-the-week.zip\r\n"}},
      {.name = "Fullname with LongNames: stored, listed and sent under it",
       .lines = {{"Fullname", "News-of-the-week.zip"}},
       .newsFlags = "LongNames",
       .imported = false,  // not under NEWS.ZIP
       .in2000 = {"\r\nFile News-of-the-week.zip\r\nLfile News-of-the-week.zip\r\n"},
       .after =
           [](TickNode& node) {
             EXPECT_EQ(ReadFile(node.Sub("areas/news/News-of-the-week.zip")), kContents);
             EXPECT_THAT(ReadFile(node.Sub("areas/news/FILES.BBS")),
                         HasSubstr("News-of-the-week.zip"));
             EXPECT_THAT(ReadFile(node.Sub("out/00f007d0.hlo")),
                         HasSubstr("/areas/news/News-of-the-week.zip\r\n"));
           }},
      {.name = "modern processor: Sha256 right",
       .lines = {{"Crc", crc}, {"Size", size}, {"Sha256", sha}},
       .in2000 = {"\r\nSha256 " + sha + "\r\n"}},
      {.name = "Sha256 wrong",
       .lines = {{"Crc", crc}, {"Sha256", Sha256Hex("something else")}},
       .imported = false,
       .setAside = true,
       .to2000 = false,
       .to3000 = false,
       .logSays = "SHA256 Error in File 'NEWS.ZIP'"},
      {.name = "Size wrong: longer than the TIC says",
       .lines = {{"Crc", crc}, {"Size", "7"}},
       .imported = false,
       .setAside = true,
       .to2000 = false,
       .to3000 = false,
       .logSays = "Size Error in File 'NEWS.ZIP' (20 bytes, its TIC says 7)"},
      {.name = "Replaces with wildcards",
       .lines = {{"File", "FNEWS3.ZIP"}, {"Replaces", "fnews*.*"}},
       .imported = false,  // (the area holds FNEWS3.ZIP instead)
       .in2000 = {"\r\nFile FNEWS3.ZIP\r\nReplaces fnews*.*\r\n"},
       .before =
           [](TickNode& node) {
             FillAreas(node);
             WriteFile(node.Sub("in/FNEWS3.ZIP"), kContents);
           },
       .after =
           [](TickNode& node) {
             EXPECT_EQ(ListDir(node.Sub("areas/news")),
                       (std::vector<std::string>{"FILES.BAK", "FILES.BBS", "FNEWS3.ZIP", "OTHER.ZIP"}));
             EXPECT_EQ(ReadFile(node.Sub("areas/news/FILES.BBS")),
                       "OTHER.ZIP other\r\nFNEWS3.ZIP \r\n");
             EXPECT_TRUE(FileExists(node.Sub("areas/old/OLD.ZIP")));
           }},
      {.name = "a pattern of wildcards alone removes nothing",
       .lines = {{"Replaces", "*.*"}},
       .before = FillAreas,
       .after =
           [](TickNode& node) {
             EXPECT_TRUE(FileExists(node.Sub("areas/news/OTHER.ZIP")));
             EXPECT_TRUE(FileExists(node.Sub("areas/old/OLD.ZIP")));
           }},
      {.name = "dupe-group Replaces where the uplink feeds the other area",
       .lines = {{"Replaces", "OLD.*"}},
       .oldNewsUplinks = "2:2476/7.0",
       .logSays = "Replacing 'OLD.ZIP' (in OLDNEWS) by 'NEWS.ZIP' (in NEWS) -> DupeGroup",
       .before = FillAreas,
       .after =
           [](TickNode& node) {
             EXPECT_FALSE(FileExists(node.Sub("areas/old/OLD.ZIP")));
             EXPECT_EQ(ReadFile(node.Sub("areas/old/FILES.BBS")), "KEEP.ZIP kept\r\n");
           }},
      {.name = "dupe-group Replaces refused where the uplink does not feed",
       .lines = {{"Replaces", "OLD.ZIP"}},
       .logSays = "Replaces 'OLD.ZIP' not carried into area 'OLDNEWS': '2:2476/7.0' is not one "
                  "of its Uplinks",
       .before = FillAreas,
       .after =
           [](TickNode& node) {
             EXPECT_TRUE(FileExists(node.Sub("areas/old/OLD.ZIP")));
             EXPECT_THAT(ReadFile(node.Sub("areas/old/FILES.BBS")), HasSubstr("OLD.ZIP"));
           }},
  };
  for (const Case& c : cases) Check(c);
}

// A file shorter than its TIC says is still arriving: the TIC waits, and
// the next run, with the file complete, takes it.
TEST(TicStandards, SizeShortThenComplete) {
  TickNode node;
  node.Configure("", Sections("2:9999/9.0"));
  const std::string whole = kContents;
  node.Receive("NEWS.ZIP", whole.substr(0, 5),
               TicText({{"File", "NEWS.ZIP"}, {"Area", "NEWS"}, {"Crc", CrcOf(whole)},
                        {"Size", std::to_string(whole.size())}}));
  RunResult run = node.Run();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(node.Log(), HasSubstr("File 'NEWS.ZIP' of TIC 'NEWS.tic' still arriving (5 of 20 "
                                    "bytes)"));
  EXPECT_TRUE(FileExists(node.Sub("in/NEWS.tic")));
  EXPECT_FALSE(FileExists(node.Sub("areas/news/NEWS.ZIP")));
  EXPECT_EQ(SentTic(node, 2000), "");

  WriteFile(node.Sub("in/NEWS.ZIP"), whole);
  run = node.Run();
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_EQ(ReadFile(node.Sub("areas/news/NEWS.ZIP")), whole);
  EXPECT_THAT(SentTic(node, 2000), HasSubstr("\r\nSize 20\r\n"));
  EXPECT_TRUE(ListDir(node.Sub("in")).empty());
}

// A file the mailer renamed because a file of its name was waiting: found by
// its name, size and CRC, and listed and sent on under the TIC's name.
TEST(TicStandards, RenamedFileIsTakenUnderTheTicsName) {
  for (const char* renamed : {"NEWS.ZIP.1", "NEWS.ZI0"}) {
    SCOPED_TRACE(renamed);
    TickNode node;
    node.Configure("", Sections("2:9999/9.0"));
    const std::string whole = kContents;
    WriteFile(node.Sub(std::string("in/") + renamed), whole);
    // A file of another size under a renamed name is no candidate.
    WriteFile(node.Sub("in/NEWS.ZI1"), "other");
    WriteFile(node.Sub("in/NEWS.tic"),
              TicText({{"File", "NEWS.ZIP"}, {"Area", "NEWS"}, {"Crc", CrcOf(whole)},
                       {"Size", std::to_string(whole.size())}}));
    const RunResult run = node.Run();
    EXPECT_EQ(run.exitCode, 8) << run.output;
    EXPECT_THAT(node.Log(), HasSubstr(std::string("File 'NEWS.ZIP' of TIC 'NEWS.tic' found as '") +
                                      renamed + "', renamed by the mailer"));
    EXPECT_EQ(ReadFile(node.Sub("areas/news/NEWS.ZIP")), whole);
    EXPECT_THAT(ReadFile(node.Sub("areas/news/FILES.BBS")), HasSubstr("NEWS.ZIP"));
    EXPECT_THAT(SentTic(node, 2000), HasSubstr("\r\nFile NEWS.ZIP\r\n"));
    EXPECT_EQ(ListDir(node.Sub("in")), std::vector<std::string>{"NEWS.ZI1"});
  }
}

// Two TICs naming one file: the one the file matches is processed, the
// other waits for its own file.
TEST(TicStandards, TwoTicsForOneFile) {
  TickNode node;
  node.Configure("", Sections("2:9999/9.0"));
  const std::string whole = kContents;
  WriteFile(node.Sub("in/NEWS.ZIP"), whole);
  const std::string older = "old news";
  for (const auto& [ticName, contents] :
       {std::pair<std::string, std::string>{"aaaa0001.tic", older}, {"aaaa0002.tic", whole}}) {
    WriteFile(node.Sub("in/" + ticName),
              TicText({{"File", "NEWS.ZIP"}, {"Area", "NEWS"}, {"Crc", CrcOf(contents)},
                       {"Size", std::to_string(contents.size())}}));
  }
  const RunResult run = node.Run();
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_THAT(node.Log(), HasSubstr("File 'NEWS.ZIP' of TIC 'aaaa0001.tic' has 20 bytes, not 8: "
                                    "another TIC names it, this one waits"));
  EXPECT_EQ(ReadFile(node.Sub("areas/news/NEWS.ZIP")), whole);
  EXPECT_THAT(SentTic(node, 2000), HasSubstr("\r\nSize 20\r\n"));
  EXPECT_EQ(ListDir(node.Sub("in")), std::vector<std::string>{"aaaa0001.tic"});
}

}  // namespace
}  // namespace zorvik::test
