// Running a sysop's hook program: no shell, a time limit, its output kept.
//
// A hook is a program the sysop names in the configuration and that the run
// starts for an event (a file that arrived in an area). Unlike an archiver
// it may take a while and may start children of its own, so it gets a
// process group of its own: at the time limit the whole group is ended
// (SIGTERM, then SIGKILL after a short grace), and nothing the hook left
// running can hold the run up. Standard input is /dev/null; standard output
// and error go into one pipe, of which the first outputLimit bytes are kept
// and the rest only counted. The environment is this process's, with the
// given variables added or replaced.
#ifndef ZORVIK_PLATFORM_HOOK_PROCESS_H_
#define ZORVIK_PLATFORM_HOOK_PROCESS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvik {

struct HookProgram {
  std::vector<std::string> argv;  // argv[0] is searched on PATH unless it holds a '/'
  std::string dir;                // where it runs
  std::vector<std::pair<std::string, std::string>> environment;  // added to ours
  unsigned timeLimitSeconds = 60;
  std::size_t outputLimit = 4096;
};

struct HookOutcome {
  bool started = false;        // false: it could not be started (see error)
  std::string error;           // why, with the program's name and the system's reason
  int exitCode = -1;           // its exit status, or 128 + signal number
  bool timedOut = false;       // its group was ended at the time limit
  std::string output;          // the first outputLimit bytes of its output
  std::uint64_t outputLeftOut = 0;  // bytes of output beyond those
};

// Starts the program and waits until it ends or its time limit is reached.
HookOutcome RunHookProgram(const HookProgram& program);

// Where argv[0] of a hook would be found: a name holding a '/' as it stands
// (relative to dir), any other on PATH. nullopt when there is no executable
// regular file there.
std::optional<std::string> FindHookProgram(const std::string& name, const std::string& dir);

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_HOOK_PROCESS_H_
