#include "core/address_list.h"

#include <optional>

#include "core/address.h"

namespace zorvik {
namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Where a word of the list stands, and how long it is.
struct WordSpan {
  std::size_t pos = 0;
  std::size_t size = 0;
};

// The first word of list that is word (letter case ignored) or, when word
// is a node address, that names the same node ("2:240/10" is "2:240/10.0").
std::optional<WordSpan> FindWord(std::string_view list, std::string_view word) {
  if (word.empty())
    return std::nullopt;
  FidoAddress wanted;
  const bool isAddress = ParseNodeAddress(word, &wanted);
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && IsSeparator(list[pos]))
      ++pos;
    std::size_t end = pos;
    while (end < list.size() && !IsSeparator(list[end]))
      ++end;
    if (end > pos) {
      std::string_view candidate = list.substr(pos, end - pos);
      FidoAddress address;
      if ((candidate.size() == word.size() && StrFindNoCase(candidate, word) == 0) ||
          (isAddress && ParseNodeAddress(candidate, &address) && address == wanted)) {
        return WordSpan{pos, end - pos};
      }
    }
    pos = end;
  }
  return std::nullopt;
}

}  // namespace

bool ContainsAddress(std::string_view list, std::string_view address) {
  return FindWord(list, address).has_value();
}

std::string AppendAddressToList(std::string_view list, std::string_view address) {
  std::string result(list);
  result += ' ';
  result += address;
  return result;
}

std::string RemoveAddressFromList(std::string_view list, std::string_view address) {
  std::string result(list);
  std::optional<WordSpan> found = FindWord(result, address);
  if (!found)
    return result;
  std::size_t begin = found->pos;
  if (begin > 0 && result[begin - 1] == ' ')
    --begin;
  result.erase(begin, found->pos + found->size - begin);
  if (!result.empty() && result.front() == ' ')
    result.erase(0, 1);
  return result;
}

}  // namespace zorvik
