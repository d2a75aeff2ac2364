#include "platform/kill_point.h"

#include <signal.h>

#include <cstdlib>

namespace zorvik {

void KillPoint() {
  static const long killAt = [] {
    const char* text = std::getenv("ZORVIK_KILL_AT");
    return text ? std::strtol(text, nullptr, 10) : 0L;
  }();
  static long passed = 0;
  if (killAt > 0 && ++passed == killAt)
    ::raise(SIGKILL);
}

}  // namespace zorvik
