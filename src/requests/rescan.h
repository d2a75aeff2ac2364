// Rescan requests: "%RESCAN TAG" or "%RESCAN TAG,DAYS" makes the node send
// the requester again every file of the area's FILES.BBS whose date lies
// within the last DAYS days (RESCANOLDEST at most and by default), each with
// a fresh TIC, as if it had just arrived for it. The requester must be in
// the area's Downlinks.
#ifndef ZORVIK_REQUESTS_RESCAN_H_
#define ZORVIK_REQUESTS_RESCAN_H_

#include <string>
#include <string_view>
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

// What one request line of a sending command (%RESCAN, %RESEND) chooses:
// rest is the text after the command; the files go to *files, and what was
// found is said in reply.
using SendingLineHandler = void (*)(RequestContext& ctx, const std::string& line,
                                    std::string_view rest, ReplyText& reply,
                                    std::vector<RescanFile>* files);

// Hands every slot of requestLines holding command (any case) to handle and
// empties it; posts one reply under header (continued: the header of its
// further parts), then sends the files chosen, or leaves them in
// ctx.deferredForwards when that is set.
void SendFilesOfCommandLines(RequestContext& ctx, std::vector<std::string>& requestLines,
                             std::string_view command, const std::string& header,
                             const std::string& continued, SendingLineHandler handle);

// Logs "Rescan: %d file(s) sent to node '%s'" and sends files to requester;
// the profile's current section is the same afterwards. resumed: a run that
// was cut off may have queued some of them already; those are not queued
// again.
void SendRescannedFiles(const std::vector<RescanFile>& files, FidoAddress requester,
                        bool resumed);

}  // namespace zorvik

#endif  // ZORVIK_REQUESTS_RESCAN_H_
