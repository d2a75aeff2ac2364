// Places where a test may stop the program dead, to show that the next run
// finishes what this one began.
//
// The tick run calls KillPoint at the boundaries between the effects of one
// received file (its copy, its listing, each flow entry, each deletion).
// With ZORVIK_KILL_AT=N in the environment, the N-th call in the process
// ends it at once with SIGKILL, exactly as a kill from outside would; without
// the variable, and in any build without the test seams (test_seams.h), the
// calls do nothing but count.
#ifndef ZORVIK_PLATFORM_KILL_POINT_H_
#define ZORVIK_PLATFORM_KILL_POINT_H_

namespace zorvik {

void KillPoint();

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_KILL_POINT_H_
