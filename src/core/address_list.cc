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

bool IsDigitChar(char c) {
  return c >= '0' && c <= '9';
}

bool SameTextNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<char>(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return true;
}

// Reads the number of one to five digits at *at of text, which must be
// followed by end (or stand at the end of text when end is 0), and whether
// it is want. Stops at the first thing that differs.
bool FieldIs(std::string_view text, std::size_t* at, char end, std::uint16_t want) {
  std::size_t i = *at;
  unsigned value = 0;
  while (i < text.size() && IsDigitChar(text[i]) && i - *at < 6) {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    ++i;
  }
  const std::size_t digits = i - *at;
  if (digits == 0 || digits > 5 || value != want)
    return false;
  if (end == 0 ? i != text.size() : (i == text.size() || text[i] != end))
    return false;
  *at = i + 1;
  return true;
}

// Whether word reads as ParseNodeAddress reads a node address and names
// wanted: the word is walked once, and the walk stops at the first field
// that is not wanted's, so that the other nodes of a list cost a few
// comparisons each.
bool NamesNode(std::string_view word, FidoAddress wanted) {
  std::string_view address = word;
  if (const std::size_t at = word.find('@'); at != std::string_view::npos) {
    const std::string_view domain = word.substr(at + 1);
    if (domain.empty() || domain.find_first_of("@ \t:/") != std::string_view::npos)
      return false;
    address = word.substr(0, at);
  }
  std::size_t at = 0;
  if (!FieldIs(address, &at, ':', wanted.zone) || !FieldIs(address, &at, '/', wanted.net))
    return false;
  // The node ends the address, or a point follows it.
  const std::size_t dot = address.find('.', at);
  if (dot == std::string_view::npos)
    return wanted.point == 0 && FieldIs(address, &at, 0, wanted.node);
  return FieldIs(address, &at, '.', wanted.node) && FieldIs(address, &at, 0, wanted.point);
}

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
      if (SameTextNoCase(candidate, word) || (isAddress && NamesNode(candidate, wanted)))
        return WordSpan{pos, end - pos};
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
