// printf into a std::string, for the fixed message texts of the program.
#ifndef ZORVIK_CORE_FORMAT_TEXT_H_
#define ZORVIK_CORE_FORMAT_TEXT_H_

#include <string>

namespace zorvik {

// The formatted text, as long as it needs to be (nothing is cut).
[[gnu::format(printf, 1, 2)]] std::string FormatText(const char* format, ...);

}  // namespace zorvik

#endif  // ZORVIK_CORE_FORMAT_TEXT_H_
