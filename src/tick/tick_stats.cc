#include "tick/tick_stats.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "core/log.h"
#include "core/settings.h"
#include "messages/post_message.h"

namespace zorvik {

TickStatisticsRecord TickStatistics;

namespace {

constexpr char kStatusSender[] = "Zorvik/2";
constexpr char kStatusRecipient[] = "SysOp";
constexpr char kStatusSubject[] = "Status message";

// printf into a std::string, growing as needed.
[[gnu::format(printf, 2, 3)]] void AppendF(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    const std::size_t oldSize = out->size();
    out->resize(oldSize + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(out->data() + oldSize, static_cast<std::size_t>(length) + 1, format, args);
    out->resize(oldSize + static_cast<std::size_t>(length));
  }
  va_end(args);
}

}  // namespace

void ResetTickStatistics() { TickStatistics = TickStatisticsRecord{}; }

bool StatusMessageDue(const TickStatisticsRecord& stats) {
  return stats.filesReceived != 0 || stats.renamedToBad != 0 || stats.crcErrors != 0 ||
         stats.sentToDownlinks != 0;
}

std::string FormatStatusMessage(const TickStatisticsRecord& stats) {
  std::string text = "  Zorvik/2 Statusmail :\r\r";
  AppendF(&text, "    Files received            : %d \r", stats.filesReceived);
  AppendF(&text, "    Total Bytes received      : %" PRId64 " \r", stats.bytesReceived);
  AppendF(&text, "    Files renamed to .BAD     : %d \r", stats.renamedToBad);
  AppendF(&text, "    Files deleted             : %d \r", stats.deleted);
  AppendF(&text, "    Files with CRC Errors     : %d \r", stats.crcErrors);
  AppendF(&text, "    Files duplicate (to base) : %d \r", stats.dupesToBase);
  AppendF(&text, "    Files moved to DupeDir    : %d \r", stats.movedToDupeDir);
  AppendF(&text, "    Files sent to Downlinks   : %d \r", stats.sentToDownlinks);
  if (stats.passthruDupes != 0) {
    AppendF(&text, "    PassThru sending dupes    : %d \r", stats.passthruDupes);
  }
  if (!stats.autocreatedAreas.empty()) {
    text += "\r  Autocreated Areas : \r\r";
    for (const std::string& area : stats.autocreatedAreas) {
      AppendF(&text, "    %s\r", area.c_str());
    }
  }
  text += " \r\r--- Zorvik/2 1.07 beta.2k\r";
  return text;
}

std::string FormatConsoleSummary(const TickStatisticsRecord& stats) {
  std::string text = "\n";
  AppendF(&text, "Files received            : %d\n", stats.filesReceived);
  AppendF(&text, "Total Bytes received      : %" PRId64 "\n", stats.bytesReceived);
  AppendF(&text, "Files renamed to .BAD     : %d\n", stats.renamedToBad);
  AppendF(&text, "Files deleted             : %d\n", stats.deleted);
  AppendF(&text, "Files with CRC errors     : %d\n", stats.crcErrors);
  AppendF(&text, "Files duplicate (to base) : %d\n", stats.dupesToBase);
  AppendF(&text, "Files moved to DupeDir    : %d\n", stats.movedToDupeDir);
  AppendF(&text, "Files sent to downlinks   : %d\n", stats.sentToDownlinks);
  if (stats.passthruDupes != 0) {
    AppendF(&text, "PassThru sending dupes    : %d\n", stats.passthruDupes);
  }
  return text;
}

std::string FormatLogSummary(const TickStatisticsRecord& stats) {
  std::string text;
  AppendF(&text,
          "Tick summary: %d received (%" PRId64 " bytes), %d to .BAD, %d deleted, "
          "%d CRC errors, %d duplicates, %d to DupeDir, %d sent to downlinks",
          stats.filesReceived, stats.bytesReceived, stats.renamedToBad, stats.deleted,
          stats.crcErrors, stats.dupesToBase, stats.movedToDupeDir, stats.sentToDownlinks);
  return text;
}

void ReportTickStatistics() {
  if (MainSettings.notify && StatusMessageDue(TickStatistics)) {
    // The text grows with the list of autocreated areas instead of being cut
    // at twice DEFAULTMSGLEN: the sysop should learn of every new area.
    (void)PostAreaMessage(kStatusSender, kStatusRecipient, kStatusSubject, *MainSettings.notify,
                          FormatStatusMessage(TickStatistics), MainSettings.mainAddress,
                          MainSettings.mainAddress, false);
  }
  WriteLog(FormatLogSummary(TickStatistics));
  std::fputs(FormatConsoleSummary(TickStatistics).c_str(), stdout);
  std::fflush(stdout);
  TickStatistics.autocreatedAreas.clear();
}

}  // namespace zorvik
