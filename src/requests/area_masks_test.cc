/*
 * Checks the matcher against a table covering letter case, empty tags, trailing and repeated
 * stars, and '?' needing exactly one character. It also checks that a many-star mask on a long tag
 * fails quickly. Finally, it checks that the profile lookup keeps only areas whose Group is
 * granted.
 */
#include "requests/area_masks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/profile.h"

namespace zorvik {
namespace {

TEST(AreaMasks, MatchTable) {
  struct Case {
    const char* mask;
    const char* tag;
    bool matches;
  };
  const Case cases[] = {
      {"OS2.*", "OS2.UTIL", true},   {"os2.*", "OS2.UTIL", true},   {"OS2.*", "OS2.", true},
      {"OS2.*", "OS2", false},       {"OS2.?", "OS2.A", true},      {"OS2.?", "OS2.AB", false},
      {"*", "", true},               {"*.NEW", "DOS.NEW", true},    {"*.NEW", "DOS.NEWS", false},
      {"A*B*C", "AXXBYYC", true},    {"A*B*C", "AXXBYYCB", false},  {"**A", "BA", true},
      {"NEWS", "NEWS", true},        {"NEWS", "NEWSLETTERS", false}, {"?", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AreaMaskMatches(c.mask, c.tag), c.matches) << c.mask << " " << c.tag;
  // Backtracking stays linear: a hostile mask of many stars on a long tag
  // ends at once.
  EXPECT_FALSE(AreaMaskMatches(std::string(200, '*') + "B", std::string(5000, 'A')));
  EXPECT_TRUE(IsAreaMask("OS2.*"));
  EXPECT_TRUE(IsAreaMask("A?"));
  EXPECT_FALSE(IsAreaMask("OS2.UTIL"));
}

TEST(AreaMasks, OnlyAreasOfTheGrantedGroups) {
  ResetProfile();
  ProfileLoadFromText(
      "[AREA OS2.A]\nGroup FILES\n[AREA OS2.B]\nGroup PRIVATE\n[AREA OS2.C]\n"
      "[AREA DOS.A]\nGroup FILES\n[AREA OS2.D]\nGroup tools\n");
  // OS2.B's group is not granted, OS2.C has no Group, and DOS.A fails the mask. OS2.D's "tools"
  // counts as the granted "TOOLS".
  EXPECT_EQ(AreasMatchingMask("os2.*", "FILES TOOLS"),
            (std::vector<std::string>{"OS2.A", "OS2.D"}));
  // An empty groups string grants no group, so even "*" finds nothing.
  EXPECT_TRUE(AreasMatchingMask("*", "").empty());
}

}  // namespace
}  // namespace zorvik
