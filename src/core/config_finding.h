// One finding about ZORVIK.CFG: what the configuration check prints and what
// a run refuses to start on (an error) or warns about (a warning).
//
// Every finding names where it stands (file, line, section, key, value) and
// its text says what is wrong and what the program does about it. The
// configuration check prints them all; the commands stop on the first error
// with the same text (FormatFindingForRun) and report the warnings that
// concern them once per run.
#ifndef ZORVIK_CORE_CONFIG_FINDING_H_
#define ZORVIK_CORE_CONFIG_FINDING_H_

#include <cstddef>
#include <optional>
#include <string>

namespace zorvik {

enum class FindingSeverity { Error, Warning };

struct ConfigFinding {
  FindingSeverity severity = FindingSeverity::Warning;
  std::string file;                  // the configuration's path
  std::size_t line = 0;              // 1-based; 0 when no line can be named
  std::string section;               // without brackets; empty for the file itself
  std::string key;                   // empty when the finding is about a section or line
  std::optional<std::string> value;  // as written; none when the key is missing
  std::string text;                  // what is wrong, and what the program does
  // A run (not only the check) says it once: the run would otherwise skip
  // a node, an area or a file without a word.
  bool reportedByRun = false;
};

// "text (KEY 'value', ZORVIK.CFG line 3)": the text followed by where it
// stands, as a refusing run prints it after "Error: ".
std::string FormatFindingForRun(const ConfigFinding& finding);

// "ZORVIK.CFG line 3: error: [MAIN] text (KEY 'value')": one line of the
// configuration check.
std::string FormatFindingForCheck(const ConfigFinding& finding);

}  // namespace zorvik

#endif  // ZORVIK_CORE_CONFIG_FINDING_H_
