// Requests by which a downlink changes its own DOWNLINK section: %TIC sets
// how files are sent to it (full TICs "Normal", short TICs "Short" = the flag
// TinySeen, no TICs "None" = the flag FileOnly) or reports the mode, %PWD
// changes or reports its password. Each posts one reply.
#ifndef ZORVIK_REQUESTS_LINK_MODE_H_
#define ZORVIK_REQUESTS_LINK_MODE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "requests/request_context.h"

namespace zorvik {

// Handles every slot of requestLines holding "%tic" (any case, anywhere in
// the line) and empties it; posts the reply. Nothing is posted when the
// requester has no DOWNLINK section.
void ChangeTicMode(RequestContext& ctx, std::vector<std::string>& requestLines);

// The longest password a %PWD request may set: the length the Pw field of a
// TIC customarily holds.
inline constexpr std::size_t kMaxPasswordLength = 8;

// Handles every slot holding "%pwd"; posts the reply. A new password is
// stored as the request gives it (upper case), with the comment line
// "; password remotely changed by downlink !" above it. It must be one word
// of at most kMaxPasswordLength printable ASCII characters (trailing blanks
// are dropped); anything else is refused with a reply and changes nothing.
// Nothing is posted when the requester has no DOWNLINK section.
void ChangePassword(RequestContext& ctx, std::vector<std::string>& requestLines);

// list with the first occurrence of word (any case, anywhere) removed,
// together with the blank right in front of it; a blank left at the start
// goes too.
std::string RemoveFlagWord(std::string_view list, std::string_view word);

}  // namespace zorvik

#endif  // ZORVIK_REQUESTS_LINK_MODE_H_
