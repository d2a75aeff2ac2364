#include "core/address_list.h"

#include <cstdint>
#include <optional>

#include "core/address.h"
#include "core/text.h"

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

// Where the word that holds the byte at pos of list begins and ends.
WordSpan WordAround(std::string_view list, std::size_t pos) {
  std::size_t begin = pos;
  while (begin > 0 && !IsSeparator(list[begin - 1]))
    --begin;
  std::size_t end = pos;
  while (end < list.size() && !IsSeparator(list[end]))
    ++end;
  return WordSpan{begin, end - begin};
}

// Whether the "/" at slash of list is followed by node's number (leading
// zeros allowed), and that by what may follow a node number in a word.
bool SlashBeforeNode(std::string_view list, std::size_t slash, std::uint16_t node) {
  std::size_t at = slash + 1;
  unsigned value = 0;
  std::size_t digits = 0;
  while (at < list.size() && IsDigitChar(list[at]) && digits < 6) {
    value = value * 10 + static_cast<unsigned>(list[at] - '0');
    ++at;
    ++digits;
  }
  if (digits == 0 || digits > 5 || value != node)
    return false;
  return at == list.size() || list[at] == '.' || list[at] == '@' || IsSeparator(list[at]);
}

// The first word of list that is word (letter case ignored) or, when word
// is a node address, that names the same node ("2:240/10" is "2:240/10.0").
// A word naming the node holds a "/" and the node's number after it, so
// only the words with such a "/" are read in full.
std::optional<WordSpan> FindWord(std::string_view list, std::string_view word) {
  if (word.empty())
    return std::nullopt;
  FidoAddress wanted;
  if (ParseNodeAddress(word, &wanted)) {
    // A word spelt as word reads as the same node: the node decides alone.
    for (std::size_t slash = list.find('/'); slash != std::string_view::npos;
         slash = list.find('/', slash + 1)) {
      if (!SlashBeforeNode(list, slash, wanted.node))
        continue;
      const WordSpan span = WordAround(list, slash);
      if (NamesNode(list.substr(span.pos, span.size), wanted))
        return span;
    }
    return std::nullopt;
  }
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && IsSeparator(list[pos]))
      ++pos;
    std::size_t end = pos;
    while (end < list.size() && !IsSeparator(list[end]))
      ++end;
    if (end - pos == word.size() && StrFindNoCase(list.substr(pos, end - pos), word) == 0)
      return WordSpan{pos, end - pos};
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
