// Running external programs (the archivers) without a shell.
//
// A configured command such as "unzip -o -j -C -qq" is a prefix: it is split
// at blanks and tabs into the program and its first arguments, and the file
// names are appended as separate arguments. The program is found on PATH,
// started in the given directory with standard input, output and error on
// /dev/null, and waited for. No text ever reaches a shell, so a file name
// with blanks, quotes, ';' or "$(...)" is one argument and nothing else.
#ifndef ZORVIK_PLATFORM_PROCESS_H_
#define ZORVIK_PLATFORM_PROCESS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hooks.h"

namespace zorvik {

// The words of a command prefix, split at blanks and tabs (no quoting).
std::vector<std::string> SplitCommandPrefix(std::string_view prefix);

// A file argument that no program can take for an option: a relative name
// beginning with '-' becomes "./" + name; everything else is unchanged.
std::string FileArgument(std::string_view path);

// Hooks().runProgram(argv, dir). argv[0] is searched on PATH unless it holds
// a '/'. started is false (with error set) when argv is empty, dir cannot be
// entered or the program cannot be executed.
[[nodiscard]] ProgramResult RunProgram(const std::vector<std::string>& argv,
                                       const std::string& dir);

// RunProgram(SplitCommandPrefix(prefix) + FileArgument(each of args), dir).
[[nodiscard]] ProgramResult RunCommand(std::string_view prefix,
                                       const std::vector<std::string>& args,
                                       const std::string& dir);

// This process's id.
long CurrentProcessId();
// Whether a process with that id exists (it may belong to another user).
bool ProcessAlive(long pid);

// What an unpacking program (an archiver) may leave in its directory.
struct UnpackLimits {
  std::size_t maxEntries;   // files and directories below dir
  std::uint64_t maxBytes;   // their sizes together
};

// RunProgram for an archiver unpacking into dir, which should be a fresh
// directory of its own: no file it writes may grow beyond maxBytes (a
// larger write ends it), and while it runs dir is looked at every few
// milliseconds; once it holds more than the limits allow the program is
// killed and the result has stopped set. When a test has replaced
// Hooks().runProgram, that runs instead, without the watch.
[[nodiscard]] ProgramResult RunProgramLimited(const std::vector<std::string>& argv,
                                              const std::string& dir,
                                              const UnpackLimits& limits);
// RunCommand with RunProgramLimited.
[[nodiscard]] ProgramResult RunCommandLimited(std::string_view prefix,
                                              const std::vector<std::string>& args,
                                              const std::string& dir,
                                              const UnpackLimits& limits);

// The real implementation behind the hook (posix_spawn).
ProgramResult RealRunProgram(const std::vector<std::string>& argv, const std::string& dir);

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_PROCESS_H_
