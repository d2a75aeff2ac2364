#include "core/format_text.h"

#include <cstdarg>
#include <cstdio>

namespace zorvik {

std::string FormatText(const char* format, ...) {
  // Most texts are log lines and names: one pass into room for those, a
  // second only for a longer text.
  constexpr std::size_t kFirstRoom = 256;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  std::string out(kFirstRoom, '\0');
  const int length = std::vsnprintf(out.data(), out.size(), format, args);
  if (length <= 0) {
    out.clear();
  } else if (static_cast<std::size_t>(length) < out.size()) {
    out.resize(static_cast<std::size_t>(length));
  } else {
    out.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(out.data(), out.size(), format, copy);
    out.resize(static_cast<std::size_t>(length));
  }
  va_end(copy);
  va_end(args);
  return out;
}

}  // namespace zorvik
