// Text from the network made safe for the web listings: HTML escaping, the
// character set, URL segments and the names of the area pages.
//
// File names, descriptions and area tags come in TICs from other nodes and
// are bytes in whatever character set the sender used (most often CP437).
// The pages are UTF-8: text that is valid UTF-8 stays as it is, any other
// text is read as CP437. Control characters never reach a page.
#ifndef ZORVIK_LISTING_WEB_TEXT_H_
#define ZORVIK_LISTING_WEB_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/web_url.h"

namespace zorvik {

struct ListedArea;

// raw as UTF-8: unchanged when it is valid UTF-8, else every byte above 127
// taken as a CP437 character. Control characters other than "\n" (and
// DEL) become blanks; "\n" stays when keepLineEnds is set, else becomes a
// blank too.
std::string WebText(std::string_view raw, bool keepLineEnds = false);

// WebText(raw) with & < > " ' written as character references: safe as
// element text and inside a quoted attribute value.
std::string HtmlEscape(std::string_view raw, bool keepLineEnds = false);

// raw as one segment of a URL path: every byte but the letters, digits and
// - . _ ~ percent-encoded, and a segment of only dots (".", "..") encoded
// whole, so a name never climbs out of its folder.
std::string UrlSegment(std::string_view raw);

// base with the segments appended, each encoded by UrlSegment and joined
// with exactly one "/" (whether base ends with one or not).
std::string JoinUrl(std::string_view base, const std::vector<std::string_view>& segments);

// The name of an area's page: "area-" + the tag in lower case, with every
// character other than a letter, digit, "-" or "_" made "_", + ".html".
std::string AreaPageName(std::string_view tag);

// Gives every area its pageName from AreaPageName; when two tags give the
// same name (they differ only in case or in the replaced characters), the
// later areas get "-2", "-3" ... before ".html".
void AssignPageNames(std::vector<ListedArea>* areas);

// A size for people: bytes below 10 KiB as bytes ("9876"), else in KiB,
// MiB or GiB with one decimal below 100 ("12.5K", "340K", "2.0M").
std::string HumanSize(std::uint64_t bytes);

}  // namespace zorvik

#endif  // ZORVIK_LISTING_WEB_TEXT_H_
