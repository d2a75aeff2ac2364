// Feeds arbitrary descriptions to the announcement entry layout. The
// sanitizers catch reads outside the text; the checks catch layouts that
// break the message: a line feed or zero byte in the text, a line wider than
// the description column, an entry not ended by CR or longer than its limit,
// or description bytes lost or reordered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "messages/announce.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvik;
  const std::string_view description(reinterpret_cast<const char*>(data), size);
  constexpr std::size_t kLimit = 4095;
  const std::string entry = FormatAnnounceEntry("FILE.ZIP", 1234, description, kLimit);

  constexpr std::size_t kPrefix = 24;
  constexpr std::size_t kWidest = kPrefix + 55;
  if (entry.size() < kPrefix + 1 || entry.back() != '\r')
    std::abort();
  if (entry.find('\n') != std::string::npos || entry.find('\0') != std::string::npos)
    std::abort();
  if (entry.size() > kLimit)
    std::abort();
  std::size_t start = 0;
  for (std::size_t end; (end = entry.find('\r', start)) != std::string::npos; start = end + 1) {
    if (end - start > kWidest)
      std::abort();
    if (start != 0 && entry.compare(start, kPrefix, std::string(kPrefix, ' ')) != 0)
      std::abort();
  }

  // Every byte that is no line break reappears, in order (a zero byte as a
  // blank), up to where the entry reached its limit.
  std::string kept;
  for (char c : description) {
    if (c != '\r' && c != '\n')
      kept += c == '\0' ? ' ' : c;
  }
  std::string shown;
  start = 0;
  for (std::size_t end; (end = entry.find('\r', start)) != std::string::npos; start = end + 1) {
    shown.append(entry, start + kPrefix, end - start - kPrefix);
  }
  const bool full = entry.size() + kPrefix + 56 > kLimit;
  if (full ? kept.compare(0, shown.size(), shown) != 0 : shown != kept)
    std::abort();
  return 0;
}
