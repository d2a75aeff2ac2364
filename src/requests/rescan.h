// Rescan requests: "%RESCAN TAG" or "%RESCAN TAG,DAYS" makes the node send
// the requester again every file of the area's FILES.BBS whose date lies
// within the last DAYS days (RESCANOLDEST at most and by default), each with
// a fresh TIC, as if it had just arrived for it. The requester must be in
// the area's Downlinks.
#ifndef ZORVIK_REQUESTS_RESCAN_H_
#define ZORVIK_REQUESTS_RESCAN_H_

#include <string>
#include <vector>

#include "requests/request_context.h"

namespace zorvik {

// One rescan request sends at most this many files; more found are reported
// in the reply and not sent.
inline constexpr std::size_t kMaxRescanFiles = 1024;

// Handles every slot of requestLines holding "%rescan" (any case) and
// empties it; posts one reply that reports per area what was found, then
// forwards the collected files to the requester. The profile's current
// section is the same afterwards.
// When ctx.deferredForwards is set, the files are left there instead.
void RescanAreas(RequestContext& ctx, std::vector<std::string>& requestLines);

// Logs "Rescan: %d file(s) sent to node '%s'" and sends files to requester;
// the profile's current section is the same afterwards. resumed: a run that
// was cut off may have queued some of them already; those are not queued
// again.
void SendRescannedFiles(const std::vector<RescanFile>& files, FidoAddress requester,
                        bool resumed);

}  // namespace zorvik

#endif  // ZORVIK_REQUESTS_RESCAN_H_
