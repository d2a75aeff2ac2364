// %PAUSE and %RESUME: a downlink that goes away for a while stops the files
// without giving up its links, and starts them again. The word Paused in the
// Flags of its DOWNLINK section holds them (distribution/paused_downlinks.h);
// %RESCAN fetches what arrived meanwhile once it has resumed.
#ifndef ZORVIK_REQUESTS_PAUSE_REQUESTS_H_
#define ZORVIK_REQUESTS_PAUSE_REQUESTS_H_

#include "requests/request_context.h"

namespace zorvik {

// Sets (pause) or removes Paused in the requester's Flags and posts one
// reply that says what is in force now.
void ChangePause(RequestContext& ctx, bool pause);

// Whether the requester is paused now.
bool RequesterPaused(const RequestContext& ctx);

// The reply to %RESCAN and %RESEND of a paused requester: nothing is sent.
void ReplyPausedNoSend(RequestContext& ctx);

}  // namespace zorvik

#endif  // ZORVIK_REQUESTS_PAUSE_REQUESTS_H_
