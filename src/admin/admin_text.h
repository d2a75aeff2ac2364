// Small pieces the administration commands share: how a configuration value
// is shown on one console row, and how an area section's name gives its tag.
#ifndef ZORVIK_ADMIN_ADMIN_TEXT_H_
#define ZORVIK_ADMIN_ADMIN_TEXT_H_

#include <string>
#include <string_view>

namespace zorvik {

// Area sections are named "AREA <tag>"; sections that merely begin with
// "AREA" (no blank) are not areas.
inline constexpr std::string_view kAreaSectionPrefix = "AREA ";

// Writes the whole configuration to path with the safe rewrite (the file on
// disk is the old one or the new one, never half). When that fails, prints
// "Unable to write configuration file "<path>" !" and ends with exit code 1:
// a sysop must not take edits for saved that are not.
void SaveConfigurationOrEnd(const std::string& path);

// The value with every line feed turned into a blank: a value written over
// continuation lines is shown on one row.
std::string OneLine(std::string_view value);

// The tag of an area section: its name without "AREA ". Empty for a name
// too short to hold one.
std::string AreaTag(std::string_view sectionName);

}  // namespace zorvik

#endif  // ZORVIK_ADMIN_ADMIN_TEXT_H_
