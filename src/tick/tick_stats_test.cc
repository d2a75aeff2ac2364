/*
 * Pins the exact status-message and console texts and which counters make a status message due.
 * SampleStats sets bytesReceived beyond 32 bits and leaves passthruDupes and autocreatedAreas
 * empty, so the first comparisons see no optional lines; the later steps add them.
 */
#include "tick/tick_stats.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TickStatisticsRecord SampleStats() {
  TickStatisticsRecord stats;
  stats.filesReceived = 3;
  stats.bytesReceived = 5000000000;  // beyond 32 bits: must not wrap
  stats.renamedToBad = 1;
  stats.deleted = 2;
  stats.crcErrors = 1;
  stats.dupesToBase = 4;
  stats.movedToDupeDir = 1;
  stats.sentToDownlinks = 6;
  return stats;
}

TEST(TickStatistics, StatusMessageText) {
  TickStatisticsRecord stats = SampleStats();
  EXPECT_EQ(FormatStatusMessage(stats),
            "  Zorvik/2 Statusmail :\r\r"
            "    Files received            : 3 \r"
            "    Total Bytes received      : 5000000000 \r"
            "    Files renamed to .BAD     : 1 \r"
            "    Files deleted             : 2 \r"
            "    Files with CRC Errors     : 1 \r"
            "    Files duplicate (to base) : 4 \r"
            "    Files moved to DupeDir    : 1 \r"
            "    Files sent to Downlinks   : 6 \r"
            " \r\r--- Zorvik/2 1.07 beta.2k\r");

  // With passthru dupes and two areas, the optional lines must sit between the downlinks line and
  // the trailer, areas in insertion order; find compares only that tail.
  stats.passthruDupes = 2;
  stats.autocreatedAreas = {"Area 'A' by Node '2:1/1' in Group 'G'",
                            "Area 'B' by Node '2:1/1' in Group 'G'"};
  const std::string text = FormatStatusMessage(stats);
  EXPECT_NE(text.find("    Files sent to Downlinks   : 6 \r"
                      "    PassThru sending dupes    : 2 \r"
                      "\r  Autocreated Areas : \r\r"
                      "    Area 'A' by Node '2:1/1' in Group 'G'\r"
                      "    Area 'B' by Node '2:1/1' in Group 'G'\r"
                      " \r\r--- Zorvik/2 1.07 beta.2k\r"),
            std::string::npos)
      << text;
  // The message must use CR line ends only, with no LF anywhere.
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(TickStatistics, ConsoleSummaryText) {
  TickStatisticsRecord stats = SampleStats();
  const std::string expected =
      "\n"
      "Files received            : 3\n"
      "Total Bytes received      : 5000000000\n"
      "Files renamed to .BAD     : 1\n"
      "Files deleted             : 2\n"
      "Files with CRC errors     : 1\n"
      "Files duplicate (to base) : 4\n"
      "Files moved to DupeDir    : 1\n"
      "Files sent to downlinks   : 6\n";
  EXPECT_EQ(FormatConsoleSummary(stats), expected);
  stats.passthruDupes = 5;
  // The optional passthru line is appended after the downlinks line, at the very end.
  EXPECT_EQ(FormatConsoleSummary(stats), expected + "PassThru sending dupes    : 5\n");
}

TEST(TickStatistics, StatusMessageDueOnlyForItsFourCounters) {
  EXPECT_FALSE(StatusMessageDue(TickStatisticsRecord{}));
  TickStatisticsRecord quiet;
  // Counters that are set here but must not make a message due.
  quiet.deleted = 3;
  quiet.dupesToBase = 2;
  quiet.movedToDupeDir = 1;
  quiet.passthruDupes = 1;
  quiet.bytesReceived = 10;
  EXPECT_FALSE(StatusMessageDue(quiet));
  // A pointer to member sets each of the four deciding counters to 1 on its own in a fresh record.
  for (std::int32_t TickStatisticsRecord::*field :
       {&TickStatisticsRecord::filesReceived, &TickStatisticsRecord::renamedToBad,
        &TickStatisticsRecord::crcErrors, &TickStatisticsRecord::sentToDownlinks}) {
    TickStatisticsRecord stats;
    stats.*field = 1;
    EXPECT_TRUE(StatusMessageDue(stats));
  }
}

}  // namespace
}  // namespace zorvik
