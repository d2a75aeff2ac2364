/*
 * Matches area tags against masks of '*' and '?', comparing ASCII letters regardless of case. It
 * also walks the profile's AREA sections to collect the tags that match and whose Group is
 * granted. The walk moves the profile's current section.
 */
#include "requests/area_masks.h"

#include <optional>

#include "core/address.h"
#include "core/profile.h"
#include "core/text.h"

namespace zorvik {

namespace {

constexpr std::string_view kAreaPrefix = "AREA ";

// Only ASCII letters are folded; every other byte must match exactly.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool IsAreaMask(std::string_view tag) {
  return tag.find_first_of("*?") != std::string_view::npos;
}

bool AreaMaskMatches(std::string_view mask, std::string_view tag) {
  // Greedy matching that goes back to the last "*": linear in practice and
  // never recursive, whatever a request sends.
  std::size_t m = 0;
  std::size_t t = 0;
  // npos means no star has been seen yet, so a mismatch fails at once. starTag is where the latest
  // star's run currently ends.
  std::size_t starMask = std::string_view::npos;
  std::size_t starTag = 0;
  while (t < tag.size()) {
    if (m < mask.size() && (mask[m] == '?' || Upper(mask[m]) == Upper(tag[t]))) {
      ++m;
      ++t;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starTag = t;
    } else if (starMask != std::string_view::npos) {
      // On a mismatch after a star, that star takes one more tag character and matching resumes
      // right after it. For "*.NEW" on "DOS.NEW" the star takes D, O and S before ".NEW" matches.
      m = starMask + 1;
      t = ++starTag;
    } else {
      return false;
    }
  }
  // Trailing stars match an empty rest, so "*" matches "" and "OS2.*" matches "OS2.".
  while (m < mask.size() && mask[m] == '*')
    ++m;
  return m == mask.size();
}

std::vector<std::string> AreasMatchingMask(std::string_view mask, std::string_view groups) {
  std::vector<std::string> tags;
  for (bool ok = ProfileSelectFirstSection(kAreaPrefix); ok;
       ok = ProfileSelectNextSection(kAreaPrefix)) {
    // The tag is the section name without its "AREA " prefix.
    const std::string tag = ProfileCurrentSectionName()->substr(kAreaPrefix.size());
    if (!AreaMaskMatches(mask, tag))
      continue;
    std::optional<std::string> group = ProfileGetValue("GROUP");
    if (group && ContainsWord(groups, *group))
      tags.push_back(tag);
  }
  return tags;
}

}  // namespace zorvik
