// %RESEND NAME [AREA]: a downlink that lost one file asks for that file
// again instead of a rescan of days. The file must be listed in the FILES.BBS
// of an area the downlink is linked to (the named area, or else the first of
// its areas in profile order that lists it) and lie in the area's directory;
// it goes out with a fresh TIC, as a rescan sends it.
#ifndef ZORVIK_REQUESTS_RESEND_REQUESTS_H_
#define ZORVIK_REQUESTS_RESEND_REQUESTS_H_

#include <string>
#include <vector>

#include "requests/request_context.h"

namespace zorvik {

// Handles every slot of requestLines holding "%resend" (any case) and
// empties it; posts one reply with a line per slot, then sends the files
// found (or leaves them in ctx.deferredForwards when it is set).
void ResendFiles(RequestContext& ctx, std::vector<std::string>& requestLines);

}  // namespace zorvik

#endif  // ZORVIK_REQUESTS_RESEND_REQUESTS_H_
