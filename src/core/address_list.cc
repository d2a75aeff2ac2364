#include "core/address_list.h"

#include <optional>

#include "core/address.h"

namespace zorvik {
namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Index of the first whole-word occurrence of word in list.
std::optional<std::size_t> FindWord(std::string_view list, std::string_view word) {
  if (word.empty())
    return std::nullopt;
  std::size_t from = 0;
  while (from < list.size()) {
    std::optional<std::size_t> found = StrFindNoCase(list.substr(from), word);
    if (!found)
      return std::nullopt;
    std::size_t pos = from + *found;
    std::size_t after = pos + word.size();
    if ((pos == 0 || IsSeparator(list[pos - 1])) &&
        (after == list.size() || IsSeparator(list[after])))
      return pos;
    from = pos + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string AppendAddressToList(std::string_view list, std::string_view address) {
  std::string result(list);
  result += ' ';
  result += address;
  return result;
}

std::string RemoveAddressFromList(std::string_view list, std::string_view address) {
  std::string result(list);
  std::optional<std::size_t> pos = FindWord(result, address);
  if (!pos)
    return result;
  std::size_t begin = *pos;
  if (begin > 0 && result[begin - 1] == ' ')
    --begin;
  result.erase(begin, *pos + address.size() - begin);
  if (!result.empty() && result.front() == ' ')
    result.erase(0, 1);
  return result;
}

}  // namespace zorvik
