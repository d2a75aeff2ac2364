#include "platform/key_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>

namespace zorvik {
namespace {

// Random inserts and erases, crowded into few home slots so that probe runs
// wrap around the table end, checked against std::set after every step.
TEST(KeySetTest, AgreesWithAnOrderedSetThroughInsertsAndErases) {
  std::mt19937_64 random(7);
  KeySet keys;
  std::set<std::uint64_t> expected;
  for (int step = 0; step < 20000; ++step) {
    const std::uint64_t key = random() % 3000 * (step % 3 == 0 ? 1 : 0x100000000ull);
    if (random() % 3 == 0) {
      keys.Erase(key);
      expected.erase(key == 0 ? 1 : key);
    } else {
      keys.Insert(key);
      expected.insert(key == 0 ? 1 : key);
    }
    ASSERT_EQ(keys.size(), expected.size()) << step;
    const std::uint64_t probe = random() % 3000 * (step % 2 == 0 ? 1 : 0x100000000ull);
    ASSERT_EQ(keys.Contains(probe), expected.count(probe == 0 ? 1 : probe) == 1) << step;
  }
  for (const std::uint64_t key : expected) EXPECT_TRUE(keys.Contains(key));
  keys.Clear();
  EXPECT_FALSE(keys.Contains(*expected.begin()));
}

}  // namespace
}  // namespace zorvik
