/*
 * Checks and splits the command-line words that hatch and send share. The file word is cut at its
 * first comma into an upper-cased file name and replace name. Each name must pass TicPlainFileName
 * and hold no control byte, and the area tag must be a single word without blanks.
 * CheckFileWordAndTag tests the file name, then the replace name, then the tag, and refuses the
 * command through RefuseCommand.
 */
#include "distribution/command_words.h"

#include <cstdio>
#include <cstdlib>

#include "core/address.h"
#include "core/format_text.h"
#include "core/log.h"
#include "tic/tic_file.h"

namespace zorvik {

namespace {

constexpr char kBadFileName[] = "Error: '%s' is not a plain file name !\n";
constexpr char kBadAreaTag[] = "Error: '%s' is not a valid area tag !\n";

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes below 0x20 and DEL count as control bytes; bytes from 0x80 up pass, so "\xe4.ZIP"
    // stays usable.
    if (byte < 0x20 || byte == 0x7f)
      return true;
  }
  return false;
}

}  // namespace

bool SplitFileWord(std::string_view word, FileWord* out) {
  const std::size_t comma = word.find(',');
  out->file = ToUpperAscii(word.substr(0, comma));
  out->replaces.reset();
  // A trailing comma leaves replaces unset, so "news.zip," gives NEWS.ZIP alone.
  if (comma != std::string_view::npos && comma + 1 < word.size())
    out->replaces = ToUpperAscii(word.substr(comma + 1));
  return !out->file.empty();
}

bool CommandLineFileName(std::string_view name) {
  return TicPlainFileName(name) && !HasControlCharacter(name);
}

bool CommandLineAreaTag(std::string_view tag) {
  return !tag.empty() && tag.find(' ') == std::string_view::npos && !HasControlCharacter(tag);
}

void CheckFileWordAndTag(const FileWord& word, std::string_view tag) {
  for (const std::string* name : {&word.file, word.replaces ? &*word.replaces : nullptr}) {
    if (name && !CommandLineFileName(*name))
      RefuseCommand(FormatText(kBadFileName, name->c_str()));
  }
  if (!CommandLineAreaTag(tag))
    RefuseCommand(FormatText(kBadAreaTag, std::string(tag).c_str()));
}

std::string ListedDescription(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

}  // namespace zorvik
