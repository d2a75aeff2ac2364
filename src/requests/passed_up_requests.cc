/*
 * Handles areas the node does not carry but an uplink offers in its forward list. This covers the
 * %AVAIL listing, the check whether a +TAG can be passed up, recording such a request during the
 * scan, and carrying it out later. OfferingUplinks walks the UPLINK sections and reads the forward
 * list of each uplink whose group is granted; the other functions search those lists.
 * PassUpAreaRequest only decides and answers, leaving a PassedUpRequest in ctx.deferredPassUps.
 * CarryOutPassedUp then records the note first and writes the +TAG message to the uplink's robot,
 * the password going only to PostAreaMessage.
 */
#include "requests/passed_up_requests.h"

#include <memory>
#include <utility>

#include "admin/area_descriptions.h"
#include "core/address.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/text.h"
#include "messages/post_message.h"
#include "msgbase/msgbase.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace zorvik {

namespace {

constexpr std::string_view kUplinkPrefix = "UPLINK ";
constexpr std::string_view kAreaPrefix = "AREA ";
constexpr char kAvailHeader[] = "Command %avail :\r\r";
constexpr char kAvailContinued[] = "Command %avail : (continued from previous message)\r\r";
constexpr char kAvailUplink[] = "Areas offered by our uplink %s, not carried here yet :\r\r";
constexpr char kAvailLine[] = "%-20s %.50s\r";
constexpr char kAvailNone[] = "No uplink offers an area that is not carried here.\r";
constexpr char kAvailClosing[] =
    "\r Write +TAG (one tag a line, no masks) to have an area asked of the uplink for you.\r";
constexpr char kPassedUp[] =
    "\rArea %s is not here yet: it was asked of our uplink %s; you are linked when it arrives \r";
constexpr char kJoined[] =
    "\rArea %s is not here yet: it is asked of our uplink %s; you are linked when it arrives \r";
constexpr char kWaiting[] = "\rArea %s was asked of our uplink %s for you already \r";
constexpr char kNoRobot[] =
    "\rArea %s is offered by our uplink %s, but cannot be asked for from here: write to the "
    "sysop \r";
constexpr char kListUnreadable[] = "Cannot read the forward list %s of uplink %s: %s";
constexpr char kRobotUnusable[] =
    "Robot of uplink %s is missing or not \"<name> <password>\": area %s not asked for";
constexpr char kAsked[] = "Area %s asked of uplink %s for %s";

// What an uplink section says about the areas it offers.
struct OfferingUplink {
  std::string addressText;  // from the section name
  std::string group;        // its Autocreate
  std::optional<std::string> robot;
  std::optional<ForwardList> list;
};

// The uplinks with a ForwardList and an Autocreate that groups grants, in
// profile order, their lists read (an unreadable list is reported and the
// uplink passed over).
std::vector<OfferingUplink> OfferingUplinks(const std::string& groups) {
  std::vector<OfferingUplink> uplinks;
  for (bool ok = ProfileSelectFirstSection(kUplinkPrefix); ok;
       ok = ProfileSelectNextSection(kUplinkPrefix)) {
    std::optional<std::string> path = ProfileGetValue("ForwardList");
    std::optional<std::string> group = ProfileGetValue("Autocreate");
    // ForwardList and Autocreate are both required, and Autocreate must be a word of groups, e.g.
    // groups "FILES TOOLS" admits Autocreate TOOLS.
    if (!path || !group || !ContainsWord(groups, *group))
      continue;
    OfferingUplink uplink;
    // The address text is the section name after "UPLINK ", kept as written.
    uplink.addressText = ProfileCurrentSectionName()->substr(kUplinkPrefix.size());
    uplink.group = *group;
    uplink.robot = ProfileGetValue("Robot");
    std::string err;
    std::optional<std::string> text = ReadWholeFile(*path, &err);
    // An unreadable list is logged with its path and the read error, and the loop goes on with the
    // next UPLINK section.
    if (!text) {
      ReportError(FormatText(kListUnreadable, path->c_str(), uplink.addressText.c_str(),
                             err.c_str()));
      continue;
    }
    uplink.list.emplace(std::move(*text));
    uplinks.push_back(std::move(uplink));
  }
  return uplinks;
}

// The check selects the AREA section and so moves the profile's current section; every caller here
// runs it outside a section loop.
bool Configured(const std::string& tag) {
  return ProfileSelectSection(std::string(kAreaPrefix) + tag);
}

// What the tick run would refuse to autocreate is not asked for either.
bool Requestable(std::string_view tag) {
  if (tag.empty() || tag.size() > 80)
    return false;
  for (char c : tag) {
    if (static_cast<unsigned char>(c) <= ' ' || c == ':' || c == '/' || c == '\\' || c == '*' ||
        c == '?')
      return false;
  }
  return true;
}

// The first uplink in profile order whose list has tag wins, so when two uplinks offer the same
// area the earlier section is asked.
const OfferingUplink* FindOffer(const std::vector<OfferingUplink>& uplinks,
                                const std::string& tag) {
  for (const OfferingUplink& uplink : uplinks) {
    if (uplink.list->DescriptionOf(tag))
      return &uplink;
  }
  return nullptr;
}

// The shown form of the address for replies; text that does not parse is shown unchanged.
std::string ShortAddress(const std::string& addressText) {
  FidoAddress address;
  return ParseAddress(addressText, &address) ? FormatAddress(address) : addressText;
}

// The robot's name and password from "Robot <name> <password>".
bool SplitRobot(const std::optional<std::string>& robot, std::string* name,
                std::string* password) {
  if (!robot)
    return false;
  std::string_view rest = SkipWhiteSpace(*robot);
  // The name ends at the first blank, tab or LF, and the rest, trimmed, must be one word. E.g.
  // "AreaFix secret" gives name AreaFix and password secret, while "AreaFix" alone or "AreaFix my
  // secret" fail.
  const std::size_t blank = rest.find_first_of(" \t\n");
  if (blank == std::string_view::npos)
    return false;
  *name = std::string(rest.substr(0, blank));
  std::string_view secret = SkipWhiteSpace(rest.substr(blank));
  while (!secret.empty() && IsWhiteSpace(secret.back()))
    secret.remove_suffix(1);
  if (secret.empty() || secret.find_first_of(" \t\n") != std::string_view::npos)
    return false;
  *password = std::string(secret);
  return true;
}

// This node's address toward the uplink: the AKA of its zone, else the main
// address.
FidoAddress AddressToward(FidoAddress uplink) {
  // Only the zone is compared: the main address wins when its zone matches, then the first AKA of
  // that zone, and with none the main address is used anyway.
  if (MainSettings.mainAddress.zone == uplink.zone)
    return MainSettings.mainAddress;
  for (const FidoAddress& aka : MainSettings.akas) {
    if (aka.zone == uplink.zone)
      return aka;
  }
  return MainSettings.mainAddress;
}

// The body is "+TAG", a blank line and the tear line, e.g. "+NEWS\r\r" then the tear line and CR;
// AlreadyWritten compares stored bodies against exactly this text.
std::string RequestText(const std::string& tag) {
  return "+" + tag + "\r\r" + kTearLine + "\r";
}

// Whether a run that was cut off wrote the request already: a message after
// highest to the robot at the uplink with that text.
bool AlreadyWritten(AreaHandle& scanning, std::uint32_t highest, const std::string& robotName,
                    FidoAddress uplink, const std::string& text) {
  // Only messages numbered above highest are searched; messages that cannot be opened or whose
  // header cannot be read are skipped.
  for (std::uint32_t n = highest + 1; n <= scanning.HighestNumber(); ++n) {
    std::unique_ptr<MessageHandle> message = scanning.OpenMessage(MessageOpenMode::ReadWrite, n);
    MessageHeader header;
    if (message == nullptr || !message->Read(&header, 0, 0, nullptr, 0, nullptr))
      continue;
    // The destination must equal the uplink address, and the To name must match the robot name
    // ignoring case.
    if (!(header.destAddress == uplink) || !EqualsNoCase(HeaderText(header.toName), robotName))
      continue;
    std::optional<std::uint32_t> length = message->TextLength();
    std::string body;
    // The stored body is compared only up to its first NUL byte.
    if (length && message->Read(nullptr, 0, *length, &body, 0, nullptr) &&
        body.substr(0, body.find('\0')) == text)
      return true;
  }
  return false;
}

}  // namespace

bool OfferedByUplink(const std::string& tag, const std::string& groups) {
  // Tags that cannot be requested or are already configured are never offered, whatever the
  // forward lists hold.
  if (!Requestable(tag) || Configured(tag))
    return false;
  return FindOffer(OfferingUplinks(groups), tag) != nullptr;
}

long PassedUpCountFor(const std::string& requesterText) {
  std::string err;
  long count = 0;
  // When the notes cannot be read the count is zero and the error text is not used.
  if (std::optional<std::vector<PassedUpArea>> notes = ReadPassedUpAreas(&err)) {
    for (const PassedUpArea& note : *notes)
      count += note.downlink == requesterText ? 1 : 0;
  }
  return count;
}

std::optional<std::string> PassUpAreaRequest(RequestContext& ctx, const std::string& tag,
                                             const std::string& groups, bool* asked) {
  *asked = false;
  if (!Requestable(tag))
    return std::nullopt;
  const std::vector<OfferingUplink> uplinks = OfferingUplinks(groups);
  const OfferingUplink* offer = FindOffer(uplinks, tag);
  if (offer == nullptr)
    return std::nullopt;
  const std::string uplinkShown = ShortAddress(offer->addressText);
  std::string robotName;
  std::string password;
  // An offer without a usable Robot still answers with kNoRobot rather than nullopt, so the caller
  // does not report an unknown area; nothing is noted.
  if (!SplitRobot(offer->robot, &robotName, &password))
    return FormatText(kNoRobot, tag.c_str(), uplinkShown.c_str());

  bool uplinkAsked = false;
  std::string err;
  std::optional<std::vector<PassedUpArea>> notes = ReadPassedUpAreas(&err);
  if (!notes) {
    // Without the notes the request cannot be kept track of.
    ReportError(err);
    return std::nullopt;
  }
  std::vector<PassedUpArea> held = std::move(*notes);
  // Requests collected earlier in this request but not yet written as notes are counted as held
  // too, so a repeated +TAG in the same request is answered as waiting.
  if (ctx.deferredPassUps != nullptr) {
    for (const PassedUpRequest& earlier : *ctx.deferredPassUps)
      held.push_back(earlier.note);
  }
  // Tags compare ignoring case. The requester's own note ends the check with kWaiting, naming the
  // uplink of that note; another downlink's note only means the uplink was asked already.
  for (const PassedUpArea& note : held) {
    if (!EqualsNoCase(note.tag, tag))
      continue;
    if (note.downlink == ctx.requesterText)
      return FormatText(kWaiting, tag.c_str(), ShortAddress(note.uplink).c_str());
    uplinkAsked = true;
  }
  PassedUpRequest request;
  // The tag is stored in upper case, e.g. +news is noted as NEWS and later asked as +NEWS.
  request.note.tag = ToUpperAscii(tag);
  // The uplink is kept in full address form, and CarryOutPassedUp looks up "UPLINK " plus this
  // text.
  request.note.uplink = FormatAddressFull([&] {
    FidoAddress address;
    (void)ParseAddress(offer->addressText, &address);
    return address;
  }());
  request.note.downlink = ctx.requesterText;
  request.note.since = static_cast<std::int64_t>(Now());
  request.note.sysopName = ctx.replyTo;
  // Only the first request for an area asks the uplink; later ones only add a note for their
  // downlink.
  request.askUplink = !uplinkAsked;
  // Without deferredPassUps the reply and *asked are the same, but the request is not kept
  // anywhere.
  if (ctx.deferredPassUps != nullptr)
    ctx.deferredPassUps->push_back(std::move(request));
  *asked = true;
  return FormatText(uplinkAsked ? kJoined : kPassedUp, tag.c_str(), uplinkShown.c_str());
}

void ReplyAvailableAreas(RequestContext& ctx) {
  ReplyText reply(ctx, kAvailHeader, kAvailContinued);
  std::optional<std::string> groups;
  // A requester without a DOWNLINK section or without Groups gets only the kAvailNone line.
  if (ProfileSelectSection("DOWNLINK " + ctx.requesterText))
    groups = ProfileGetValue("Groups");
  bool any = false;
  if (groups) {
    for (const OfferingUplink& uplink : OfferingUplinks(*groups)) {
      // An uplink's heading is written just before its first listable tag, so uplinks with nothing
      // new are left out of the reply.
      bool header = false;
      for (const std::string& tag : uplink.list->Tags()) {
        if (!Requestable(tag) || Configured(tag))
          continue;
        if (!header) {
          reply.AddLine(FormatText(kAvailUplink, ShortAddress(uplink.addressText).c_str()));
          header = true;
        }
        std::string description = uplink.list->DescriptionOf(tag).value_or("");
        // A list written with CR LF leaves the CR in the description.
        while (!description.empty() && IsWhiteSpace(description.back()))
          description.pop_back();
        reply.AddLine(FormatText(kAvailLine, tag.c_str(), description.c_str()));
        any = true;
      }
      if (header)
        reply.AddLine("\r");
    }
  }
  if (!any)
    reply.AddLine(kAvailNone);
  // The +TAG hint closes the reply only when some area was listed.
  reply.Finish(any ? kAvailClosing : "");
}

bool CarryOutPassedUp(const PassedUpRequest& request, const std::string& folder,
                      AreaHandle& scanning, std::uint32_t highest, bool resumed,
                      std::string* why) {
  // The note is written before the message. If the note fails, nothing is asked; if the message
  // then fails, the note stays and false is returned.
  if (!RecordPassedUpArea(request.note, why))
    return false;
  // A request that joins an earlier one for the same area needs only the note.
  if (!request.askUplink)
    return true;
  FidoAddress uplink;
  std::string robotName;
  std::string password;
  std::optional<std::string> robot;
  // The Robot is read again from the profile as it is now, not as it was when the request was
  // taken.
  if (ParseAddress(request.note.uplink, &uplink) &&
      ProfileSelectSection(std::string(kUplinkPrefix) + request.note.uplink))
    robot = ProfileGetValue("Robot");
  if (!SplitRobot(robot, &robotName, &password)) {
    // The sysop changed the uplink since: the note stays, nothing is asked.
    ReportError(FormatText(kRobotUnusable, request.note.uplink.c_str(), request.note.tag.c_str()));
    return true;
  }
  const std::string text = RequestText(request.note.tag);
  // On a resumed run, an identical message already in the folder counts as done, so the uplink is
  // not asked twice.
  if (resumed && AlreadyWritten(scanning, highest, robotName, uplink, text))
    return true;
  // The message is sent from the sysop's name to the robot, with the password as subject, from
  // this node's address in the uplink's zone.
  if (!PostAreaMessage(MainSettings.sysopName, robotName, password, folder, text,
                       AddressToward(uplink), uplink, true)) {
    *why = "the request to uplink " + request.note.uplink + " could not be written";
    return false;
  }
  WriteLog(FormatText(kAsked, request.note.tag.c_str(), request.note.uplink.c_str(),
                      request.note.downlink.c_str()));
  return true;
}

}  // namespace zorvik
