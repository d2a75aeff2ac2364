// Area link and unlink requests: a downlink links itself to file areas by
// writing their tags into a request ("TAG" or "+TAG"), unlinks with "-TAG",
// and leaves every area with %-ALL. The Downlinks lists of the area sections
// are edited in the Profile; each request line gets one result line in the
// reply text that the request scanner posts.
#ifndef ZORVIK_REQUESTS_AREA_REQUESTS_H_
#define ZORVIK_REQUESTS_AREA_REQUESTS_H_

#include <string>
#include <vector>

#include "requests/request_context.h"

namespace zorvik {

class ReplyText;

// Deals with the area lines of requestLines (upper case, leading blanks
// removed; an empty string is an empty slot): links, unlinks, "Illegal
// command" for %-commands other than %RESCAN/%TIC/%PWD, which are left in
// their slots. Result lines go to reply. Nothing is done when the
// requester's DOWNLINK section is missing or has no Groups. Every slot dealt
// with is emptied.
void ProcessAreaLines(RequestContext& ctx, ReplyText& reply, std::vector<std::string>& requestLines);

// Removes the requester from the Downlinks list of every area and lists the
// areas it left in reply.
void UnlinkFromAll(RequestContext& ctx, ReplyText& reply);

}  // namespace zorvik

#endif  // ZORVIK_REQUESTS_AREA_REQUESTS_H_
