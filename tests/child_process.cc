/*
 * Runs test code in forked children and reports how each child ended. Fork flushes stdio, runs the
 * body in the child and ends it with _exit. RunInChild waits for that child through WaitForChild,
 * and RunInChildAndKill kills it after a delay and then waits. StartHoldingChild instead waits on
 * a one-byte pipe to learn whether acquire succeeded, while the child stays in pause until
 * KillAndWait ends it.
 */
#include "child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zorvik::test {

namespace {

// Gives -1 for a failed fork (child -1) or a failed waitpid. A death by signal maps to 128 + the
// signal, so SIGKILL (9) gives 137.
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
  // Flushing first keeps output still buffered in the parent from being written twice, once by
  // each process.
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

int StartHoldingChild(const std::function<bool()>& acquire) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    const char ok = acquire() ? '1' : '0';
    // If the byte cannot be written, the child exits with 2 and the parent reads nothing, which
    // counts as not started.
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  // A failed fork, an early end of the pipe or a '0' all leave started false.
  const bool started = child > 0 && read(ready[0], &ok, 1) == 1 && ok == '1';
  close(ready[0]);
  if (started) return child;
  if (child > 0) KillAndWait(child);
  return -1;
}

void KillAndWait(int pid) {
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
}

}  // namespace zorvik::test
