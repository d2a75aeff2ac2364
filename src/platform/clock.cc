#include "platform/clock.h"

#include <cerrno>
#include <cstdlib>

#include "platform/hooks.h"

namespace zorvik {

namespace {

// ZORVIK_NOW pins the clock for scenario runs; anything but a plain decimal
// number is ignored, so a stray value cannot move time by accident.
std::optional<std::time_t> PinnedTime() {
  const char* value = std::getenv("ZORVIK_NOW");
  if (value == nullptr || *value == '\0') return std::nullopt;
  for (const char* p = value; *p; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  long long seconds = std::strtoll(value, &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return static_cast<std::time_t>(seconds);
}

}  // namespace

std::time_t RealNow() {
  if (auto pinned = PinnedTime()) return *pinned;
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
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

}  // namespace zorvik
