/*
 * Reads the KeepNewest value and marks which listed files fall outside the newest N. Files are
 * ranked by date, and within one date the one listed later ranks newer.
 */
#include "core/keep_newest.h"

#include <algorithm>
#include <numeric>

namespace zorvik {

std::optional<long> ParseKeepNewest(std::string_view value) {
  const std::size_t first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  // Only the end is trimmed of CR and LF, so " 3 \r\n" reads as 3, while a leading CR makes the
  // value invalid.
  const std::size_t last = value.find_last_not_of(" \t\r\n");
  value = value.substr(first, last - first + 1);
  // Nine digits hold any sensible count and never overflow a long.
  if (value.empty() || value.size() > 9) return std::nullopt;
  long number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number <= 0) return std::nullopt;
  return number;
}

std::vector<bool> BeyondNewest(const std::vector<std::time_t>& dates, long keep) {
  std::vector<bool> beyond(dates.size(), false);
  if (keep <= 0 || dates.size() <= static_cast<std::size_t>(keep)) return beyond;
  std::vector<std::size_t> order(dates.size());
  std::iota(order.begin(), order.end(), 0);
  // Newest first; of one date, the later listed first.
  std::sort(order.begin(), order.end(), [&dates](std::size_t a, std::size_t b) {
    if (dates[a] != dates[b]) return dates[a] > dates[b];
    return a > b;
  });
  // For dates {100, 300, 200, 300} and keep 2, the order is 3, 1, 2, 0, so indices 2 and 0 are
  // marked.
  for (std::size_t rank = static_cast<std::size_t>(keep); rank < order.size(); ++rank) {
    beyond[order[rank]] = true;
  }
  return beyond;
}

}  // namespace zorvik
