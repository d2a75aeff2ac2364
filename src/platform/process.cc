#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fs.h"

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

namespace {

// Starts argv in dir with the standard streams on /dev/null. false with
// result->error set when it cannot be started.
bool Spawn(const std::vector<std::string>& argv, const std::string& dir, pid_t* pid,
           ProgramResult* result) {
  if (argv.empty() || argv[0].empty()) {
    result->error = "no program to start";
    return false;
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

  // posix_spawnp searches PATH for names without '/'; it reports a missing
  // program or a failed chdir as its return value (glibc uses CLONE_VFORK).
  int rc = ::posix_spawnp(pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result->error = SpawnError(argv[0], rc);
    return false;
  }
  return true;
}

// Waits for pid; options as for waitpid. 0 while it still runs (WNOHANG).
pid_t Wait(pid_t pid, int* status, int options) {
  pid_t waited;
  do {
    waited = ::waitpid(pid, status, options);
  } while (waited < 0 && errno == EINTR);
  return waited;
}

void TakeStatus(int status, ProgramResult* result) {
  result->started = true;
  if (WIFEXITED(status)) {
    result->exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result->exitCode = 128 + WTERMSIG(status);
  }
}

bool OverLimits(const std::string& dir, const UnpackLimits& limits) {
  std::optional<std::vector<TreeEntry>> entries = ListTree(dir, limits.maxEntries);
  if (!entries) return false;
  if (entries->size() > limits.maxEntries) return true;
  std::uint64_t bytes = 0;
  for (const TreeEntry& entry : *entries) bytes += entry.size;
  return bytes > limits.maxBytes;
}

// Lowers the file-size limit of the processes started while it lives (the
// child inherits it; a write beyond it ends the child with SIGXFSZ).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes) {
    saved_ok_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
    if (!saved_ok_) return;
    struct rlimit lowered = saved_;
    if (lowered.rlim_max == RLIM_INFINITY || bytes < lowered.rlim_max) {
      lowered.rlim_cur = static_cast<rlim_t>(bytes);
    }
    (void)::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    if (saved_ok_) (void)::setrlimit(RLIMIT_FSIZE, &saved_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  bool saved_ok_ = false;
};

}  // namespace

ProgramResult RealRunProgram(const std::vector<std::string>& argv, const std::string& dir) {
  ProgramResult result;
  pid_t pid = 0;
  if (!Spawn(argv, dir, &pid, &result)) return result;
  int status = 0;
  if (Wait(pid, &status, 0) < 0) {
    result.error = std::string("cannot wait for '") + argv[0] + "': " + std::strerror(errno);
    return result;
  }
  TakeStatus(status, &result);
  return result;
}

ProgramResult RunProgramLimited(const std::vector<std::string>& argv, const std::string& dir,
                                const UnpackLimits& limits) {
  // A test's stand-in for the program runs as it is; the caller's own
  // checks of what it left behind still apply.
  if (Hooks().runProgram != &RealRunProgram) return Hooks().runProgram(argv, dir);
  ProgramResult result;
  pid_t pid = 0;
  {
    FileSizeLimit fileSize(limits.maxBytes + 1);
    if (!Spawn(argv, dir, &pid, &result)) return result;
  }
  int status = 0;
  long pauseMicros = 2000;
  for (;;) {
    const pid_t waited = Wait(pid, &status, WNOHANG);
    if (waited == pid) break;
    if (waited < 0) {
      result.error = std::string("cannot wait for '") + argv[0] + "': " + std::strerror(errno);
      return result;
    }
    if (OverLimits(dir, limits)) {
      ::kill(pid, SIGKILL);
      (void)Wait(pid, &status, 0);
      result.stopped = true;
      break;
    }
    ::usleep(static_cast<useconds_t>(pauseMicros));
    pauseMicros = std::min(pauseMicros * 2, 50000L);
  }
  TakeStatus(status, &result);
  // A write beyond the file-size limit ended it, or made it give up (unzip
  // takes the refused write for a full disk and leaves the piece it wrote).
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) result.stopped = true;
  if (!result.stopped && OverLimits(dir, limits)) result.stopped = true;
  return result;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& dir) {
  return Hooks().runProgram(argv, dir);
}

namespace {

std::vector<std::string> CommandArgv(std::string_view prefix, const std::vector<std::string>& args) {
  std::vector<std::string> argv = SplitCommandPrefix(prefix);
  for (const std::string& arg : args) argv.push_back(FileArgument(arg));
  return argv;
}

}  // namespace

ProgramResult RunCommand(std::string_view prefix, const std::vector<std::string>& args,
                         const std::string& dir) {
  return RunProgram(CommandArgv(prefix, args), dir);
}

ProgramResult RunCommandLimited(std::string_view prefix, const std::vector<std::string>& args,
                                const std::string& dir, const UnpackLimits& limits) {
  return RunProgramLimited(CommandArgv(prefix, args), dir, limits);
}

namespace {
// The process id, asked for once: a tick run names every TIC's journal
// record with it. A child of fork() asks again.
long cachedProcessId = 0;
void ForgetProcessId() { cachedProcessId = 0; }
}  // namespace

long CurrentProcessId() {
  if (cachedProcessId == 0) {
    static const bool registered = ::pthread_atfork(nullptr, nullptr, ForgetProcessId) == 0;
    const long pid = static_cast<long>(::getpid());
    if (!registered) return pid;
    cachedProcessId = pid;
  }
  return cachedProcessId;
}

bool ProcessAlive(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace zorvik
