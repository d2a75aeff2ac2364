// ALLFILES.TXT and NEWFILES.TXT: the node's files as text lists in the
// layout BBS users know, one block per area with a header, then a line per
// file: the name in a column of 12, the size, the date (MM-DD-YY) and the
// description, wrapped at 79 columns with its continuation lines indented
// under the description. A longer name stands on a line of its own, the
// rest follows on the next line. Lines end with CR LF.
//
// Bytes above 127 pass through unchanged (BBS users read these lists with
// the sender's character set); control characters become blanks, so a
// description cannot move a terminal's cursor or end a line.
#ifndef ZORVIK_LISTING_FILE_LISTS_H_
#define ZORVIK_LISTING_FILE_LISTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "listing/web_model.h"

namespace zorvik {

inline constexpr std::string_view kAllFilesName = "ALLFILES.TXT";
inline constexpr std::string_view kNewFilesName = "NEWFILES.TXT";

// Every area with all its files, then the totals.
std::string RenderAllFilesText(const ListingNode& node, const std::vector<ListedArea>& areas);

// The areas that have new files (IsNewFile), with only those, then the
// totals.
std::string RenderNewFilesText(const ListingNode& node, const std::vector<ListedArea>& areas);

}  // namespace zorvik

#endif  // ZORVIK_LISTING_FILE_LISTS_H_
