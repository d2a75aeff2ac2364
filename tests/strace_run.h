// Runs of the built binary under strace, whose fault injection stops the run
// before its n-th system call of a chosen set, as a kill or a power failure
// would at that moment.
#ifndef ZORVIK_TESTS_STRACE_RUN_H_
#define ZORVIK_TESTS_STRACE_RUN_H_

#include <string>
#include <vector>

#include "test_util.h"

namespace zorvik::test {

// The system calls through which a run changes files. A kill before any
// other call leaves the files as a kill before the next of these does.
inline constexpr char kFileChangingCalls[] =
    "openat,open,creat,write,pwrite64,writev,rename,renameat,renameat2,unlink,unlinkat,"
    "link,linkat,mkdir,mkdirat,ftruncate,fsync,fdatasync,fchmod,fchown,utimensat";

// Whether strace can inject faults here; *why says why not.
bool StraceAvailable(std::string* why);

// Runs zorvik with args in workDir (ZORVIK_LOCK inside it, TZ=UTC) under
// strace -f with "inject=<calls>:signal=<signal>:when=<n>". Output is
// strace's and zorvik's standard output and error together.
RunResult RunZorvikStopped(const std::string& workDir, const std::vector<std::string>& args,
                           const std::string& calls, const std::string& signal, int n);

// One place to stop a run: before the n-th invocation of the call name.
struct StopPoint {
  std::string name;
  int n = 0;
};

// Where a run of zorvik with args in workDir changes files (the run
// happens; workDir is changed by it): every invocation of calls, except
// that an open is counted only when it creates or truncates (the others
// change nothing a kill could leave behind), and an fsync or fdatasync not
// at all (a kill before it leaves what a kill before the next change does).
// strace counts the invocations of each call on its own, so
// "inject=NAME:...:when=N" stops the run exactly there.
std::vector<StopPoint> StopPoints(const std::string& workDir, const std::vector<std::string>& args,
                                  const std::string& calls);

}  // namespace zorvik::test

#endif  // ZORVIK_TESTS_STRACE_RUN_H_
