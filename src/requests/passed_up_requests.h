// Areas this node does not carry yet but its uplinks offer.
//
// An uplink section may name the uplink's forward list (ForwardList, a text
// file read as `desc` reads it: a tag and its description per line) and the
// uplink's robot (Robot: its name and the password this node uses there).
// %AVAIL lists, per uplink whose Autocreate group the downlink is granted,
// the offered areas that are not configured here. A +TAG for such an area is
// passed up: the node writes "+TAG" to the uplink's robot (the password in
// the subject, as robots expect it), notes the downlink as waiting for the
// area (tick/passed_up_areas.h) and answers it; the first TIC of the area
// autocreates it, links the downlink and tells it so. A second downlink
// asking for the same area is noted without a second request to the uplink.
//
// The robot's password is a secret: it goes only into the subject of the
// request to the uplink, never into a reply, the log or the console.
#ifndef ZORVIK_REQUESTS_PASSED_UP_REQUESTS_H_
#define ZORVIK_REQUESTS_PASSED_UP_REQUESTS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "requests/request_context.h"
#include "tick/passed_up_areas.h"

namespace zorvik {

class AreaHandle;

// One area a request asks of an uplink.
struct PassedUpRequest {
  PassedUpArea note;
  bool askUplink = false;  // no earlier request for the area went to the uplink
  bool operator==(const PassedUpRequest&) const = default;
};

// Whether an uplink whose Autocreate group is one of groups offers tag in
// its forward list (and the tag is not configured here).
bool OfferedByUplink(const std::string& tag, const std::string& groups);

// The areas the requester waits for (noted, or passed up earlier in this
// request).
long PassedUpCountFor(const std::string& requesterText);

// For a +TAG of an area not configured here: when an uplink whose Autocreate
// group the requester is granted offers it, returns the reply line and,
// when the request is new, leaves it in ctx.deferredPassUps and sets
// *asked. nullopt when no uplink offers the area (the caller answers
// "Unknown Area").
std::optional<std::string> PassUpAreaRequest(RequestContext& ctx, const std::string& tag,
                                             const std::string& groups, bool* asked);

// Posts the %AVAIL reply.
void ReplyAvailableAreas(RequestContext& ctx);

// Carries out one passed-up request of a journal: notes the downlink as
// waiting and, with askUplink, writes the request to the uplink's robot into
// folder (signed with the sysop's name, from the AKA of the uplink's zone).
// resumed: a run that was cut off may have written it already; the messages
// of folder after highest are looked through first. false with *why set when
// the note or the message cannot be written.
[[nodiscard]] bool CarryOutPassedUp(const PassedUpRequest& request, const std::string& folder,
                                    AreaHandle& scanning, std::uint32_t highest, bool resumed,
                                    std::string* why);

}  // namespace zorvik

#endif  // ZORVIK_REQUESTS_PASSED_UP_REQUESTS_H_
