// Two nodes on one machine with the real mailer between them: node A's tick
// forwards a received file to its downlink B, binkd carries the file and its
// TIC, and B's tick takes the file into its own area with A as its uplink.
#include <gtest/gtest.h>

#include <string>

#include "binkd_util.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::BinkdNode;
using test::BinkdPair;
using test::FileExists;
using test::ListDir;
using test::ReadFile;
using test::RunZorvik;
using test::WriteFile;

TEST(TwoNodes, AFileTravelsFromNodeAToNodeBThroughBinkd) {
  ZORVIK_REQUIRE_BINKD();
  test::TempDir dir;
  BinkdPair pair(dir.path());
  const BinkdNode& a = pair.a();
  const BinkdNode& b = pair.b();

  // Node A gets NEWS.ZIP from its uplink 2:240/9 and has B as downlink.
  const std::string aInbound = a.root + "/zin";
  test::WriteZorvikConfig(a, aInbound,
                  "[UPLINK 2:240/9.0]\nPassword UP\nGroups FILES\n"
                  "[AREA NEWFILES]\nGroup FILES\nPath " +
                      a.root +
                      "/areas/newfiles\n"
                      "Desc New files of the net\nDownlinks " +
                      b.address +
                      ".0\n"
                      "[Downlink " +
                      b.address + ".0]\nPassword TICPW\nFlags Crash\n");
  WriteFile(aInbound + "/NEWS.ZIP", "the news of today");
  WriteFile(aInbound + "/NEWS.TIC",
            "File NEWS.ZIP\r\nArea NEWFILES\r\nDesc Today's news\r\nFrom 2:240/9\r\n"
            "Origin 2:240/9\r\nCrc B75920E1\r\nPath 2:240/9 1 x\r\nSeenby 2:240/9\r\nPw UP\r\n");
  const test::RunResult tickA = RunZorvik(a.root, {"tick"});
  ASSERT_EQ(tickA.exitCode, 8) << tickA.output;

  std::string transcript;
  ASSERT_TRUE(pair.SendAToB(60, &transcript)) << transcript;
  ASSERT_TRUE(FileExists(b.inbound + "/NEWS.ZIP")) << transcript;
  EXPECT_TRUE(test::ListHoldDir(a.root + "/hold").empty()) << "binkd deletes the sent TIC";

  // Node B knows A as the uplink of the area; the TIC's password is the one
  // A keeps for B.
  test::WriteZorvikConfig(b, b.inbound,
                  "[UPLINK " + a.address +
                      ".0]\nPassword ticpw\nGroups FILES\n"
                      "[AREA NEWFILES]\nGroup FILES\nPath " +
                      b.root +
                      "/areas/newfiles\n"
                      "Uplinks " +
                      a.address + ".0\n");
  const test::RunResult tickB = RunZorvik(b.root, {"tick"});
  EXPECT_EQ(tickB.exitCode, 8) << tickB.output;
  EXPECT_EQ(ReadFile(b.root + "/areas/newfiles/NEWS.ZIP"), "the news of today") << tickB.output;
  const std::string listing = ReadFile(b.root + "/areas/newfiles/FILES.BBS");
  EXPECT_NE(listing.find("Today's news"), std::string::npos) << listing;
  EXPECT_TRUE(ListDir(b.inbound).empty()) << tickB.output;
  EXPECT_NE(tickB.output.find("Files renamed to .BAD     : 0\n"), std::string::npos);
}

}  // namespace
}  // namespace zorvik
