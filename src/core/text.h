// Text helpers that every subsystem shares: the two ways ZORVIK.CFG lists
// are tested, ContainsWord for whole words (Downlinks, Groups, RAIDALIAS,
// ...) and StrFindNoCase for substrings (MISC, KILLONERROR, Flags, ...),
// and ASCII letter-case folding. Only the letters a-z and A-Z are folded;
// every other byte passes unchanged, whatever the locale.
#ifndef ZORVIK_CORE_TEXT_H_
#define ZORVIK_CORE_TEXT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// Position in text of the first occurrence of word, letters a-z compared
// without regard to case; nullopt when there is none. An empty word matches
// at 0.
std::optional<std::size_t> StrFindNoCase(std::string_view text, std::string_view word);

// True when word occurs in list as a whole word: bounded by the start or end
// of the list, a blank, a tab or a line feed. Letter case is ignored.
bool ContainsWord(std::string_view list, std::string_view word);

// Upper-cases letters a-z only; other bytes pass unchanged.
std::string ToUpperAscii(std::string_view text);

// Lower-cases letters A-Z only; other bytes pass unchanged.
std::string ToLowerAscii(std::string_view text);

// The white space of the C locale: blank, tab, line feed, carriage return,
// vertical tab and form feed.
bool IsWhiteSpace(char c);

// text without its leading white space.
std::string_view SkipWhiteSpace(std::string_view text);

}  // namespace zorvik

#endif  // ZORVIK_CORE_TEXT_H_
