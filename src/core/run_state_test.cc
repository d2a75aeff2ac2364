#include "core/run_state.h"

#include <gtest/gtest.h>

#include <set>

#include "core/settings.h"
#include "test_util.h"

namespace zorvik {
namespace {

TEST(MessageSerialTest, SerialsCompareInSequenceOrderAcrossTheWrap) {
  struct Case {
    std::uint32_t seed;
    std::optional<std::uint32_t> recorded;
    std::uint32_t first;
  } cases[] = {
      {0x1000, std::nullopt, 0x1000},    // nothing on record: the seed
      {0x1000, 0x0800, 0x1000},          // the clock moved on past the record
      {0x1000, 0x1000, 0x1000},          // the record is the next free serial
      {0x1000, 0x2000, 0x2000},          // a busy run a moment ago: above it
      {0x00000010, 0xFFFFFF00, 0x10},    // the seed wrapped past the record
      {0xFFFFFF00, 0x00000010, 0x10},    // the record wrapped ahead of the seed
      {0x90000000, 0x10000000, 0x10000000},  // half the space apart: the record wins
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstRunSerial(c.seed, c.recorded), c.first) << std::hex << c.seed;
  }
  EXPECT_TRUE(SerialAfter(1, 0xFFFFFFFF));
  EXPECT_FALSE(SerialAfter(5, 5));
}

class TakeMessageSerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetRunState();
    test::MakeDirs(dir_.Sub("hold"));
    MainSettings.holdDir = dir_.Sub("hold");
  }
  // A fresh run seeded with seed that takes count serials.
  std::vector<std::uint32_t> Run(std::uint32_t seed, int count) {
    ResetRunState();
    RunSerial = seed;
    std::vector<std::uint32_t> serials;
    for (int i = 0; i < count; ++i)
      serials.push_back(TakeMessageSerial());
    return serials;
  }
  test::TempDir dir_;
};

TEST_F(TakeMessageSerialTest, RunsAtTheSameSecondNeverRepeatASerial) {
  std::set<std::uint32_t> seen;
  for (int run = 0; run < 3; ++run) {
    const std::vector<std::uint32_t> serials = Run(0xFFFFF000, 1000);  // wraps on the way
    for (std::size_t i = 1; i < serials.size(); ++i)
      EXPECT_EQ(serials[i] - serials[i - 1], kMessageSerialStep);
    for (std::uint32_t serial : serials)
      EXPECT_TRUE(seen.insert(serial).second) << "run " << run << " repeats " << serial;
  }
  // A later seed that passed the record starts at the seed again.
  EXPECT_EQ(Run(0x40000000, 1)[0], 0x40000000u);
}

TEST_F(TakeMessageSerialTest, AKilledRunLeavesItsSerialsOnRecord) {
  const std::uint32_t last = Run(0x500, 10).back();
  // The run ends without any goodbye: the record was written before use.
  EXPECT_TRUE(SerialAfter(Run(0x500, 1)[0], last));
}

TEST_F(TakeMessageSerialTest, AnUnusableRecordIsReportedAndMessagesGoOn) {
  test::WriteFile(dir_.Sub("hold/ZVSERIAL.DAT"), "garbage\r\n");
  EXPECT_EQ(Run(0x700, 2), (std::vector<std::uint32_t>{0x700, 0x711}));
  // The run put a good record in its place.
  EXPECT_TRUE(SerialAfter(Run(0x700, 1)[0], 0x711));

  MainSettings.holdDir = dir_.Sub("no/such/dir");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(0x900, 3), (std::vector<std::uint32_t>{0x900, 0x911, 0x922}));
  const std::string output = testing::internal::GetCapturedStderr();
  EXPECT_EQ(output.find("Cannot keep message serials in"), 0u) << output;
  EXPECT_EQ(output.find("Cannot", 1), std::string::npos);  // once per run
}

}  // namespace
}  // namespace zorvik
