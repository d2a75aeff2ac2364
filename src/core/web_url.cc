#include "core/web_url.h"

namespace zorvik {

bool UsableBaseUrl(std::string_view url) {
  for (char c : url) {
    const auto code = static_cast<unsigned char>(c);
    if (code <= 0x20 || code == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\')
      return false;
  }
  for (std::string_view scheme : {"http://", "https://"}) {
    if (url.size() > scheme.size() && url.substr(0, scheme.size()) == scheme)
      return url[scheme.size()] != '/';
  }
  // A path on the same server; "//host" would name another server.
  return !url.empty() && url[0] == '/' && (url.size() == 1 || url[1] != '/');
}

}  // namespace zorvik
