/*
 * Checks argv building and control-character stripping against one set of facts whose path holds a
 * blank and whose description holds shell characters, so each value must arrive as one unchanged
 * argument.
 */
#include "tick/arrival_hook.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

const ArrivalFacts kFacts = {"/srv/areas/a b/X.ZIP", "OS2.UTIL", "X.ZIP", "42",
                             "one; $(two) 'three'", "arrival"};

TEST(ArrivalHookTest, PlaceholdersStayWithinTheirArgument) {
  EXPECT_EQ(HookArguments("bin/hook  --file=%FILE% %AREA%:%NAME% %SIZE%\t%DESC% %EVENT% %OTHER%",
                          kFacts),
            (std::vector<std::string>{"bin/hook", "--file=/srv/areas/a b/X.ZIP", "OS2.UTIL:X.ZIP",
                                      "42", "one; $(two) 'three'", "arrival", "%OTHER%"}));
}

TEST(ArrivalHookTest, WithoutPlaceholdersTheValuesFollowInOrder) {
  EXPECT_EQ(HookArguments("nodediff -v", kFacts),
            (std::vector<std::string>{"nodediff", "-v", "/srv/areas/a b/X.ZIP", "OS2.UTIL",
                                      "X.ZIP", "42", "one; $(two) 'three'"}));
  // The program's own name is never substituted.
  EXPECT_EQ(HookArguments("%FILE%", kFacts).front(), "%FILE%");
  // A value of blanks and tabs names no program, so no argv results.
  EXPECT_TRUE(HookArguments(" \t", kFacts).empty());
}

TEST(ArrivalHookTest, ControlCharactersLeaveTheText) {
  EXPECT_EQ(WithoutControlCharacters("  New\x1b[1m list\r\n\x7f\x01 "), "New[1m list");
  // 0xE4 lies above 127 and is kept.
  EXPECT_EQ(WithoutControlCharacters("\xe4nderung"), "\xe4nderung");
  // Newline and tab are both removed, leaving nothing.
  EXPECT_EQ(WithoutControlCharacters("\n\t"), "");
}

}  // namespace
}  // namespace zorvik
