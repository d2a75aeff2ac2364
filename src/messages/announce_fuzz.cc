// Feeds arbitrary descriptions to the announcement entry layout. The
// sanitizers catch reads outside the text; the checks catch layouts that
// break the message: a line feed in the text, a line wider than the
// description column, an entry not ended by CR, or description bytes lost.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "messages/announce.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvik;
  const std::string_view description(reinterpret_cast<const char*>(data), size);
  const std::string entry = FormatAnnounceEntry("FILE.ZIP", 1234, description);

  constexpr std::size_t kPrefix = 24;
  constexpr std::size_t kWidest = kPrefix + 55;
  if (entry.size() < kPrefix + 1 || entry.back() != '\r')
    std::abort();
  if (entry.find('\n') != std::string::npos)
    std::abort();
  std::size_t start = 0;
  for (std::size_t end; (end = entry.find('\r', start)) != std::string::npos; start = end + 1) {
    if (end - start > kWidest)
      std::abort();
    if (start != 0 && entry.compare(start, kPrefix, std::string(kPrefix, ' ')) != 0)
      std::abort();
  }

  // Every byte that is no line break reappears, in order.
  std::string kept;
  for (char c : description) {
    if (c != '\r' && c != '\n')
      kept += c;
  }
  std::string shown;
  start = 0;
  for (std::size_t end; (end = entry.find('\r', start)) != std::string::npos; start = end + 1) {
    shown.append(entry, start + kPrefix, end - start - kPrefix);
  }
  if (shown != kept)
    std::abort();
  return 0;
}
