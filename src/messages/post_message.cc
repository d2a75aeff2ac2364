/*
 * Builds FidoNet messages (header, MSGID and PID, then INTL/FMPT/TOPT, REPLY and CHRS lines) and
 * writes them into *.msg folders or Squish bases. PostMessage writes one at a time; a Squish base
 * already held open takes many in one append. PostThroughOpenArea keeps a stack of open areas in a
 * file-wide pointer: each instance links to the one alive before it, and posting looks there
 * before opening the area itself. AreaHighestNumber and AreaHoldsSerial let a caller note an
 * area's state before a write and later tell whether a message with a given serial reached it.
 * Every writer starts the message library with NodeMsgBaseSettings before it opens or uses an
 * area.
 */
#include "messages/post_message.h"

#include <cstdio>
#include <optional>

#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/build_time.h"
#include "msgbase/msgbase.h"
#include "platform/clock.h"

namespace zorvik {

// Holds the same program text as kProgramId below, with the tear-line prefix. The two are separate
// literals.
const char kTearLine[] = "--- Zorvik/2 1.07 beta.2k";

namespace {

constexpr char kProgramId[] = "Zorvik/2 1.07 beta.2k";
constexpr char kAreaNotFound[] = "Area %s not found !\n";
constexpr char kCannotCreate[] = "Can't create Message ! \n";
// Without a usable main address the library's own default zone holds.
constexpr std::uint16_t kFallbackZone = 2;

// Drops trailing '/' but keeps a lone "/". So "/fido/net//" and "/fido/net" compare equal, while
// "/" stays "/".
std::string_view WithoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  return path;
}

}  // namespace

// A main address with zone 0 counts as none and falls back to kFallbackZone.
MsgBaseSettings NodeMsgBaseSettings() {
  MsgBaseSettings settings;
  settings.defaultZone =
      MainSettings.mainAddress.zone != 0 ? MainSettings.mainAddress.zone : kFallbackZone;
  return settings;
}

// An exact string match once trailing slashes are dropped on both sides. No case folding or path
// resolution is done, so "$netmail" and "$NETMAIL" differ, and a Squish base must keep its '$' to
// match.
bool IsNetmailFolder(std::string_view areaPath) {
  if (areaPath.empty())
    return false;
  const std::string_view path = WithoutTrailingSlashes(areaPath);
  for (const std::string& dir : MainSettings.netmailDirs) {
    if (WithoutTrailingSlashes(dir) == path)
      return true;
  }
  return false;
}

std::string ProgramIdWithDate() {
  // The build date as the banner prints it ("Mmm dd yyyy", the day padded
  // by a blank), from the build, not __DATE__: a package stays reproducible.
  return std::string(kProgramId) + " " + kBuildDate;
}

// Builds the header and the MSGID/PID control text but no INTL, REPLY or CHRS line; callers pass
// the result through CompleteControl. Both stamps take the same local time, and uniqueId repeats
// the serial, so the MSGID and the header agree.
PostedMessage BuildPostedMessage(std::string_view fromName, std::string_view toName,
                                 std::string_view subject, FidoAddress origAddress,
                                 FidoAddress destAddress, bool killSent, const std::tm& localNow,
                                 std::uint32_t serial) {
  PostedMessage out;
  // "^AMSGID: <address> <serial in 8 hex digits>^APID: <program> <date>",
  // built without printf: every reply carries one.
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  // Eight hex digits, most significant first, with no terminating zero. Index i takes the nibble
  // at bit 4*(7-i), so 0x1A2B yields "00001A2B".
  char serialText[8];
  for (int i = 7, digits = 0; i >= 0; --i, digits += 4)
    serialText[i] = kHexDigits[(serial >> digits) & 0xF];
  out.control.reserve(96);
  out.control += "\x01MSGID: ";
  out.control += FormatAddressFull(origAddress);
  out.control += ' ';
  out.control.append(serialText, sizeof serialText);
  out.control += "\x01PID: ";
  out.control += kProgramId;
  out.control += ' ';
  out.control += kBuildDate;

  MessageHeader& h = out.header;
  // Every message is marked local and as carrying a unique id; killSent only adds the
  // kill-after-sending flag.
  h.attributes = kMsgAttrLocal | kMsgAttrUniqueId;
  if (killSent)
    h.attributes |= kMsgAttrKillSent;
  SetHeaderText(&h.fromName, fromName);
  SetHeaderText(&h.toName, toName);
  SetHeaderText(&h.subject, subject);
  h.origAddress = origAddress;
  h.destAddress = destAddress;
  h.writtenStamp = PackStamp(localNow);
  h.arrivedStamp = h.writtenStamp;
  h.utcOffset = 0;
  h.replyToLink = 0;
  h.replyLinks.fill(0);
  h.uniqueId = serial;
  SetHeaderText(&h.fidoDate, FormatFidoDate(localNow));
  return out;
}

namespace {

// The area that areaPath names, opened (created when missing).
std::unique_ptr<AreaHandle> OpenNamedArea(std::string_view areaPath, MsgBaseType* type) {
  // The netmail test uses the path as given, '$' included, to match how NETMAIL names Squish
  // bases. The '$' is stripped only for the open; any other path opens as a *.msg folder.
  const bool netmail = IsNetmailFolder(areaPath);
  // The library is started before every open, so its default zone follows the current main
  // address.
  MsgBaseStartup(NodeMsgBaseSettings());
  std::string path(areaPath);
  *type = MsgBaseType::Msg;
  if (!path.empty() && path[0] == '$') {
    *type = MsgBaseType::Squish;
    path.erase(0, 1);
  }
  return MsgBaseOpenArea(path, kOpenCreate, *type,
                         netmail ? MsgAreaKind::Netmail : MsgAreaKind::Echomail);
}

// Declared ahead so the public wrappers can call it. An empty serialGiven means a serial is taken
// from TakeMessageSerial.
bool PostMessage(std::string_view fromName, std::string_view toName, std::string_view subject,
                 std::string_view areaPath, std::string_view text, FidoAddress origAddress,
                 FidoAddress destAddress, bool killSent, std::optional<std::uint32_t> serialGiven,
                 std::string_view replyMsgid);

// The innermost PostThroughOpenArea alive.
const PostThroughOpenArea* openForPosting = nullptr;

// A Squish base renumbers its messages after a kill: a message written
// above highestNumber may have moved this far below it.
constexpr std::uint32_t kRenumberSlack = 64;

}  // namespace

// Pushes this instance on top of the chain. Instances must be destroyed in reverse order of
// creation, as scoped locals are, for the destructor to restore the right outer instance.
PostThroughOpenArea::PostThroughOpenArea(std::string_view areaPath, AreaHandle* area)
    : areaPath_(areaPath), area_(area), outer_(openForPosting) {
  openForPosting = this;
}

// Restores the instance that was innermost before this one.
PostThroughOpenArea::~PostThroughOpenArea() { openForPosting = outer_; }

// Walks from the innermost instance outward and returns the first exact string match, so an inner
// instance for the same path hides an outer one. Paths are not normalised here, unlike in
// IsNetmailFolder.
AreaHandle* PostThroughOpenArea::Find(std::string_view areaPath) {
  for (const PostThroughOpenArea* open = openForPosting; open != nullptr; open = open->outer_) {
    if (open->areaPath_ == areaPath)
      return open->area_;
  }
  return nullptr;
}

// Opens the area (creating it when missing) just to read its number. An area that cannot be opened
// gives 0, the same as an empty one.
std::uint32_t AreaHighestNumber(std::string_view areaPath) {
  MsgBaseType type;
  std::unique_ptr<AreaHandle> area = OpenNamedArea(areaPath, &type);
  return area ? area->HighestNumber() : 0;
}

// Looks from the current highest number down to highestNumber - kRenumberSlack, exclusive, and
// never below 1. With highestNumber 100 it checks down to message 37; with 30 it checks down to 1.
// Messages that cannot be opened or read, or that carry no MSGID, are passed over.
bool AreaHoldsSerial(std::string_view areaPath, std::uint32_t serial,
                     std::uint32_t highestNumber) {
  MsgBaseType type;
  std::unique_ptr<AreaHandle> area = OpenNamedArea(areaPath, &type);
  if (!area)
    return false;
  char wanted[16];
  // The wanted suffix is a blank and eight upper-case hex digits, as BuildPostedMessage writes the
  // serial. Matching only the end of the MSGID value ignores the address before it.
  std::snprintf(wanted, sizeof wanted, " %08X", static_cast<unsigned>(serial));
  const std::uint32_t low = highestNumber > kRenumberSlack ? highestNumber - kRenumberSlack : 0;
  for (std::uint32_t n = area->HighestNumber(); n > low; --n) {
    std::unique_ptr<MessageHandle> message = area->OpenMessage(MessageOpenMode::ReadWrite, n);
    if (!message)
      continue;
    std::string control;
    const std::uint32_t length = message->ControlLength().value_or(0);
    if (!message->Read(nullptr, 0, 0, nullptr, length, &control))
      continue;
    const std::size_t msgid = control.find("MSGID: ");
    if (msgid == std::string::npos)
      continue;
    // The MSGID value ends at the next ^A or at the end of the control text. Trailing zero bytes
    // are cut so the stored terminating zero cannot spoil the suffix match.
    std::size_t end = control.find('\x01', msgid);
    if (end == std::string::npos)
      end = control.size();
    while (end > msgid && control[end - 1] == '\0')
      --end;
    const std::string_view kludge(control.data() + msgid, end - msgid);
    // Compares the last nine characters with the wanted text, for example " 00001A2B".
    if (kludge.size() >= 9 && kludge.substr(kludge.size() - 9) == wanted)
      return true;
  }
  return false;
}

// Walks the ^A-separated items from the start. Each item loses its leading ^A and any trailing
// zero bytes and CRs; the first item that begins with keyword returns its rest with leading blanks
// removed. Since keyword is a plain prefix and only blanks are stripped after it, "MSGID:" yields
// "2:240/1 1234abcd", while "MSGID" would yield ": 2:240/1 1234abcd".
std::string ControlValue(std::string_view control, std::string_view keyword) {
  for (std::size_t start = 0; start < control.size();) {
    // Searching from start + 1 skips the ^A that opens the current item. Text before the first ^A
    // is treated as an item too.
    std::size_t end = control.find('\x01', start + 1);
    if (end == std::string_view::npos) end = control.size();
    std::string_view item = control.substr(start, end - start);
    if (!item.empty() && item.front() == '\x01') item.remove_prefix(1);
    while (!item.empty() && (item.back() == '\0' || item.back() == '\r')) item.remove_suffix(1);
    if (item.substr(0, keyword.size()) == keyword) {
      item.remove_prefix(keyword.size());
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      return std::string(item);
    }
    start = end;
  }
  return {};
}

// Writes the netmail addressing lines first, then the control text before its PID line, then
// REPLY, then PID and everything after it, and CHRS last. Control text with no PID line is copied
// whole, with REPLY after it. For netmail from 2:240/1.5 to 2:240/3 with default zone 2, only
// "^AFMPT 5" is added. From 1:10/1 to 2:240/3 the line is "^AINTL 2:240/3 1:10/1", destination
// first.
std::string CompleteControl(std::string_view control, const MessageHeader& header, bool netmail,
                            std::uint16_t defaultZone, std::string_view replyMsgid,
                            std::string_view text, std::string_view chrs) {
  std::string out;
  if (netmail) {
    // Tossers take zones and points from these lines, not from a Squish
    // header: without them a reply to a point reaches its boss node, and
    // one to another zone leaves with the wrong zone.
    const FidoAddress& o = header.origAddress;
    const FidoAddress& d = header.destAddress;
    char line[96];
    // INTL never carries points; those go in FMPT and TOPT.
    if (o.zone != defaultZone || d.zone != defaultZone) {
      std::snprintf(line, sizeof line, "\x01INTL %u:%u/%u %u:%u/%u", d.zone, d.net, d.node,
                    o.zone, o.net, o.node);
      out += line;
    }
    if (o.point != 0) {
      std::snprintf(line, sizeof line, "\x01" "FMPT %u", o.point);
      out += line;
    }
    if (d.point != 0) {
      std::snprintf(line, sizeof line, "\x01TOPT %u", d.point);
      out += line;
    }
  }
  const std::size_t pid = control.find("\x01PID:");
  out += control.substr(0, pid);
  // A MSGID value is text of one line; anything else would make a kludge of
  // its own.
  if (!replyMsgid.empty() && replyMsgid.find_first_of("\x01\r\n") == std::string_view::npos) {
    out += "\x01REPLY: ";
    out += replyMsgid;
  }
  if (pid != std::string_view::npos) out += control.substr(pid);
  bool eightBit = false;
  // Any byte of 0x80 or above in the text calls for a CHRS line. Pure 7-bit text, or an empty chrs
  // setting, gets none.
  for (unsigned char c : text) eightBit = eightBit || c >= 0x80;
  if (eightBit && !chrs.empty()) {
    out += "\x01" "CHRS: ";
    out += chrs;
  }
  return out;
}

// The serial is taken inside PostMessage, once a message has been created.
bool PostAreaMessage(std::string_view fromName, std::string_view toName, std::string_view subject,
                     std::string_view areaPath, std::string_view text, FidoAddress origAddress,
                     FidoAddress destAddress, bool killSent, std::string_view replyMsgid) {
  return PostMessage(fromName, toName, subject, areaPath, text, origAddress, destAddress, killSent,
                     std::nullopt, replyMsgid);
}

// Writes one message at a time through PostAreaMessage unless the path is a Squish base with an
// open handle from PostThroughOpenArea. It stops at the first failure, so the count always covers
// a leading run of messages. In the batch path every message gets the same local time, and the
// count is what AppendMessages returns.
std::size_t PostAreaMessages(std::string_view areaPath,
                             const std::vector<MessageToPost>& messages) {
  const bool squish = !areaPath.empty() && areaPath[0] == '$';
  AreaHandle* area = PostThroughOpenArea::Find(areaPath);
  std::size_t written = 0;
  if (!squish || area == nullptr) {
    // One by one, as ever; a Squish base is written at once only through
    // the handle its reader keeps open.
    for (const MessageToPost& m : messages) {
      if (!PostAreaMessage(m.fromName, m.toName, m.subject, areaPath, m.text, m.origAddress,
                           m.destAddress, m.killSent, m.replyMsgid))
        break;
      ++written;
    }
    return written;
  }
  MsgBaseStartup(NodeMsgBaseSettings());
  const bool netmail = IsNetmailFolder(areaPath);
  const std::tm now = LocalTime(Now());
  std::vector<NewMessage> stored;
  stored.reserve(messages.size());
  for (const MessageToPost& m : messages) {
    PostedMessage posted = BuildPostedMessage(m.fromName, m.toName, m.subject, m.origAddress,
                                              m.destAddress, m.killSent, now, TakeMessageSerial());
    NewMessage& out = stored.emplace_back();
    out.header = posted.header;
    out.control = CompleteControl(posted.control, posted.header, netmail,
                                  NodeMsgBaseSettings().defaultZone, m.replyMsgid, m.text,
                                  MainSettings.chrs);
    // The stored control information carries its terminating zero.
    out.control += '\0';
    // No trailing zero is added here, unlike the *.msg path of PostMessage, since this path only
    // serves Squish bases.
    out.text = m.text;
    out.totalTextLength = static_cast<std::uint32_t>(out.text.size());
  }
  return area->AppendMessages(stored);
}

// The caller's serial replaces the one PostMessage would take, and no REPLY line is written.
bool PostAreaMessageWithSerial(std::string_view fromName, std::string_view toName,
                               std::string_view subject, std::string_view areaPath,
                               std::string_view text, FidoAddress origAddress,
                               FidoAddress destAddress, bool killSent, std::uint32_t serial) {
  return PostMessage(fromName, toName, subject, areaPath, text, origAddress, destAddress, killSent,
                     serial, {});
}

namespace {

// Uses an area held open by PostThroughOpenArea when one matches; otherwise it opens the area
// itself and closes only what it opened. Either way the base type comes from the leading '$'.
bool PostMessage(std::string_view fromName, std::string_view toName, std::string_view subject,
                 std::string_view areaPath, std::string_view text, FidoAddress origAddress,
                 FidoAddress destAddress, bool killSent, std::optional<std::uint32_t> serialGiven,
                 std::string_view replyMsgid) {
  const bool netmail = IsNetmailFolder(areaPath);
  MsgBaseType type;
  std::unique_ptr<AreaHandle> opened;
  AreaHandle* area = PostThroughOpenArea::Find(areaPath);
  if (area != nullptr) {
    // A borrowed area still needs the library started, because OpenNamedArea, which would start
    // it, is not called.
    MsgBaseStartup(NodeMsgBaseSettings());
    type = !areaPath.empty() && areaPath[0] == '$' ? MsgBaseType::Squish : MsgBaseType::Msg;
  } else {
    opened = OpenNamedArea(areaPath, &type);
    area = opened.get();
  }
  if (area == nullptr) {
    std::printf(kAreaNotFound, std::string(areaPath).c_str());
    return false;
  }
  std::unique_ptr<MessageHandle> message = area->OpenMessage(MessageOpenMode::Create, 0);
  if (message == nullptr) {
    // Only an area this call opened is closed; a borrowed one stays open for its owner.
    std::fputs(kCannotCreate, stdout);
    if (opened)
      opened->Close();
    return false;
  }

  // Without a given serial it is taken only once the message can be
  // created, as it always was.
  const std::uint32_t serial = serialGiven ? *serialGiven : TakeMessageSerial();
  PostedMessage posted = BuildPostedMessage(fromName, toName, subject, origAddress, destAddress,
                                            killSent, LocalTime(Now()), serial);
  posted.control = CompleteControl(posted.control, posted.header, netmail,
                                   NodeMsgBaseSettings().defaultZone, replyMsgid, text,
                                   MainSettings.chrs);

  // A stored message ends its text with a zero byte, as FidoNet stores it; a
  // Squish frame keeps the length instead.
  std::string stored(text);
  if (type == MsgBaseType::Msg)
    stored += '\0';
  // The stored control information carries its terminating zero.
  std::string_view control(posted.control.c_str(), posted.control.size() + 1);
  bool written =
      message->Write(posted.header, stored, static_cast<std::uint32_t>(stored.size()), control);
  // The message handle is closed and released before the area it came from is closed.
  message->Close();
  message.reset();
  if (opened)
    opened->Close();
  // A failed write is reported as a failure; the caller may go on regardless.
  return written;
}

}  // namespace

}  // namespace zorvik
