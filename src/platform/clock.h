// The clock of the program. Everything that asks for "now" asks here, so that
// tests and scenario runs can pin the time.
//
// In a test build (test_seams.h), when the environment variable ZORVIK_NOW
// holds a decimal number of seconds since 1970, the real clock answers that
// number (scenario tests run the binary with a fixed time this way);
// otherwise it answers time(nullptr).
#ifndef ZORVIK_PLATFORM_CLOCK_H_
#define ZORVIK_PLATFORM_CLOCK_H_

#include <ctime>
#include <optional>

namespace zorvik {

// Hooks().now(): the pinned or real time in seconds since 1970.
std::time_t Now();

// The real clock behind the hook.
std::time_t RealNow();

// The calendar time of t in the local time zone (localtime_r).
std::tm LocalTime(std::time_t t);

// How far the local time zone is ahead of UTC at t, in seconds (negative
// west of Greenwich; summer time included).
long UtcOffsetSeconds(std::time_t t);

// mktime of a local calendar time (tm_isdst = -1, the zone decides), or
// nullopt when it cannot be represented.
std::optional<std::time_t> MakeLocalTime(std::tm localTime);

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_CLOCK_H_
