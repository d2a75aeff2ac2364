/*
 * Checks the shared text helpers on fixed cases: substring positions without case, whole-word list
 * membership, and ASCII case folding, where bytes above 127 never fold.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <optional>

namespace zorvik {
namespace {

TEST(StrFindNoCaseTest, FindsSubstringsWithoutCase) {
  EXPECT_EQ(StrFindNoCase("NoHold", "hold"), 2u);
  EXPECT_EQ(StrFindNoCase("abc", ""), 0u);
  EXPECT_EQ(StrFindNoCase("", ""), 0u);
  EXPECT_EQ(StrFindNoCase("LogTimeInUcase", "logtimeinucase"), 0u);
  EXPECT_EQ(StrFindNoCase("ab", "abc"), std::nullopt);
  EXPECT_EQ(StrFindNoCase("hold", "x"), std::nullopt);
  // Only a-z fold: bytes above 127 are compared as they are.
  EXPECT_EQ(StrFindNoCase("\xe4"
                          "x",
                          "\xc4"
                          "X"),
            std::nullopt);
}

// A word counts only when a blank, tab, line feed or an end of the list bounds it on both sides;
// "1:2/30 1:2/3" shows the search goes on past an occurrence that fails its right bound, and
// "aaaa" shows that hits inside one longer word never count.
TEST(ContainsWordTest, WholeWordsOnly) {
  struct Case {
    const char* list;
    const char* word;
    bool expected;
  } cases[] = {
      {"1:2/3 1:2/4", "1:2/4", true},
      {"1:2/3 1:2/4", "1:2/3", true},
      {"1:2/3 1:2/4", "1:2/", false},
      {"1:2/3 1:2/4", "2/3", false},
      {"11:2/3 1:2/4", "1:2/3", false},
      {"1:2/30 1:2/3", "1:2/3", true},  // a later occurrence counts
      {"1:2/3\n1:2/4", "1:2/4", true},  // continuation lines
      {"1:2/3\t1:2/4", "1:2/4", true},
      {"1:2/3,1:2/4", "1:2/4", false},  // commas belong to the words
      {"Sysop Fido", "sysop", true},
      {"HATCH", "HATCH", true},
      {"HATCHTICK", "HATCH", false},
      {"HATCH", "HATCHTICK", false},
      {"", "x", false},
      {"x", "", false},
      {"aaa aa", "aa", true},
      {"aaaa", "aa", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContainsWord(c.list, c.word), c.expected) << c.list << " / " << c.word;
  }
}

// The high bytes pass unchanged in both directions, while the letters around them fold.
TEST(ToUpperAsciiTest, FoldsLettersOnly) {
  EXPECT_EQ(ToUpperAscii("scan-1 \xe4z"), "SCAN-1 \xe4Z");
  EXPECT_EQ(ToLowerAscii("SCAN-1 \xc4Z"), "scan-1 \xc4z");
}

}  // namespace
}  // namespace zorvik
