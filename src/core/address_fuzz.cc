// Feeds arbitrary text to the address parsers and the word-list tests. The
// sanitizers catch any read outside the text; the checks below catch parses
// that do not survive a round trip through the text forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvik;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::size_t end = 0;
  (void)ParseDecimal(text, &end);
  if (end > text.size())
    std::abort();

  FidoAddress address;
  if (ParseAddress(text, &address)) {
    FidoAddress again;
    if (!ParseAddress(FormatAddressFull(address), &again) || !(again == address))
      std::abort();
  }
  if (ParseAddressRelative(text, &address, FidoAddress{2, 240, 1, 0})) {
    FidoAddress again;
    if (!ParseAddressRelative(FormatAddressFull(address), &again, FidoAddress{}) ||
        !(again == address))
      std::abort();
  }

  // The first line is the word, the rest the list.
  std::size_t split = text.find('\n');
  if (split != std::string_view::npos) {
    std::string_view word = text.substr(0, split);
    std::string_view list = text.substr(split + 1);
    if (ContainsWord(list, word) && !StrFindNoCase(list, word))
      std::abort();
    if (std::optional<std::size_t> at = StrFindNoCase(list, word)) {
      if (*at + word.size() > list.size())
        std::abort();
    }
  }
  return 0;
}
