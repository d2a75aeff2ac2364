// The rule for a base URL of download links (the [MAIN] key ListingURL),
// shared by the listings that make the links and the configuration check
// that warns about a value they cannot use.
#ifndef ZORVIK_CORE_WEB_URL_H_
#define ZORVIK_CORE_WEB_URL_H_

#include <string_view>

namespace zorvik {

// Whether url can be the base of download links: it begins with "http://"
// or "https://" followed by a host, or with a single "/" (a path on the
// same server), and holds no blank, quote, backslash, angle bracket or
// control character. Anything else ("javascript:", "//host", a bare word)
// gives no links.
bool UsableBaseUrl(std::string_view url);

}  // namespace zorvik

#endif  // ZORVIK_CORE_WEB_URL_H_
