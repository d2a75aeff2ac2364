// Feeds arbitrary bytes to the configuration reader and checks that writing
// is stable: a file written by the store reads back to a store that writes
// the same text again, so repeated write-backs never move or lose anything.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvik;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ProfileLoadFromText(input);
  const std::string first = ProfileToText();
  const std::size_t sections = Profile.sections.size();
  ProfileLoadFromText(first);
  if (Profile.sections.size() != sections)
    std::abort();
  if (ProfileToText() != first)
    std::abort();
  return 0;
}
