#include "child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zorvik::test {

namespace {

int WaitForChild(pid_t child) {
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child)
    return -1;
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return -1;
}

// The child leaves with _exit: the parent's stdio buffers and the test
// framework's exit handlers belong to the parent.
pid_t Fork(const std::function<void()>& body) {
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  return child;
}

}  // namespace

void StdoutToStderr() {
  std::fflush(stdout);
  (void)::dup2(2, 1);
}

int RunInChild(const std::function<void()>& body) {
  return WaitForChild(Fork(body));
}

void RunInChildAndKill(const std::function<void()>& body, int microseconds) {
  pid_t child = Fork(body);
  if (child < 0)
    return;
  ::usleep(static_cast<useconds_t>(microseconds));
  ::kill(child, SIGKILL);
  (void)WaitForChild(child);
}

}  // namespace zorvik::test
