// The process's standard streams, as the start-up code needs them.
#ifndef ZORVIK_PLATFORM_CONSOLE_H_
#define ZORVIK_PLATFORM_CONSOLE_H_

#include <string>

namespace zorvik {

// Sends everything later written to standard output to /dev/null (standard
// error is left alone). false with the reason in *err when /dev/null cannot
// be opened; standard output is then unchanged.
[[nodiscard]] bool DiscardStandardOutput(std::string* err = nullptr);

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_CONSOLE_H_
