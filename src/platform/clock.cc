/*
 * Gives the program its time through a replaceable hook backed by a real clock that a test seam
 * can pin, and converts between seconds and local calendar time with localtime_r and mktime.
 */
#include "platform/clock.h"

#include "platform/hooks.h"
#include "platform/test_seams.h"

namespace zorvik {

std::time_t RealNow() {
  if (auto pinned = TestSeamNumber("ZORVIK_NOW")) return static_cast<std::time_t>(*pinned);
  return std::time(nullptr);
}

std::time_t Now() { return Hooks().now(); }

std::tm LocalTime(std::time_t t) {
  std::tm result{};
  localtime_r(&t, &result);
  return result;
}

long UtcOffsetSeconds(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

std::optional<std::time_t> MakeLocalTime(std::tm localTime) {
  localTime.tm_isdst = -1;
  std::time_t t = std::mktime(&localTime);
  // mktime signals failure with -1, so a local time falling exactly one second before 1970 also
  // comes back as nullopt.
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

}  // namespace zorvik
