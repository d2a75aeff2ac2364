// Checks the DOS pattern matcher against a plain recursive definition, and
// the fast CRC-32 against the table-driven one, on arbitrary input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/crc32.h"
#include "platform/dir_search.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool Reference(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') {
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      if (Reference(pattern.substr(1), name.substr(skip))) return true;
    }
    return false;
  }
  if (name.empty()) return false;
  if (pattern[0] != '?' && Lower(pattern[0]) != Lower(name[0])) return false;
  return Reference(pattern.substr(1), name.substr(1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (zorvik::Crc32(input) != zorvik::Crc32UpdatePortable(0, data, size)) std::abort();

  // "pattern\0name"; short, since the reference is exponential in stars.
  auto split = input.find('\0');
  if (split == std::string_view::npos || size > 40) return 0;
  std::string_view pattern = input.substr(0, split);
  std::string_view name = input.substr(split + 1);
  bool expected = Reference(pattern, name);
  // DOS lets "x.*" also match a name without a dot.
  if (!expected && pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    expected = Reference(pattern.substr(0, pattern.size() - 2), name);
  }
  if (zorvik::MatchDosPattern(pattern, name) != expected) std::abort();
  return 0;
}
