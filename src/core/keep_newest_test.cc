/*
 * Checks that KeepNewest accepts only whole positive numbers, and that ranking breaks a tie of one
 * date in favour of the later listing.
 */
#include "core/keep_newest.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(KeepNewestTest, ReadsOnlyWholePositiveNumbers) {
  const struct {
    const char* value;
    std::optional<long> expected;
  } cases[] = {
      {"10", 10},          {" 3 \r\n", 3},        {"0", std::nullopt},   {"-2", std::nullopt},
      {"5 files", std::nullopt}, {"", std::nullopt}, {"x", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseKeepNewest(c.value), c.expected) << c.value;
}

TEST(KeepNewestTest, NewestByDateThenByLaterListing) {
  // Listing order: dates 100, 300, 200, 300.
  const std::vector<std::time_t> dates = {100, 300, 200, 300};
  // With keep 1 only index 3 stays: it ties with index 1 at 300 but is listed later.
  EXPECT_EQ(BeyondNewest(dates, 1), (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(BeyondNewest(dates, 2), (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(BeyondNewest(dates, 3), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(BeyondNewest(dates, 4), (std::vector<bool>(4, false)));
  // Keep 0 marks nothing, the same as a keep equal to the number of files.
  EXPECT_EQ(BeyondNewest(dates, 0), (std::vector<bool>(4, false)));
}

}  // namespace
}  // namespace zorvik
