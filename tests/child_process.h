// Child processes for tests that must watch a process end: death tests of
// the fatal exit, and runs killed half-way through a save.
#ifndef ZORVIK_TESTS_CHILD_PROCESS_H_
#define ZORVIK_TESTS_CHILD_PROCESS_H_

#include <functional>

namespace zorvik::test {

// Points standard output at standard error. A death test sees only standard
// error, while the program prints its fatal messages to standard output.
void StdoutToStderr();

// Runs body in a forked child, which ends with exit code 0 when body
// returns. The child's exit code, or 128 + the signal number that ended it.
int RunInChild(const std::function<void()>& body);

// Starts body in a forked child, lets it run for the given number of
// microseconds, then kills it (SIGKILL) and waits for it.
void RunInChildAndKill(const std::function<void()>& body, int microseconds);

// Forks a child that runs acquire and then waits, holding what acquire
// took (a lock, an open file) until KillAndWait. Returns the child's pid once
// acquire has returned true, or -1 when it returned false or the fork failed.
int StartHoldingChild(const std::function<bool()>& acquire);

// Sends SIGKILL to the child and waits for it to end.
void KillAndWait(int pid);

}  // namespace zorvik::test

#endif  // ZORVIK_TESTS_CHILD_PROCESS_H_
