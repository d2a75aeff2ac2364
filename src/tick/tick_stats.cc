/*
 * Holds the process-wide run counters and turns them into three texts: a status message with CR
 * line ends, a console summary with LF line ends and a single log line. ReportTickStatistics ties
 * them together at the end of a run. It posts the message only when Notify is set and
 * StatusMessageDue holds, and it always logs and prints the summary. Afterwards it empties the
 * autocreated-area list but leaves the numeric counters, which only ResetTickStatistics clears.
 */
#include "tick/tick_stats.h"

#include <cinttypes>
#include <cstdio>

#include "core/format_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "messages/post_message.h"

namespace zorvik {

TickStatisticsRecord TickStatistics;

namespace {

constexpr char kStatusSender[] = "Zorvik/2";
constexpr char kStatusRecipient[] = "SysOp";
constexpr char kStatusSubject[] = "Status message";

}  // namespace

void ResetTickStatistics() { TickStatistics = TickStatisticsRecord{}; }

// Only these four counters decide; deletions, duplicates, DupeDir moves, passthru dupes or bytes
// alone never make a message due.
bool StatusMessageDue(const TickStatisticsRecord& stats) {
  return stats.filesReceived != 0 || stats.renamedToBad != 0 || stats.crcErrors != 0 ||
         stats.sentToDownlinks != 0;
}

std::string FormatStatusMessage(const TickStatisticsRecord& stats) {
  std::string text = "  Zorvik/2 Statusmail :\r\r";
  text += FormatText("    Files received            : %d \r", stats.filesReceived);
  // PRId64 matches the 64-bit field, so a total such as 5000000000 prints whole.
  text += FormatText("    Total Bytes received      : %" PRId64 " \r", stats.bytesReceived);
  text += FormatText("    Files renamed to .BAD     : %d \r", stats.renamedToBad);
  text += FormatText("    Files deleted             : %d \r", stats.deleted);
  text += FormatText("    Files with CRC Errors     : %d \r", stats.crcErrors);
  text += FormatText("    Files duplicate (to base) : %d \r", stats.dupesToBase);
  text += FormatText("    Files moved to DupeDir    : %d \r", stats.movedToDupeDir);
  text += FormatText("    Files sent to Downlinks   : %d \r", stats.sentToDownlinks);
  // The passthru-dupes line appears only when the count is nonzero, here and in the console
  // summary.
  if (stats.passthruDupes != 0) {
    text += FormatText("    PassThru sending dupes    : %d \r", stats.passthruDupes);
  }
  // The heading and one line per area, in the order they were recorded, appear only when at least
  // one area was autocreated.
  if (!stats.autocreatedAreas.empty()) {
    text += "\r  Autocreated Areas : \r\r";
    for (const std::string& area : stats.autocreatedAreas) {
      text += FormatText("    %s\r", area.c_str());
    }
  }
  text += " \r\r--- Zorvik/2 1.07 beta.2k\r";
  return text;
}

std::string FormatConsoleSummary(const TickStatisticsRecord& stats) {
  std::string text = "\n";
  text += FormatText("Files received            : %d\n", stats.filesReceived);
  text += FormatText("Total Bytes received      : %" PRId64 "\n", stats.bytesReceived);
  text += FormatText("Files renamed to .BAD     : %d\n", stats.renamedToBad);
  text += FormatText("Files deleted             : %d\n", stats.deleted);
  text += FormatText("Files with CRC errors     : %d\n", stats.crcErrors);
  text += FormatText("Files duplicate (to base) : %d\n", stats.dupesToBase);
  text += FormatText("Files moved to DupeDir    : %d\n", stats.movedToDupeDir);
  text += FormatText("Files sent to downlinks   : %d\n", stats.sentToDownlinks);
  if (stats.passthruDupes != 0) {
    text += FormatText("PassThru sending dupes    : %d\n", stats.passthruDupes);
  }
  return text;
}

std::string FormatLogSummary(const TickStatisticsRecord& stats) {
  return FormatText(
      "Tick summary: %d received (%" PRId64 " bytes), %d to .BAD, %d deleted, "
      "%d CRC errors, %d duplicates, %d to DupeDir, %d sent to downlinks",
      stats.filesReceived, stats.bytesReceived, stats.renamedToBad, stats.deleted,
      stats.crcErrors, stats.dupesToBase, stats.movedToDupeDir, stats.sentToDownlinks);
}

void ReportTickStatistics() {
  // The dereference of notify below relies on this check that it holds a value.
  if (MainSettings.notify && StatusMessageDue(TickStatistics)) {
    // The text grows with the list of autocreated areas instead of being cut
    // at twice DEFAULTMSGLEN: the sysop should learn of every new area.
    (void)PostAreaMessage(kStatusSender, kStatusRecipient, kStatusSubject, *MainSettings.notify,
                          FormatStatusMessage(TickStatistics), MainSettings.mainAddress,
                          MainSettings.mainAddress, false);
  }
  WriteLog(FormatLogSummary(TickStatistics));
  // Flushed at once so the summary is out even if later output is buffered differently.
  std::fputs(FormatConsoleSummary(TickStatistics).c_str(), stdout);
  std::fflush(stdout);
  // Only the area list is cleared; the numeric counters keep their values until
  // ResetTickStatistics.
  TickStatistics.autocreatedAreas.clear();
}

}  // namespace zorvik
