/*
 * Checks the busy-queue reader on its own: ReadQueueLine must sort each sample line into Record,
 * Dropped or Unreadable, and QueuedLines must put the left-over lines that the queue does not also
 * hold ahead of the queue's lines, matching duplicates one for one.
 */
#include "distribution/resume.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "distribution/outbound.h"

namespace zorvik {
namespace {

TEST(BusyQueueReader, SortsEveryLine) {
  struct Case {
    const char* line;
    QueueLineKind kind;
  };
  const Case cases[] = {
      {"/out 00f00001 hlo /f/a.zip ^/hold/ZV000001.TIC", QueueLineKind::Record},
      {"/out  00f00001\thlo   /f/a.zip", QueueLineKind::Record},
      {"\"/my out\" 00f00001 hlo \"/f/a \"\"b\"\".zip\"", QueueLineKind::Record},
      {"/out 00f00001 hlo", QueueLineKind::Dropped},
      {"\"/my out\" x", QueueLineKind::Dropped},
      {"/out 00f00001 hlo /a ^/b /c", QueueLineKind::Unreadable},
      {"/out 00f00001 hlo \"/open quote", QueueLineKind::Unreadable},
      {"/out 00f00001 hlo \"/f/a.zip\r\"", QueueLineKind::Unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    BusyRecord record;
    EXPECT_EQ(ReadQueueLine(c.line, &record), c.kind);
  }
}

TEST(BusyQueueReader, LeftOverLinesComeFirstWithoutThoseTheQueueHolds) {
  const std::string leftover = "a 1 hlo x\r\nb 2 hlo y\r\na 1 hlo x\r\n";
  // The queue's empty first line is skipped, and its one "a 1 hlo x" cancels only the first of the
  // two left-over copies, so the second copy stays ahead of the queue's own lines.
  const std::string queue = "\r\na 1 hlo x\nc 3 hlo z";
  const std::vector<std::string_view> expected = {"b 2 hlo y", "a 1 hlo x", "a 1 hlo x",
                                                  "c 3 hlo z"};
  EXPECT_EQ(QueuedLines(leftover, queue), expected);
}

}  // namespace
}  // namespace zorvik
