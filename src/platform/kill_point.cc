/*
 * Counts the calls and, at the call ZORVIK_KILL_AT numbers, ends the process by SIGKILL.
 */
#include "platform/kill_point.h"

#include <signal.h>

#include "platform/test_seams.h"

namespace zorvik {

void KillPoint() {
  static const long long killAt = TestSeamNumber("ZORVIK_KILL_AT").value_or(0);
  static long long passed = 0;
  if (killAt > 0 && ++passed == killAt)
    ::raise(SIGKILL);
}

}  // namespace zorvik
