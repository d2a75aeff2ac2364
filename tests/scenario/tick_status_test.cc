// The end of a tick run: the console summary, the status message to the
// Notify area (read back through the message-base library), and the TIC
// archives unpacked at the start of each inbound directory.
#include <cstdlib>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "msgbase/msgbase.h"
#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The single file area every test uses: area FILES, stored under areas/files, with uplink
// 2:2476/7.0, so a TIC for FILES from that uplink lands in areas/files.
constexpr char kFiles[] =
    "[AREA FILES]\nGroup FILES\nPath areas/files\nUplinks 2:2476/7.0\n";

// ReadNewest's result: count stays 0 and header and text stay default when the area or its newest
// message cannot be opened.
struct ReadBack {
  std::uint32_t count = 0;
  MessageHeader header;
  std::string text;
};

// Configures the node with a second inbound directory "second".
void ConfigureTwoInbounds(TickNode& node, const std::string& mainExtra) {
  node.Configure(mainExtra, kFiles);
  std::string config = node.Config();
  // The literal is 19 characters (INBOUND, eight spaces, "in", CR LF), so exactly that line is
  // replaced; if Config() lacks it, find gives npos and std::string::replace throws
  // std::out_of_range.
  config.replace(config.find("INBOUND        in\r\n"), 19, "INBOUND        in second\r\n");
  WriteFile(node.Sub("ZORVIK.CFG"), config);
}

// The newest message of the area, read through the library.
ReadBack ReadNewest(const std::string& path, MsgBaseType type) {
  ReadBack result;
  // A result of count 0 means either that the area could not be opened or that it holds no
  // messages; the tests that expect no status message rely on both reading the same.
  auto area = MsgBaseOpenArea(path, kOpenCreate, type);
  if (!area) return result;
  result.count = area->NumberOfMessages();
  // HighestNumber picks the newest message; Read below takes up to 1 << 20 bytes of text from
  // offset 0, and its result is ignored, so a failed read shows up as empty text.
  auto msg = area->OpenMessage(MessageOpenMode::ReadWrite, area->HighestNumber());
  if (!msg) return result;
  (void)msg->Read(&result.header, 0, 1 << 20, &result.text, 0, nullptr);
  return result;
}

TEST(TickStatus, StatusMessageReadBackFromBothBaseTypes) {
  // The same run is checked against a *.MSG folder and a Squish base; the "$" form is the one
  // given for the Squish base, which is read back at status/base.
  for (const auto& [notify, path, type] :
       {std::tuple{"notify", "notify", MsgBaseType::Msg},
        std::tuple{"$status/base", "status/base", MsgBaseType::Squish}}) {
    TickNode node;
    node.Configure(std::string("Notify ") + notify + "\n", kFiles,
                   "Autocreate NEWGRP\n");
    // The Squish base is created inside status, so that directory must exist before the run.
    MakeDirs(node.Sub("status"));
    // Contents of 5, 1 and 1 bytes give the expected "Total Bytes received : 7"; NEWONE and NEWTWO
    // are unknown areas, so the second and third files should each appear as autocreated in group
    // NEWGRP.
    node.Receive("a.zip", "12345", TicText({{"File", "A.ZIP"}, {"Area", "FILES"}}));
    node.Receive("b.zip", "1", TicText({{"File", "B.ZIP"}, {"Area", "NEWONE"}}));
    node.Receive("c.zip", "1", TicText({{"File", "C.ZIP"}, {"Area", "NEWTWO"}}));
    // This TIC has only a File line, so it is the one expected under "Files renamed to .BAD : 1".
    WriteFile(node.Sub("in/bad.tic"), "File X\r\n");
    RunResult run = node.Run();
    ASSERT_EQ(run.exitCode, 8) << run.output;
    ReadBack msg = ReadNewest(node.Sub(path), type);
    EXPECT_EQ(msg.count, 1u) << notify;
    EXPECT_EQ(HeaderText(msg.header.fromName), "Zorvik/2");
    EXPECT_EQ(HeaderText(msg.header.toName), "SysOp");
    EXPECT_EQ(HeaderText(msg.header.subject), "Status message");
    EXPECT_EQ(msg.header.origAddress.net, 240);
    EXPECT_EQ(msg.header.destAddress.node, 1000);
    // The text is cut at the first NUL, and lines are separated by bare CR.
    EXPECT_EQ(msg.text.substr(0, msg.text.find('\0')),
              "  Zorvik/2 Statusmail :\r\r"
              "    Files received            : 3 \r"
              "    Total Bytes received      : 7 \r"
              "    Files renamed to .BAD     : 1 \r"
              "    Files deleted             : 0 \r"
              "    Files with CRC Errors     : 0 \r"
              "    Files duplicate (to base) : 0 \r"
              "    Files moved to DupeDir    : 0 \r"
              "    Files sent to Downlinks   : 0 \r"
              "\r  Autocreated Areas : \r\r"
              "    Area 'NEWONE' by Node '2:2476/7' in Group 'NEWGRP'\r"
              "    Area 'NEWTWO' by Node '2:2476/7' in Group 'NEWGRP'\r"
              " \r\r--- Zorvik/2 1.07 beta.2k\r")
        << notify;
  }
}

TEST(TickStatus, SummaryAlwaysPrintedMessageOnlyWhenSomethingHappened) {
  TickNode node;
  node.Configure("Notify notify\nKILLONERROR Dupe\n", kFiles);
  // Nothing in the inbound: zeros, no message.
  RunResult run = node.Run();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.output, HasSubstr("Scanning inbound(s) for *.TIC-files ...\n"
                                    "\n"
                                    "Files received            : 0\n"
                                    "Total Bytes received      : 0\n"
                                    "Files renamed to .BAD     : 0\n"
                                    "Files deleted             : 0\n"
                                    "Files with CRC errors     : 0\n"
                                    "Files duplicate (to base) : 0\n"
                                    "Files moved to DupeDir    : 0\n"
                                    "Files sent to downlinks   : 0\n"
                                    "\n"));
  EXPECT_THAT(run.output, Not(HasSubstr("PassThru")));
  EXPECT_EQ(ReadNewest(node.Sub("notify"), MsgBaseType::Msg).count, 0u);
  // The summary goes to the console even with all counts zero, but not to the log.
  EXPECT_THAT(node.Log(), Not(HasSubstr("Files received")));

  // Only a killed orphan: counted, but no message either.
  node.Configure("Notify notify\nKILLONERROR Orphan\nOrphanWait 0\n", kFiles);
  WriteFile(node.Sub("in/x.tic"), TicText({{"File", "X.ZIP"}, {"Area", "FILES"}}));
  run = node.Run();
  EXPECT_THAT(run.output, HasSubstr("Files deleted             : 1\n"));
  EXPECT_EQ(ReadNewest(node.Sub("notify"), MsgBaseType::Msg).count, 0u);
}

TEST(TickStatus, TicArchivesAreUnpackedAndKeptWhenTheUnpackFails) {
  TickNode node;
  ConfigureTwoInbounds(node, "ZIP unzip -o -j -C -qq\n");
  MakeDirs(node.Sub("second"));
  const std::string work = node.Sub("work");
  WriteFile(work + "/packed.tic", TicText({{"File", "PACKED.ZIP"}, {"Area", "FILES"}}));
  // This needs the zip program; tics.zic lands in the inbound "in" and holds packed.tic, which
  // names PACKED.ZIP, written below.
  ASSERT_EQ(std::system(("cd " + work + " && zip -q ../in/tics.zic packed.tic").c_str()), 0);
  WriteFile(node.Sub("in/PACKED.ZIP"), "packed");
  WriteFile(node.Sub("second/broken.z1c"), "not an archive");
  // A name with a space and this extension is expected to stay untouched through every run below.
  WriteFile(node.Sub("second/my file.zac"), "left alone");
  RunResult run = node.Run();
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_THAT(run.output, HasSubstr("Uncompressing TIC - archive 'tics.zic'\n"));
  EXPECT_TRUE(FileExists(node.Sub("areas/files/PACKED.ZIP")));
  // The archive, the TIC it held and PACKED.ZIP must all be used up.
  EXPECT_TRUE(ListDir(node.Sub("in")).empty());
  // An archive that does not unpack cleanly is set aside once, not replayed.
  EXPECT_EQ(ListDir(node.Sub("second")), (std::vector<std::string>{"broken.bad", "my file.zac"}));
  EXPECT_THAT(run.output,
              HasSubstr("TIC - archive 'broken.z1c' set aside as 'broken.bad': unpack exited with"));

  // Without a ZIP command nothing is destroyed; with NoZIC nothing is tried.
  WriteFile(node.Sub("second/later.z1c"), "not tried");
  // With no ZIP line, later.z1c stays and the log says why.
  ConfigureTwoInbounds(node, "");
  run = node.Run();
  EXPECT_THAT(node.Log(), HasSubstr("TIC - archive 'later.z1c' kept: no ZIP command configured"));
  ConfigureTwoInbounds(node, "ZIP unzip\nMISC NoZIC\n");
  run = node.Run();
  EXPECT_THAT(run.output, Not(HasSubstr("Uncompressing")));
  // broken.bad, "my file.zac" and the untried later.z1c.
  EXPECT_EQ(ListDir(node.Sub("second")).size(), 3u);
}

}  // namespace
}  // namespace zorvik::test
