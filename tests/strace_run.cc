/*
 * Runs programs under strace in a forked child, with standard output and error captured in a file
 * inside the work directory. It serves three jobs: checking that strace can inject faults, listing
 * where a zorvik run changes files, and rerunning zorvik so that it is signalled at one chosen
 * call. StopPoints traces a full run into a file and counts each call name on its own. Each pair
 * it returns can be passed to RunZorvikStopped as calls and n. RunProgram is their shared runner:
 * the child keeps the parent's environment and adds only the lock path, TZ and ASAN_OPTIONS.
 */
#include "strace_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

namespace zorvik::test {

namespace {

// argv is taken by value because execvp needs non-const char pointers into strings that stay alive
// until the exec.
RunResult RunProgram(const std::string& workDir, std::vector<std::string> argv) {
  RunResult result;
  const std::string outPath = workDir + "/.zorvik-output";
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // This is built before the fork because putenv keeps the pointer itself, not a copy, so the
  // string must live until exec replaces the child.
  const std::string lock = "ZORVIK_LOCK=" + workDir + "/.zorvik.lock";
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    // Exit code 126 marks a failure to set up the child, and 127 a failed exec, so neither is
    // mistaken for an exit code of the traced program.
    if (chdir(workDir.c_str()) != 0) _exit(126);
    const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, 0);
    putenv(const_cast<char*>(lock.c_str()));
    setenv("TZ", "UTC", 1);
    // ASan's own start-up stays out of the counted calls' way.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    // execvp searches PATH, so a bare "strace" is enough; reaching the next line means the exec
    // failed.
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  // Retries until the child is reaped, so a wait interrupted by a signal does not lose the status.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A death by signal is reported as 128 plus the signal number, e.g. SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.output = ReadFile(outPath);
  return result;
}

}  // namespace

// strace exits non-zero when it cannot set up the injection or run the traced child, and its own
// error text is then in run.output.
bool StraceAvailable(std::string* why) {
  TempDir dir;
  const RunResult run = RunProgram(
      dir.path(), {"strace", "-f", "-o", "/dev/null", "-e", "inject=getpid:error=EPERM", "true"});
  if (run.exitCode != 0) {
    *why = "strace cannot inject faults here (scripts/install-deps installs it): " + run.output;
    return false;
  }
  return true;
}

RunResult RunZorvikStopped(const std::string& workDir, const std::vector<std::string>& args,
                           const std::string& calls, const std::string& signal, int n) {
  // Example: calls "rename", signal "KILL", n 3 gives "inject=rename:signal=KILL:when=3". The
  // trace itself goes to /dev/null, so the captured output holds only what the processes print.
  std::vector<std::string> argv = {"strace", "-f", "-o", "/dev/null", "-e",
                                   "inject=" + calls + ":signal=" + signal + ":when=" +
                                       std::to_string(n),
                                   ZorvikBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(workDir, argv);
}

std::vector<StopPoint> StopPoints(const std::string& workDir, const std::vector<std::string>& args,
                                  const std::string& calls) {
  const std::string trace = workDir + "/.strace-count";
  // "trace=" limits the trace to the given calls, and -qq keeps strace's attach and exit notices
  // out of the text parsed below.
  std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", trace, "-e", "trace=" + calls,
                                   ZorvikBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  (void)RunProgram(workDir, argv);
  const std::string text = ReadFile(trace);
  (void)unlink(trace.c_str());
  std::map<std::string, int> counts;
  std::vector<StopPoint> points;
  // Lines look like "1234  openat(AT_FDCWD, "x", O_RDONLY) = 3"; a call
  // that another process interrupted ends in "<unfinished ...>" and goes on
  // in a line "<... openat resumed>", which is not counted again.
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // Under -f each line starts with a pid and blanks; the first other character is the start of
    // the call name.
    const std::size_t name = line.find_first_not_of("0123456789 ");
    if (name == std::string::npos || line.compare(name, 4, "<...") == 0) continue;
    const std::size_t paren = line.find('(', name);
    if (paren == std::string::npos) continue;
    const std::string call = line.substr(name, paren - name);
    // Counted before the filters below, so that n matches strace's own count of every invocation.
    // Example: with three openat calls where only the second has O_CREAT, the single point is
    // {"openat", 2}.
    const int n = ++counts[call];
    // creat always creates, so it is kept whatever its flags are; open and openat are kept only
    // when the line shows O_CREAT or O_TRUNC.
    const bool opens = call == "open" || call == "openat" || call == "creat";
    if (opens && call != "creat" && line.find("O_CREAT") == std::string::npos &&
        line.find("O_TRUNC") == std::string::npos)
      continue;
    if (call == "fsync" || call == "fdatasync") continue;
    points.push_back({call, n});
  }
  return points;
}

}  // namespace zorvik::test
