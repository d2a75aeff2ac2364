// Checks the DOS pattern matcher against a plain recursive definition, and
// the fast CRC-32 against the table-driven one, on arbitrary input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/crc32.h"
#include "platform/dir_search.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A plain definition of the match, by a table of which pattern prefixes
// match which name prefixes: quadratic, never exponential in '*'.
bool Reference(std::string_view pattern, std::string_view name) {
  // matched[j]: the pattern so far matches the first j characters of name.
  std::vector<char> matched(name.size() + 1, 0);
  matched[0] = 1;
  for (char p : pattern) {
    std::vector<char> next(name.size() + 1, 0);
    for (std::size_t j = 0; j <= name.size(); ++j) {
      if (p == '*') {
        next[j] = matched[j] || (j > 0 && next[j - 1]);
      } else if (j > 0 && matched[j - 1] && (p == '?' || Lower(p) == Lower(name[j - 1]))) {
        next[j] = 1;
      }
    }
    matched.swap(next);
  }
  return matched[name.size()] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (zorvik::Crc32(input) != zorvik::Crc32UpdatePortable(0, data, size)) std::abort();

  // "pattern\0name".
  auto split = input.find('\0');
  if (split == std::string_view::npos || size > 4096) return 0;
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
