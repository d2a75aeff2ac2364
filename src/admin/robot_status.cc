/*
 * Prints the robot's own state for one downlink or for all. Whether a downlink is paused comes
 * from DownlinkPaused; the areas asked of uplinks come from ReadPassedUpAreas as notes holding
 * tag, uplink, downlink and a start time. Both printers read the notes afresh on each call through
 * Notes, which turns a read failure into a reported error and an empty list.
 */
#include "admin/robot_status.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "core/format_text.h"
#include "core/log.h"
#include "distribution/paused_downlinks.h"
#include "platform/clock.h"
#include "tick/passed_up_areas.h"

namespace zorvik {

namespace {

constexpr char kPaused[] = "Downlink '%s' is paused: its links stay, nothing is sent to it.\n";
constexpr char kWaiting[] = "Downlink '%s' waits for area '%s', asked of uplink %s on %s.\n";
constexpr char kTableHeading[] = "\nArea asked of uplink Uplink               Downlink";
constexpr char kRule[] = "\n-----------------------------------------------------------------\n";
constexpr char kTableRow[] = "%-20s %-20s %-20s %s\n";
constexpr char kUnreadable[] = "Cannot read the areas asked of uplinks: %s";

// since is taken as a time_t; struct tm counts years from 1900 and months from 0, hence the
// additions, so tm_mon 0 prints as month 01.
std::string DateText(std::int64_t since) {
  const std::tm local = LocalTime(static_cast<std::time_t>(since));
  return FormatText("%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::vector<PassedUpArea> Notes() {
  std::string err;
  std::optional<std::vector<PassedUpArea>> notes = ReadPassedUpAreas(&err);
  if (!notes) {
    ReportError(FormatText(kUnreadable, err.c_str()));
    return {};
  }
  return *notes;
}

}  // namespace

void PrintDownlinkRobotStatus(const std::string& address) {
  if (DownlinkPaused(address))
    std::fputs(FormatText(kPaused, address.c_str()).c_str(), stdout);
  for (const PassedUpArea& note : Notes()) {
    // Only notes whose downlink text equals address exactly are printed, so the address must be in
    // the same full form.
    if (note.downlink != address)
      continue;
    std::fputs(FormatText(kWaiting, address.c_str(), note.tag.c_str(), note.uplink.c_str(),
                          DateText(note.since).c_str())
                   .c_str(),
               stdout);
  }
}

void PrintPassedUpTable() {
  const std::vector<PassedUpArea> notes = Notes();
  // No heading at all when nothing is pending or the notes could not be read.
  if (notes.empty())
    return;
  std::fputs(kTableHeading, stdout);
  std::fputs(kRule, stdout);
  for (const PassedUpArea& note : notes) {
    std::fputs(FormatText(kTableRow, note.tag.c_str(), note.uplink.c_str(), note.downlink.c_str(),
                          DateText(note.since).c_str())
                   .c_str(),
               stdout);
  }
}

}  // namespace zorvik
