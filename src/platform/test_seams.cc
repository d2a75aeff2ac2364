/*
 * Reads test seam numbers from the environment, and only in test builds. Any other build reports
 * no seam for every name and never looks at the environment.
 */
#include "platform/test_seams.h"

#include <cerrno>
#include <cstdlib>

namespace zorvik {

#ifdef ZORVIK_TEST_SEAMS

std::optional<long long> TestSeamNumber(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0')
    return std::nullopt;
  // Anything but digits is ignored, so a stray value cannot act by accident.
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9')
      return std::nullopt;
  }
  // strtoll reports overflow only through errno, so errno is cleared first; a digit string too
  // long for long long gives nullopt rather than a clamped value.
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(value, &end, 10);
  if (errno != 0 || *end != '\0')
    return std::nullopt;
  return number;
}

bool TestSeamsBuiltIn() {
  return true;
}

#else

std::optional<long long> TestSeamNumber(const char*) {
  return std::nullopt;
}

bool TestSeamsBuiltIn() {
  return false;
}

#endif

}  // namespace zorvik
