// Numbers that the test suite gives the program through the environment:
// the pinned clock (ZORVIK_NOW), the kill points (ZORVIK_KILL_AT) and the
// lock wait (ZORVIK_TEST_LOCK_TRIES, ZORVIK_TEST_LOCK_RETRY_MS).
//
// They are read only in a build with ZORVIK_TEST_SEAMS defined, which CMake
// sets when the tests are built (ZORVIK_TESTS=ON). A release or package
// build answers nullopt for every name, so that no variable in a sysop's
// environment can stop a run or move its clock.
#ifndef ZORVIK_PLATFORM_TEST_SEAMS_H_
#define ZORVIK_PLATFORM_TEST_SEAMS_H_

#include <optional>

namespace zorvik {

// The value of the environment variable name when this is a test build and
// the value is a plain decimal number (no sign, no blanks) that fits;
// nullopt otherwise.
std::optional<long long> TestSeamNumber(const char* name);

// Whether this build honours the test seams at all.
bool TestSeamsBuiltIn();

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_TEST_SEAMS_H_
