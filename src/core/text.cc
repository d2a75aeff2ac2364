/*
 * ASCII-only text helpers: case folding touches only A–Z and a–z, so other bytes, including those
 * above 127, pass through unchanged. ContainsWord builds on StrFindNoCase to find a whole word in
 * a list separated by spaces, tabs or newlines.
 */
#include "core/text.h"

namespace zorvik {

namespace {

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsListSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

// Tries every start position, in time proportional to text length times word length. An empty word
// matches at 0.
std::optional<std::size_t> StrFindNoCase(std::string_view text, std::string_view word) {
  if (word.size() > text.size())
    return std::nullopt;
  for (std::size_t start = 0; start + word.size() <= text.size(); ++start) {
    std::size_t i = 0;
    while (i < word.size() && UpperAscii(text[start + i]) == UpperAscii(word[i]))
      ++i;
    if (i == word.size())
      return start;
  }
  return std::nullopt;
}

bool ContainsWord(std::string_view list, std::string_view word) {
  if (list.empty() || word.empty() || word.size() > list.size())
    return false;
  std::size_t from = 0;
  while (from < list.size()) {
    std::optional<std::size_t> found = StrFindNoCase(list.substr(from), word);
    if (!found)
      return false;
    std::size_t pos = from + *found;
    std::size_t after = pos + word.size();
    // "\r" is not a separator, so a word before a carriage return does not count as whole.
    bool endsWord = after == list.size() || IsListSeparator(list[after]);
    bool beginsWord = pos == 0 || IsListSeparator(list[pos - 1]);
    if (endsWord && beginsWord)
      return true;
    // Resumes one byte past the rejected hit: in "xabc abc", the "abc" inside "xabc" fails and the
    // search then finds the one at 5.
    from = pos + 1;
  }
  return false;
}

std::string ToUpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    c = UpperAscii(c);
  return result;
}

std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view SkipWhiteSpace(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front()))
    text.remove_prefix(1);
  return text;
}

}  // namespace zorvik
