// `zorvik check [--strict]`: the configuration check.
//
// It loads ZORVIK.CFG into the Profile and prints every finding of the
// validation every command runs as well (core/config_check.h), one line each
// in the order of the file, then a summary line. Errors (what makes every
// command refuse to start) give exit code 1; warnings alone give 0, or 1
// with --strict. Nothing is written, not even the log.
#ifndef ZORVIK_APP_CHECK_COMMAND_H_
#define ZORVIK_APP_CHECK_COMMAND_H_

#include <string>
#include <vector>

namespace zorvik {

// Set from the command line: warnings count as errors for the exit code.
extern bool CheckStrict;

// The check's lines for the loaded Profile, one per finding, in file order.
std::vector<std::string> FindConfigurationProblems();

}  // namespace zorvik

#endif  // ZORVIK_APP_CHECK_COMMAND_H_
