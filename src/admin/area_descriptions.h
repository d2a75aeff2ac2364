// `desc`: fills in the areas' descriptions from a forward list, a text file
// whose lines name an area tag and its description, and writes the
// configuration back (over ZORVIK.CFG, or with -o into another file).
#ifndef ZORVIK_ADMIN_AREA_DESCRIPTIONS_H_
#define ZORVIK_ADMIN_AREA_DESCRIPTIONS_H_

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorvik {

// The forward list, indexed for lookups by tag.
//
// A line describes an area when, after leading blanks, tabs and empty lines,
// it holds the tag followed by at least one blank or tab; then, after any
// blanks, tabs and double quotes, the description runs up to the line's end,
// a double quote or the end of the list (it may be empty). Tags compare
// without regard to letter case; the first line of a tag wins, and a tag
// that is only the beginning of a longer word does not match it.
class ForwardList {
 public:
  explicit ForwardList(std::string text);

  // The description for tag, or none when no line names it.
  std::optional<std::string> DescriptionOf(std::string_view tag) const;

  // Every tag the list describes, as written in its first line, in the
  // order of the list.
  const std::vector<std::string>& Tags() const { return tags_; }

 private:
  std::optional<std::string> DescriptionAt(std::size_t position, std::string_view tag) const;

  std::string text_;
  // Upper-cased first word of a line -> where its first line starts.
  std::unordered_map<std::string, std::size_t> firstLine_;
  std::vector<std::string> tags_;
};

}  // namespace zorvik

#endif  // ZORVIK_ADMIN_AREA_DESCRIPTIONS_H_
