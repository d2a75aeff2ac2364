// What a real mailer makes of our outbound: files queued by OutboundAttach on
// node A are carried by binkd to node B, TICs included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "binkd_util.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "distribution/outbound.h"
#include "test_util.h"
#include "tic/tic_file.h"

namespace zorvik {
namespace {

using test::BinkdPair;
using test::FileExists;
using test::ReadFile;
using test::WriteFile;

TEST(BinkdFlow, MailerCarriesQueuedFilesAndTheirTics) {
  ZORVIK_REQUIRE_BINKD();
  test::TempDir dir;
  BinkdPair pair(dir.path());
  ResetRunState();
  ResetSettings();
  RunSerial = 0x123450;
  MainSettings.mainAddress = {2, 240, 1000, 0};
  MainSettings.holdDir = pair.a().root + "/hold";
  const FidoAddress nodeB{2, 240, 2000, 0};

  // A file with its TIC, as forwarding queues it, and a passthru file that
  // goes without TIC and is truncated once sent.
  const std::string filePath = pair.a().root + "/files/NEWS0596.ZIP";
  const std::string passPath = pair.a().root + "/pass/Pass Thru.ZIP";
  WriteFile(filePath, "news of may");
  WriteFile(passPath, "passing through");
  TicRecord tic;
  tic.file = "NEWS0596.ZIP";
  tic.area = "NEWFILES";
  tic.desc = "News of May";
  tic.crc = "0BADF00D";
  tic.origin = "2:240/1000";
  tic.pathLines = "";
  tic.seenbyLines = "";
  const std::string ticText =
      TicWrite(tic, MainSettings.mainAddress, "Seenby 2:240/1000\nSeenby 2:240/2000\n", "DOWNPW",
               false, false, 820000000);
  ASSERT_TRUE(OutboundAttach(filePath, ticText, MainSettings.holdDir, pair.a().outbound, nodeB,
                             false, false, "CLO"));
  ASSERT_TRUE(OutboundAttach(passPath, "", MainSettings.holdDir, pair.a().outbound, nodeB, true,
                             true, "hlo"));
  const std::string ticName = TempTicName(RunSerial + 1);
  ASSERT_TRUE(FileExists(MainSettings.holdDir + "/" + ticName));

  std::string transcript;
  ASSERT_TRUE(pair.SendAToB(60, &transcript)) << transcript;

  EXPECT_EQ(ReadFile(pair.b().inbound + "/NEWS0596.ZIP"), "news of may") << transcript;
  EXPECT_EQ(ReadFile(pair.b().inbound + "/Pass Thru.ZIP"), "passing through") << transcript;
  TicRecord received;
  ASSERT_TRUE(TicRead(pair.b().inbound + "/" + ticName, &received)) << transcript;
  EXPECT_EQ(received.file, "NEWS0596.ZIP");
  EXPECT_EQ(received.area, "NEWFILES");
  EXPECT_EQ(received.from, "2:240/1000");
  EXPECT_EQ(received.password, "DOWNPW");
  EXPECT_EQ(received.seenbyLines, "Seenby 2:240/1000\nSeenby 2:240/2000\n");

  // "^" removed our TIC, "#" emptied the passthru copy, the plain line left
  // the area file alone, and the mailer dropped the finished flow files.
  EXPECT_FALSE(FileExists(MainSettings.holdDir + "/" + ticName));
  EXPECT_EQ(ReadFile(passPath), "");
  EXPECT_EQ(ReadFile(filePath), "news of may");
  EXPECT_FALSE(FileExists(pair.a().outbound + "/" + FlowFileName(nodeB, "clo")));
  EXPECT_FALSE(FileExists(pair.a().outbound + "/" + FlowFileName(nodeB, "hlo")));
}

// The mailer looks for other zones and for points only in lower-case
// directories; it must find the ones we make.
TEST(BinkdFlow, MailerFindsZoneAndPointDirectories) {
  ZORVIK_REQUIRE_BINKD();
  for (const char* address : {"1:100/200", "2:240/1000.5", "2:240/2000.3"}) {
    SCOPED_TRACE(address);
    test::TempDir dir;
    BinkdPair pair(dir.path(), address);
    ResetRunState();
    ResetSettings();
    RunSerial = 0x200;
    MainSettings.mainAddress = {2, 240, 1000, 0};
    MainSettings.holdDir = pair.a().root + "/hold";
    const FidoAddress destination{
        static_cast<std::uint16_t>(pair.b().zone), static_cast<std::uint16_t>(pair.b().net),
        static_cast<std::uint16_t>(pair.b().node), static_cast<std::uint16_t>(pair.b().point)};
    const std::string filePath = pair.a().root + "/files/A.ZIP";
    WriteFile(filePath, "payload");
    ASSERT_TRUE(OutboundAttach(filePath, "File A.ZIP\n", MainSettings.holdDir, pair.a().outbound,
                               destination, false, false, "hlo"));

    std::string transcript;
    ASSERT_TRUE(pair.SendAToB(60, &transcript)) << transcript;
    EXPECT_EQ(ReadFile(pair.b().inbound + "/A.ZIP"), "payload") << transcript;
    EXPECT_EQ(ReadFile(pair.b().inbound + "/" + TempTicName(RunSerial + 1)), "File A.ZIP\r\n")
        << transcript;
  }
}

}  // namespace
}  // namespace zorvik
