// The counters of one tick run, the console summary and the status message
// to the system operator.
//
// TickStatistics is process-wide: TickRun resets it at its start, the steps
// of the run (driver, area resolution, import, passthru, forwarding) count
// into it, and ReportTickStatistics is called once at the end of the run,
// after the announcements.
#ifndef ZORVIK_TICK_TICK_STATS_H_
#define ZORVIK_TICK_TICK_STATS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zorvik {

struct TickStatisticsRecord {
  std::int32_t filesReceived = 0;    // a TIC's file was found
  std::int64_t bytesReceived = 0;    // 64-bit: a run can receive more than 2 GiB
  std::int32_t renamedToBad = 0;     // TIC set aside
  std::int32_t deleted = 0;          // killed, orphan TIC deleted, dupe-group drop
  std::int32_t crcErrors = 0;        // CRC mismatch, whatever the outcome
  std::int32_t dupesToBase = 0;      // any duplicate (area, dupe group, Passthru)
  std::int32_t movedToDupeDir = 0;   // duplicate and TIC moved to DupeDir
  std::int32_t sentToDownlinks = 0;  // one per downlink a file was queued for
  std::int32_t passthruDupes = 0;    // dupe-group hit passed on to downlinks
  // "Area '%s' by Node '%s' in Group '%s'" per autocreated area, in order.
  std::vector<std::string> autocreatedAreas;
};

extern TickStatisticsRecord TickStatistics;

void ResetTickStatistics();

// True when the run did something worth a status message: files received,
// TICs set aside, CRC errors or files sent on.
bool StatusMessageDue(const TickStatisticsRecord& stats);

// The status message text (CR line ends) and the console summary (LF line
// ends, starting with an empty line).
std::string FormatStatusMessage(const TickStatisticsRecord& stats);
std::string FormatConsoleSummary(const TickStatisticsRecord& stats);
// The summary as one log line.
std::string FormatLogSummary(const TickStatisticsRecord& stats);

// Writes the status message to the Notify area when Notify is configured
// and the message is due, then logs and prints the summary. A failure of the
// message writer is reported by it and does not stop the summary.
void ReportTickStatistics();

}  // namespace zorvik

#endif  // ZORVIK_TICK_TICK_STATS_H_
