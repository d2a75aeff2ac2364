/*
 * Fills in the Desc value of configured areas from a forward list and writes the configuration
 * back when at least one area changed. ForwardList scans the list text once, indexing the first
 * line of each one-word tag, and DescriptionAt reads the description that follows a tag at a given
 * position. DescCommand reads its options, loads MAIN, walks every area section, asks the list for
 * that area's tag and sets the value on the section the walk has selected.
 */
#include "admin/area_descriptions.h"

#include <cstdio>
#include <utility>

#include "admin/admin_text.h"
#include "app/commands.h"
#include "core/address.h"
#include "core/file_utils.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"

namespace zorvik {
namespace {

constexpr char kIllegalOption[] = "Illegal Commandline-Option : %s \n";
constexpr char kMainMissing[] = "[MAIN] - Section in CFG missing !";
constexpr char kOutputName[] = "Outputfilename for CFG is : \"%s\" \n\n";
constexpr char kAreaLine[] = "Area  %-12s :  %s \n";

bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}

// The line feed counts as space, so skipping leading space also passes over empty lines.
bool IsSpace(char c) {
  return IsBlankOrTab(c) || c == '\n';
}

struct DescOptions {
  bool quiet = false;
  bool namedOutput = false;
  std::string output;
};

// "-q" (exactly) and "-o<name>", each its own argument; later ones win.
DescOptions ReadOptions(int argc, char** argv) {
  DescOptions options;
  // Without -o the configuration is rewritten in place.
  options.output = ConfigPath;
  // argv[1] is the command and argv[2] the forward list, so options start at the fourth argument.
  for (int i = 3; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "-q") {
      options.quiet = true;
    } else if (option.substr(0, 2) == "-o" && option.size() > 2) {
      options.output = std::string(option.substr(2));
      options.namedOutput = true;
    } else {
      // "-o" without a name would name a file that can never be written.
      RefuseCommand(FormatText(kIllegalOption, argv[i]));
    }
  }
  return options;
}

}  // namespace

ForwardList::ForwardList(std::string text) : text_(std::move(text)) {
  std::size_t pos = 0;
  while (pos < text_.size()) {
    // pos may move onto a later line here; the search for '\n' below then starts from that line,
    // so the next round begins after it.
    while (pos < text_.size() && IsSpace(text_[pos]))
      ++pos;
    std::size_t wordEnd = pos;
    while (wordEnd < text_.size() && !IsSpace(text_[wordEnd]))
      ++wordEnd;
    // Only a word followed by a blank or tab can describe an area; a line of
    // a lone word must not hide a later line of the same tag.
    if (wordEnd > pos && wordEnd < text_.size() && IsBlankOrTab(text_[wordEnd])) {
      const std::string_view word = std::string_view(text_).substr(pos, wordEnd - pos);
      // emplace keeps the first position for a repeated tag and returns false for later ones;
      // tags_ keeps the spelling of that first line.
      if (firstLine_.emplace(ToUpperAscii(word), pos).second)
        tags_.emplace_back(word);
    }
    const std::size_t lineEnd = text_.find('\n', pos);
    pos = lineEnd == std::string::npos ? text_.size() : lineEnd + 1;
  }
}

std::optional<std::string> ForwardList::DescriptionOf(std::string_view tag) const {
  if (tag.empty())
    return std::nullopt;
  // A tag of one word is found through the index; a tag holding blanks is
  // compared against every line.
  if (tag.find_first_of(" \t\n") == std::string_view::npos) {
    auto found = firstLine_.find(ToUpperAscii(tag));
    if (found == firstLine_.end())
      return std::nullopt;
    return DescriptionAt(found->second, tag);
  }
  std::size_t pos = 0;
  while (pos < text_.size()) {
    while (pos < text_.size() && IsSpace(text_[pos]))
      ++pos;
    if (std::optional<std::string> description = DescriptionAt(pos, tag))
      return description;
    const std::size_t lineEnd = text_.find('\n', pos);
    pos = lineEnd == std::string::npos ? text_.size() : lineEnd + 1;
  }
  return std::nullopt;
}

std::optional<std::string> ForwardList::DescriptionAt(std::size_t position,
                                                      std::string_view tag) const {
  std::string_view rest = std::string_view(text_).substr(position);
  // The text must hold at least one character after the tag, the case-folded prefix must equal the
  // tag, and that character must be a blank or tab; "OS2" therefore does not match "OS2.DEV x".
  if (rest.size() <= tag.size() || ToUpperAscii(rest.substr(0, tag.size())) != ToUpperAscii(tag) ||
      !IsBlankOrTab(rest[tag.size()])) {
    return std::nullopt;
  }
  rest.remove_prefix(tag.size());
  // Blanks, tabs and double quotes are stripped in any mix before the description.
  while (!rest.empty() && (IsBlankOrTab(rest.front()) || rest.front() == '"'))
    rest.remove_prefix(1);
  // Only at the end of the text is nothing left; a line that ends right after the tag still yields
  // an empty description.
  if (rest.empty())
    return std::nullopt;
  // Without a line feed or quote, npos makes substr take the rest of the text.
  return std::string(rest.substr(0, rest.find_first_of("\n\"")));
}

void DescCommand(int argc, char** argv) {
  const DescOptions options = ReadOptions(argc, argv);
  // Areas without a new description are copied as bytes, never read.
  const ProfileLightLoadScope lightLoad;
  if (!LoadSettings("MAIN"))
    ReportFatal(kMainMissing);
  TextFileBuffer file = LoadTextFile(argv[2]);
  const ForwardList list(std::move(file.text));
  (void)CloseTextFile(file);
  if (options.namedOutput && !options.quiet)
    std::printf(kOutputName, options.output.c_str());

  bool changed = false;
  for (bool ok = ProfileSelectFirstSection(kAreaSectionPrefix); ok;
       ok = ProfileSelectNextSection(kAreaSectionPrefix)) {
    const std::string tag = AreaTag(*ProfileCurrentSectionName());
    // DescriptionOf does not touch the profile, so the section selected by the walk stays current
    // for ProfileSetValue.
    std::optional<std::string> description = list.DescriptionOf(tag);
    if (!description)
      continue;
    if (!options.quiet)
      std::printf(kAreaLine, tag.c_str(), description->c_str());
    (void)ProfileSetValue("Desc", *description);
    changed = true;
  }
  // With no area changed nothing is written, not even the file named by -o.
  if (changed)
    SaveConfigurationOrEnd(options.output);
}

}  // namespace zorvik
