/*
 * Turns the base's answers into fixed-width text tables and reads the DAYS argument of the
 * commands. Each table is a heading and a rule, followed by one formatted row per entry. Dates are
 * local calendar dates.
 */
#include "filebase/file_base_text.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "core/format_text.h"

namespace zorvik {

namespace {

constexpr char kRule[] = "\n-----------------------------------------------------------------\n";
constexpr char kFileHeading[] = "\nFile                 Area                       Size  Arrived     Description";
// Name and area are padded to 20 characters but not cut, so a longer one shifts the later columns.
// The description is cut at 50 characters.
constexpr char kFileRow[] = "%-20s %-20s %12" PRIu64 "  %-10s  %.50s\n";
constexpr char kNodeHeading[] =
    "\nNode                 Received   Bytes received   Sent       Bytes sent";
constexpr char kNodeRow[] = "%-20s %8" PRIu64 "   %14" PRIu64 "   %8" PRIu64 "   %14" PRIu64 "\n";

// The local date as YYYY-MM-DD; its ten characters fit the 16-byte buffer.
std::string DateText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// The first line of a description, blanks at its ends dropped.
std::string FirstLine(const std::string& text) {
  // With no line end, find gives npos and substr keeps the whole text.
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

}  // namespace

std::string FileTableText(const std::vector<KnownFile>& files) {
  std::string text = std::string(kFileHeading) + kRule;
  for (const KnownFile& file : files) {
    text += FormatText(kFileRow, file.name.c_str(), file.area.c_str(), file.size,
                       DateText(file.arrived).c_str(), FirstLine(file.description).c_str());
  }
  return text;
}

std::string NodeTotalsText(const std::vector<DailyTraffic>& rows) {
  std::string text = std::string(kNodeHeading) + kRule;
  for (const DailyTraffic& row : rows) {
    text += FormatText(kNodeRow, row.key.c_str(), row.receivedFiles, row.receivedBytes,
                       row.sentFiles, row.sentBytes);
  }
  return text;
}

std::optional<int> ParseDays(const std::string& word) {
  // At most four digits, so days stays below 10000 and cannot overflow int. "0" passes the digit
  // check but is refused by the range, as are 3651 and any sign or blank.
  if (word.empty() || word.size() > 4) return std::nullopt;
  int days = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    days = days * 10 + (c - '0');
  }
  if (days < 1 || days > 3650) return std::nullopt;
  return days;
}

}  // namespace zorvik
