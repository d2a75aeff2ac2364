// Received files are deleted in batches, once their copies are on disk:
// more files than one batch holds, and a second TIC for a file whose first
// TIC is still waiting for its batch.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;

constexpr char kArea[] =
    "[AREA FILES]\nGroup FILES\nPath areas/files\nUplinks 2:2476/7.0\n"
    "Downlinks 2:240/1.0\n[Downlink 2:240/1.0]\nPassword ONE\n";

std::string Tic(const std::string& file) {
  return TicText({{"File", file}, {"Area", "FILES"}, {"Desc", "d"}});
}

TEST(TickBatch, MoreFilesThanOneBatchAreAllPlacedAndRemoved) {
  TickNode node;
  node.Configure("", kArea);
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    node.Receive("f" + std::to_string(i) + ".bin", "data " + std::to_string(i),
                 Tic("F" + std::to_string(i) + ".BIN"));
  }
  RunResult run = node.Run();
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_TRUE(ListDir(node.Sub("in")).empty());
  for (int i = 0; i < kFiles; i += 37) {
    EXPECT_EQ(ReadFile(node.Sub("areas/files/F" + std::to_string(i) + ".BIN")),
              "data " + std::to_string(i));
  }
  const std::string listing = ReadFile(node.Sub("areas/files/FILES.BBS"));
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), kFiles);
  const std::string flow = ReadFile(node.Sub("out/00f00001.hlo"));
  EXPECT_EQ(std::count(flow.begin(), flow.end(), '^'), kFiles);
}

// The second TIC finds the file its first TIC placed and is a duplicate;
// killing it must not take the placed copy with it, and the set-aside
// variant keeps nothing of the received file in the inbound but the TIC.
TEST(TickBatch, SecondTicForAFileWaitingForItsBatch) {
  for (const bool killDupes : {false, true}) {
    SCOPED_TRACE(killDupes ? "KillOnError Dupe" : "set aside");
    TickNode node;
    node.Configure(killDupes ? "KILLONERROR Dupe\n" : "", kArea);
    node.Receive("news.zip", "news", Tic("NEWS.ZIP"));
    WriteFile(node.Sub("in/zz.tic"), Tic("NEWS.ZIP"));
    RunResult run = node.Run();
    EXPECT_EQ(ReadFile(node.Sub("areas/files/NEWS.ZIP")), "news") << run.output;
    EXPECT_THAT(node.Log(), HasSubstr("NEWS.ZIP"));
    EXPECT_EQ(ListDir(node.Sub("in")),
              killDupes ? std::vector<std::string>{} : std::vector<std::string>{"zz.bad"});
  }
}

}  // namespace
}  // namespace zorvik::test
