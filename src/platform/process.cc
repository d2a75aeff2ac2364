#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace zorvik {

namespace {

std::string SpawnError(const std::string& program, int errnum) {
  return std::string("cannot start '") + program + "': " + std::strerror(errnum);
}

}  // namespace

std::vector<std::string> SplitCommandPrefix(std::string_view prefix) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < prefix.size()) {
    while (pos < prefix.size() && (prefix[pos] == ' ' || prefix[pos] == '\t')) ++pos;
    std::size_t end = pos;
    while (end < prefix.size() && prefix[end] != ' ' && prefix[end] != '\t') ++end;
    if (end > pos) words.emplace_back(prefix.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

std::string FileArgument(std::string_view path) {
  if (!path.empty() && path.front() == '-') return "./" + std::string(path);
  return std::string(path);
}

ProgramResult RealRunProgram(const std::vector<std::string>& argv, const std::string& dir) {
  ProgramResult result;
  if (argv.empty() || argv[0].empty()) {
    result.error = "no program to start";
    return result;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

  pid_t pid = 0;
  // posix_spawnp searches PATH for names without '/'; it reports a missing
  // program or a failed chdir as its return value (glibc uses CLONE_VFORK).
  int rc = ::posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.error = SpawnError(argv[0], rc);
    return result;
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    result.error = std::string("cannot wait for '") + argv[0] + "': " + std::strerror(errno);
    return result;
  }
  result.started = true;
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitCode = 128 + WTERMSIG(status);
  }
  return result;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& dir) {
  return Hooks().runProgram(argv, dir);
}

ProgramResult RunCommand(std::string_view prefix, const std::vector<std::string>& args,
                         const std::string& dir) {
  std::vector<std::string> argv = SplitCommandPrefix(prefix);
  for (const std::string& arg : args) argv.push_back(FileArgument(arg));
  return RunProgram(argv, dir);
}

long CurrentProcessId() { return static_cast<long>(::getpid()); }

bool ProcessAlive(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace zorvik
