/*
 * Table-driven test of ParseOutdated: each row gives an Outdated value and the days, action and
 * target tag expected from it. The rows cover leading blanks and tabs, words in any case, a Move
 * with and without a target, both words at once (Move wins), a target that itself contains KILL,
 * and zero, negative or missing day counts, which all give no action.
 */
#include "admin/outdated_files.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(OutdatedRuleTest, NumberActionAndTarget) {
  struct Case {
    const char* value;
    long days;
    OutdatedAction action;
    const char* target;
  } cases[] = {
      {"30 Kill", 30, OutdatedAction::Delete, ""},
      {"  7 delete old ones", 7, OutdatedAction::Delete, ""},
      {"90 Move OLDFILES", 90, OutdatedAction::Move, "OLDFILES"},
      {"90 move\t OLD.FILES \t", 90, OutdatedAction::Move, "OLD.FILES"},
      {"90 Kill or Move ARCHIVE", 90, OutdatedAction::Move, "ARCHIVE"},  // both: move
      {"90 Move OLDKILL", 90, OutdatedAction::Move, "OLDKILL"},
      {"90 Move", 90, OutdatedAction::Move, ""},
      {"30 keep", 30, OutdatedAction::None, ""},
      {"0 Kill", 0, OutdatedAction::None, ""},
      {"-3 Kill", -3, OutdatedAction::None, ""},
      {"Kill", 0, OutdatedAction::None, ""},
      {"", 0, OutdatedAction::None, ""},
  };
  for (const Case& c : cases) {
    OutdatedRule rule = ParseOutdated(c.value);
    // Streaming the value makes a failure name the row it came from.
    EXPECT_EQ(rule.days, c.days) << c.value;
    EXPECT_EQ(rule.action, c.action) << c.value;
    EXPECT_EQ(rule.targetTag, c.target) << c.value;
  }
}

}  // namespace
}  // namespace zorvik
