/*
 * Runs a hook program without a shell under a time limit while collecting its output, and finds
 * where a hook's program would be found. RunHookProgram makes a close-on-exec pipe, and Spawn
 * starts the program in a process group of its own writing into it. A loop then alternates Ended
 * checks with OutputCollector::Wait until the child ends or the deadline passes, and at the
 * deadline EndGroup signals the whole group. OutputCollector appends into the HookOutcome it
 * points at, so that outcome must outlive it.
 */
#include "platform/hook_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace zorvik {

namespace {

using Clock = std::chrono::steady_clock;

// How long a hook's group has between SIGTERM and SIGKILL.
constexpr auto kGrace = std::chrono::seconds(2);
// Upper bound on each poll, so the child's end is noticed within about this many milliseconds even
// while it writes nothing.
constexpr int kPollMillis = 100;

// Owns one file descriptor and closes it on destruction, so every early return in RunHookProgram
// closes the pipe ends.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// This process's environment with the hook's variables in place of any of
// the same name.
std::vector<std::string> HookEnvironment(
    const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<std::string> entries;
  // Each entry is compared by the text before its first '='; an entry without '=' is compared
  // whole. The added pairs are appended after the kept entries, in their given order.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(added.begin(), added.end(),
                                      [name](const auto& pair) { return pair.first == name; });
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : added) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers point into words, which must stay alive and unchanged until they are used; the
// trailing nullptr ends the array as exec expects.
std::vector<char*> CStrings(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the program in a process group of its own with its output on
// writeEnd. 0 or the error number.
int Spawn(const HookProgram& program, int writeEnd, pid_t* pid) {
  // A local copy, because data() on a const string would not give the char* that spawn takes.
  std::vector<std::string> argv = program.argv;
  std::vector<std::string> env = HookEnvironment(program.environment);
  std::vector<char*> args = CStrings(argv);
  std::vector<char*> envp = CStrings(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe was made with O_CLOEXEC. The dup2 copies onto 1 and 2 do not carry that flag, so the
  // child keeps only those, and its copies of both original ends close at exec.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd, 1);
  posix_spawn_file_actions_adddup2(&actions, writeEnd, 2);
  if (!program.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, program.dir.c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  // Group 0 makes the child the leader of a new group whose id is its pid, which kill(-pid) in
  // EndGroup relies on. The empty mask and the default dispositions keep a signal that is blocked
  // or ignored here from staying so in the hook, since ignored signals survive exec.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &noSignals);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Returns the error number itself rather than setting errno; the caller turns it into text with
  // strerror.
  const int rc = ::posix_spawnp(pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

class OutputCollector {
 public:
  OutputCollector(int fd, std::size_t limit, HookOutcome* outcome)
      : fd_(fd), limit_(limit), outcome_(outcome) {}

  bool open() const { return open_; }

  // Reads what the pipe holds now; open() turns false at its end.
  void Drain() {
    char chunk[4096];
    while (open_) {
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got > 0) {
        Keep(chunk, static_cast<std::size_t>(got));
      } else if (got == 0) {
        open_ = false;
      } else if (errno != EINTR) {
        // EAGAIN means the pipe is empty for now but still open; any other error ends reading for
        // good.
        if (errno != EAGAIN && errno != EWOULDBLOCK) open_ = false;
        return;
      }
    }
  }

  // Waits up to millis for output (or just waits once the pipe is closed).
  void Wait(int millis) {
    struct pollfd watched = {fd_, POLLIN, 0};
    // With nfds 0 once the pipe is closed, poll only sleeps for millis, so the callers' loops
    // still keep their pace.
    const int ready = ::poll(&watched, open_ ? 1 : 0, millis);
    if (ready > 0) Drain();
  }

 private:
  void Keep(const char* data, std::size_t size) {
    // The room left under the limit, never below zero. With limit 100 and 96 bytes kept, a
    // 4096-byte chunk keeps 4 and adds 4092 to outputLeftOut.
    const std::size_t room = limit_ - std::min(limit_, outcome_->output.size());
    const std::size_t taken = std::min(room, size);
    outcome_->output.append(data, taken);
    outcome_->outputLeftOut += size - taken;
  }

  int fd_;
  std::size_t limit_;
  HookOutcome* outcome_;
  bool open_ = true;
};

// Milliseconds until when, clamped to 0..kPollMillis: 350 ms left gives 100, and a past time gives
// 0.
int MillisUntil(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, kPollMillis));
}

// true when pid has ended (its status in *status).
bool Ended(pid_t pid, int* status) {
  pid_t waited;
  do {
    waited = ::waitpid(pid, status, WNOHANG);
  } while (waited < 0 && errno == EINTR);
  // ECHILD, when there is no such child to wait for, also counts as ended, so the loops do not go
  // on polling for it.
  return waited == pid || (waited < 0 && errno == ECHILD);
}

// Ends the group of pid: SIGTERM, and SIGKILL when it is still there after
// the grace.
void EndGroup(pid_t pid, int* status, OutputCollector* output) {
  ::kill(-pid, SIGTERM);
  const Clock::time_point graceEnd = Clock::now() + kGrace;
  while (Clock::now() < graceEnd) {
    // The leader has been reaped here; the SIGKILL then reaches whatever members of its group
    // remain.
    if (Ended(pid, status)) {
      ::kill(-pid, SIGKILL);  // children it left behind
      return;
    }
    output->Wait(MillisUntil(graceEnd));
  }
  ::kill(-pid, SIGKILL);
  // After SIGKILL, a blocking wait reaps the leader.
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

HookOutcome RunHookProgram(const HookProgram& program) {
  HookOutcome outcome;
  if (program.argv.empty() || program.argv[0].empty()) {
    outcome.error = "no program to start";
    return outcome;
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    outcome.error = std::string("cannot make a pipe for '") + program.argv[0] +
                    "': " + std::strerror(errno);
    return outcome;
  }
  Descriptor readEnd(ends[0]);
  Descriptor writeEnd(ends[1]);
  pid_t pid = 0;
  const int rc = Spawn(program, writeEnd.get(), &pid);
  // The parent's write end must be closed so that read sees end of file once the child and its
  // descendants have closed theirs.
  writeEnd.Close();
  if (rc != 0) {
    outcome.error = std::string("cannot start '") + program.argv[0] + "': " + std::strerror(rc);
    return outcome;
  }
  outcome.started = true;
  (void)::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
  OutputCollector output(readEnd.get(), program.outputLimit, &outcome);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(program.timeLimitSeconds);
  int status = 0;
  for (;;) {
    if (Ended(pid, &status)) break;
    if (Clock::now() >= deadline) {
      outcome.timedOut = true;
      EndGroup(pid, &status, &output);
      break;
    }
    output.Wait(MillisUntil(deadline));
  }
  // What it wrote before it ended; a child it left running may keep the
  // pipe open, so this takes only what is there.
  output.Drain();
  // A signal maps to 128 plus its number: SIGKILL (9) gives 137.
  if (WIFEXITED(status)) {
    outcome.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.exitCode = 128 + WTERMSIG(status);
  }
  return outcome;
}

std::optional<std::string> FindHookProgram(const std::string& name, const std::string& dir) {
  auto executable = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
  };
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    // A name with a '/' that is not absolute is taken relative to dir: "bin/x" with dir "/srv"
    // gives "/srv/bin/x".
    const std::string path = name.front() == '/' || dir.empty() ? name : dir + "/" + name;
    if (executable(path)) return path;
    return std::nullopt;
  }
  const char* searchPath = std::getenv("PATH");
  std::string_view dirs = searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // The <= lets a trailing ':' yield a last empty entry, and an empty entry means the current
  // directory, so "/bin:" tries "/bin/name" and then "./name".
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string_view::npos) end = dirs.size();
    std::string entry(dirs.substr(start, end - start));
    const std::string path = (entry.empty() ? std::string(".") : entry) + "/" + name;
    if (executable(path)) return path;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace zorvik
