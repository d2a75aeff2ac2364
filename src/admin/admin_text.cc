/*
 * Helpers shared by the administration commands: save the configuration or end the run, flatten a
 * value onto one row, cut the tag from an area section's name.
 */
#include "admin/admin_text.h"

#include <cstdio>
#include <cstdlib>

#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"

namespace zorvik {

void SaveConfigurationOrEnd(const std::string& path) {
  if (!ProfileSave(path))
    FailCommand(FormatText("Unable to write configuration file \"%s\" !\n", path.c_str()));
}

std::string OneLine(std::string_view value) {
  std::string line(value);
  for (char& c : line) {
    if (c == '\n')
      c = ' ';
  }
  return line;
}

std::string AreaTag(std::string_view sectionName) {
  // Keeps substr from throwing on shorter names.
  if (sectionName.size() <= kAreaSectionPrefix.size())
    return std::string();
  return std::string(sectionName.substr(kAreaSectionPrefix.size()));
}

}  // namespace zorvik
