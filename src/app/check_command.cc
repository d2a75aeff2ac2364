// `zorvik check`: reads ZORVIK.CFG and prints what the shared validation
// finds, changing nothing (not even the log). The configuration is read
// straight into the Profile, never through LoadSettings, which would write a
// cleaned-up file back and stop at the first fault.
#include "app/check_command.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/commands.h"
#include "core/config_check.h"
#include "core/profile.h"
#include "core/run_state.h"

namespace zorvik {

bool CheckStrict = false;

std::vector<std::string> FindConfigurationProblems() {
  std::vector<ConfigFinding> findings = ValidateConfiguration();
  std::stable_sort(findings.begin(), findings.end(),
                   [](const ConfigFinding& a, const ConfigFinding& b) { return a.line < b.line; });
  std::vector<std::string> lines;
  for (const ConfigFinding& finding : findings) {
    std::string line = FormatFindingForCheck(finding);
    if (std::find(lines.begin(), lines.end(), line) == lines.end())
      lines.push_back(std::move(line));
  }
  return lines;
}

int CheckCommand() {
  std::string err;
  if (!ProfileLoad(ConfigPath, &err)) {
    std::fprintf(stderr, "Error: cannot read the configuration (%s)\n", err.c_str());
    return 1;
  }
  std::vector<std::string> problems = FindConfigurationProblems();
  std::size_t errors = 0;
  for (const std::string& problem : problems) {
    std::printf("%s\n", problem.c_str());
    if (problem.find(": error: ") != std::string::npos)
      ++errors;
  }
  if (problems.empty()) {
    std::printf("%s: no problems found\n", ConfigPath.c_str());
    return 0;
  }
  const std::size_t warnings = problems.size() - errors;
  std::printf("%s: %zu problem%s found (%zu error%s, %zu warning%s)\n", ConfigPath.c_str(),
              problems.size(), problems.size() == 1 ? "" : "s", errors, errors == 1 ? "" : "s",
              warnings, warnings == 1 ? "" : "s");
  return errors > 0 || CheckStrict ? 1 : 0;
}

}  // namespace zorvik
