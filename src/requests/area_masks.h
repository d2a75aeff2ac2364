// Area masks: a downlink (by netmail) or the sysop (on the console) names
// several areas at once with "*" (any run of characters, none included) and
// "?" (any one character), as in "+OS2.*" or "-*.NEW". Letter case does not
// count. A mask reaches only the areas of the groups the downlink is granted
// in its Groups, so it never links more than the downlink could link one by
// one.
#ifndef ZORVIK_REQUESTS_AREA_MASKS_H_
#define ZORVIK_REQUESTS_AREA_MASKS_H_

#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// Whether tag holds "*" or "?".
bool IsAreaMask(std::string_view tag);

// Whether tag matches mask, without regard to letter case.
bool AreaMaskMatches(std::string_view mask, std::string_view tag);

// The tags of the configured areas, in profile order, that match mask and
// whose Group is one of the words of groups (an area without Group never
// matches). The profile's current section is not kept.
std::vector<std::string> AreasMatchingMask(std::string_view mask, std::string_view groups);

}  // namespace zorvik

#endif  // ZORVIK_REQUESTS_AREA_MASKS_H_
