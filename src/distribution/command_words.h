// The command-line words that hatch and send share: "FileName[,ReplaceName]"
// and the area tag, and the way both refuse a command.
//
// Both commands name a file that must lie in one directory (the hatch pool,
// the area's Path) and that goes into TIC lines, so a name is taken only
// when it is a plain file name: no directory part, no drive, no control
// characters. A refused command writes nothing; it prints why and the run
// ends with exit code 1.
#ifndef ZORVIK_DISTRIBUTION_COMMAND_WORDS_H_
#define ZORVIK_DISTRIBUTION_COMMAND_WORDS_H_

#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// The file word of hatch and send, upper-cased.
struct FileWord {
  std::string file;
  std::optional<std::string> replaces;  // the name after the comma, when one is given
};

// Splits word at its first comma into file and replace name, both upper-cased.
// An empty replace name counts as none. false when there is no file name.
[[nodiscard]] bool SplitFileWord(std::string_view word, FileWord* out);

// True when name can name a file inside one directory and stand in a TIC
// line: a plain TIC file name (TicPlainFileName) without control characters.
bool CommandLineFileName(std::string_view name);

// True when tag can stand in a section name and a TIC's Area line: not empty,
// no blanks and no control characters.
bool CommandLineAreaTag(std::string_view tag);

// Refuses the file word or area tag as SplitFileWord has split them when a
// name is not a plain file name or the tag is unusable: prints which word was
// refused and ends the run with exit code 1.
void CheckFileWordAndTag(const FileWord& word, std::string_view tag);

// A description as FILES.BBS gives it, without the blanks that align it.
std::string ListedDescription(std::string_view text);

}  // namespace zorvik

#endif  // ZORVIK_DISTRIBUTION_COMMAND_WORDS_H_
