// The seams of the platform layer: a table of function pointers for the
// effects a test cannot or should not cause for real (the clock, free space,
// starting a program, a failing rename, a copy that breaks off half-way).
//
// Every entry defaults to the real implementation. Tests replace entries for
// the lifetime of a ScopedHooks object, which puts the previous table back
// when it goes away:
//
//   ScopedHooks hooks;
//   hooks->renameFile = [](const std::string&, const std::string&, std::string* err) {
//     if (err) *err = "injected";
//     return FsResult::Failed;
//   };
//
// The table is process-wide and not thread-safe; the program is single-threaded.
#ifndef ZORVIK_PLATFORM_HOOKS_H_
#define ZORVIK_PLATFORM_HOOKS_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

// Result of a file operation that callers branch on: "absent" is not "failed".
enum class FsResult { Ok, NotFound, Failed };

// Result of starting an external program and waiting for it.
struct ProgramResult {
  bool started = false;  // false: the program could not be started (see error)
  int exitCode = -1;     // its exit status, or 128 + signal number when killed
  std::string error;     // why it could not be started, with the program name
  bool stopped = false;  // killed for going beyond its limits (RunProgramLimited)
};

struct PlatformHooks {
  // Seconds since 1970; the real one honours ZORVIK_NOW (see clock.h).
  std::time_t (*now)();
  // Free bytes available to this user on the file system holding dir.
  std::optional<std::uint64_t> (*diskFreeBytes)(const std::string& dir);
  // Runs argv[0] (searched on PATH) with argv in dir, without a shell.
  ProgramResult (*runProgram)(const std::vector<std::string>& argv, const std::string& dir);
  FsResult (*renameFile)(const std::string& from, const std::string& to, std::string* err);
  FsResult (*removeFile)(const std::string& path, std::string* err);
  // Copies size bytes between two open descriptors (used by CopyFile after
  // it has opened the source and the temporary target). true on success.
  bool (*copyContents)(int fromFd, int toFd, std::uint64_t size, std::string* err);
  // Gives the file from a second name to (link(2)); false with errno set.
  // CopyReceivedFile copies instead when it fails.
  bool (*linkFile)(const std::string& from, const std::string& to);
};

// The table in use.
PlatformHooks& Hooks();
// The table of the real implementations.
const PlatformHooks& RealHooks();

// Swaps in a copy of the current table that the test may change through ->
// and restores the previous one on destruction.
class ScopedHooks {
 public:
  ScopedHooks();
  ~ScopedHooks();
  ScopedHooks(const ScopedHooks&) = delete;
  ScopedHooks& operator=(const ScopedHooks&) = delete;

  PlatformHooks* operator->() { return &Hooks(); }

 private:
  PlatformHooks saved_;
};

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_HOOKS_H_
