// printf into a std::string, for the fixed message texts of the tick run.
#ifndef ZORVIK_TICK_FORMAT_TEXT_H_
#define ZORVIK_TICK_FORMAT_TEXT_H_

#include <string>

namespace zorvik {

// The formatted text, as long as it needs to be (nothing is cut).
[[gnu::format(printf, 1, 2)]] std::string FormatText(const char* format, ...);

}  // namespace zorvik

#endif  // ZORVIK_TICK_FORMAT_TEXT_H_
