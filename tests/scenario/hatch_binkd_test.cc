// A hatched file travels through the real mailer: node A hatches it with
// hatchtick, binkd carries it to the downlink B, and B's tick takes it in.
// While B is busy, A's next hatch waits in the busy queue until resume
// hands it to the mailer.
#include <gtest/gtest.h>

#include <string>

#include "binkd_util.h"
#include "distribution/outbound.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::BinkdNode;
using test::BinkdPair;
using test::FileExists;
using test::ListDir;
using test::ReadFile;
using test::RunResult;
using test::RunZorvik;
using test::WriteFile;

// Hatches name (described in the pool's FILES.BBS) on node A.
RunResult Hatch(const BinkdNode& a, const std::string& name, const std::string& contents) {
  WriteFile(a.root + "/hatch/" + name, contents);
  WriteFile(a.root + "/hatch/FILES.BBS", name + " Hatched at A\r\n");
  return RunZorvik(a.root, {"hatchtick", name, "NEWFILES"});
}

TEST(HatchThroughBinkd, HatchedFileReachesTheDownlinkAlsoAfterWaitingForIt) {
  ZORVIK_REQUIRE_BINKD();
  test::TempDir dir;
  BinkdPair pair(dir.path());
  const BinkdNode& a = pair.a();
  const BinkdNode& b = pair.b();
  test::WriteZorvikConfig(a, a.root + "/zin",
                  "[GROUP FILES]\n[AREA NEWFILES]\nGroup FILES\nPath " + a.root +
                      "/areas/newfiles\nDownlinks " + b.address + ".0\n[Downlink " + b.address +
                      ".0]\nPassword TICPW\n");
  test::WriteZorvikConfig(b, b.inbound,
                  "[UPLINK " + a.address + ".0]\nPassword TICPW\nGroups FILES\n"
                  "[AREA NEWFILES]\nGroup FILES\nPath " + b.root + "/areas/newfiles\nUplinks " +
                      a.address + ".0\n");

  RunResult run = Hatch(a, "FIRST.ZIP", "first file");
  ASSERT_EQ(run.exitCode, 8) << run.output;
  std::string transcript;
  ASSERT_TRUE(pair.SendAToB(60, &transcript)) << transcript;
  run = RunZorvik(b.root, {"tick"});
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_EQ(ReadFile(b.root + "/areas/newfiles/FIRST.ZIP"), "first file") << run.output;
  EXPECT_NE(ReadFile(b.root + "/areas/newfiles/FILES.BBS").find("Hatched at A"),
            std::string::npos);

  // B is busy: the forward of the second hatch waits in A's busy queue.
  const std::string busyFlag = a.outbound + "/" + BusyFlagName({2, 240, 2000, 0});
  WriteFile(busyFlag, "");
  run = Hatch(a, "SECOND.ZIP", "second file");
  ASSERT_EQ(run.exitCode, 8 | 16) << run.output;
  EXPECT_NE(ReadFile(a.root + "/hold/ZVBUSY.OUT").find("SECOND.ZIP"), std::string::npos);
  EXPECT_FALSE(FileExists(a.outbound + "/" + FlowFileName({2, 240, 2000, 0}, "hlo")));

  std::remove(busyFlag.c_str());
  run = RunZorvik(a.root, {"resume"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(FileExists(a.root + "/hold/ZVBUSY.OUT"));
  ASSERT_TRUE(pair.SendAToB(60, &transcript)) << transcript;
  run = RunZorvik(b.root, {"tick"});
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_EQ(ReadFile(b.root + "/areas/newfiles/SECOND.ZIP"), "second file") << run.output;
  EXPECT_TRUE(ListDir(b.inbound).empty()) << run.output;
  EXPECT_TRUE(test::ListHoldDir(a.root + "/hold").empty()) << "binkd deletes the sent TICs";
}

}  // namespace
}  // namespace zorvik
