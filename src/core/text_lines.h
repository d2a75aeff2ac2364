// Walking a text line by line, as the program's text files are read: LF or
// CR LF ends a line, and a last line without an end counts.
#ifndef ZORVIK_CORE_TEXT_LINES_H_
#define ZORVIK_CORE_TEXT_LINES_H_

#include <string_view>

namespace zorvik {

// The first line of *text without its line end; *text loses that line.
inline std::string_view TakeLine(std::string_view* text) {
  const std::size_t end = text->find('\n');
  std::string_view line = text->substr(0, end);
  text->remove_prefix(end == std::string_view::npos ? text->size() : end + 1);
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  return line;
}

}  // namespace zorvik

#endif  // ZORVIK_CORE_TEXT_LINES_H_
