#include "requests/request_scanner.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/commands.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "messages/post_message.h"
#include "msgbase/msgbase.h"
#include "platform/fs.h"
#include "requests/area_requests.h"
#include "requests/link_mode.h"
#include "requests/listing_replies.h"
#include "requests/request_context.h"
#include "requests/rescan.h"

namespace zorvik {

namespace {

constexpr char kMainMissing[] = "[MAIN]-Section in CFG missing !";
constexpr char kFolderNotFound[] = "Netmail Area %s not found !\n";
constexpr char kScanning[] = "Scanning %s (%ld msgs) for requests ...";
constexpr char kProcessing[] = "Processing request from %d:%d/%d.%d";
constexpr char kNoDownlinks[] = "No DOWNLINK <Node> in CFG defined !";
constexpr char kPasswordError[] = "\r\r Password-Error !!\r\r";
constexpr char kNotAllowed[] = "\r\rYou are not allowed to use Zorvik/2 !\r\r";
constexpr char kAreaLinesContinued[] = "(continued from previous message)\r\r";

// One message taken from a folder.
struct FetchedRequest {
  MessageHeader header;
  std::string text;
  std::string msgid;  // the value of its ^AMSGID line, empty without one
  FidoAddress matchedOwnAddress;
};

bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The four tests, in this order, that make a message a request. Only the
// Received bit tells whether it was taken: a tosser marks imported netmail
// with other bits (Sent, Local) that say nothing about the robot.
bool IsRequest(const MessageHeader& header, FidoAddress* matched) {
  const std::string toName = HeaderText(header.toName);
  if (!ContainsWord(MainSettings.raidAlias, toName))
    return false;
  if ((header.attributes & kMsgAttrReceived) != 0)
    return false;
  if (!MatchOwnAddress(header.destAddress, matched))
    return false;
  return !ContainsWord(MainSettings.ignoreMsgFrom, HeaderText(header.fromName));
}

// Looks from *number on for the next request, marks it Received and returns
// it; *number stays on it. nullopt when the folder holds no further request.
// A request whose text is empty is marked and returned with an empty text.
std::optional<FetchedRequest> FetchNextRequest(AreaHandle& area, std::uint64_t* number) {
  for (; *number <= area.HighestNumber(); ++*number) {
    std::unique_ptr<MessageHandle> message =
        area.OpenMessage(MessageOpenMode::ReadWrite, static_cast<std::uint32_t>(*number));
    if (message == nullptr)
      continue;
    FetchedRequest request;
    if (!message->Read(&request.header, 0, 0, nullptr, 0, nullptr))
      continue;
    if (!IsRequest(request.header, &request.matchedOwnAddress))
      continue;
    std::optional<std::uint32_t> length = message->TextLength();
    if (length && *length > 0 && !message->Read(nullptr, 0, *length, &request.text, 0, nullptr))
      continue;
    // The replies name the request's MSGID in their REPLY line.
    std::optional<std::uint32_t> controlLength = message->ControlLength();
    std::string control;
    if (controlLength && *controlLength > 0 &&
        message->Read(nullptr, 0, 0, nullptr, *controlLength, &control)) {
      request.msgid = ControlValue(control, "MSGID:");
    }
    // FidoNet message text ends at its first NUL.
    if (std::size_t nul = request.text.find('\0'); nul != std::string::npos)
      request.text.resize(nul);
    request.header.attributes |= kMsgAttrReceived;
    // A request that cannot be marked would be answered again on every run.
    if (!message->RewriteHeader(request.header))
      continue;
    return request;
  }
  return std::nullopt;
}

std::string ProcessingText(FidoAddress from) {
  return FormatText(kProcessing, from.zone, from.net, from.node, from.point);
}

void PostAreaLineReplies(RequestContext& ctx, ParsedRequest& parsed) {
  ReplyText reply(ctx, "", kAreaLinesContinued);
  if (parsed.switches.unlinkAll)
    UnlinkFromAll(ctx, reply);
  if (parsed.switches.areaLines)
    ProcessAreaLines(ctx, reply, parsed.lines);
  if (reply.HasContent())
    reply.Finish("");
}

// Answers one request; the replies go in a fixed order.
void ProcessRequest(const std::string& folder, const FetchedRequest& request,
                    RequestContext& ctx) {
  const MessageHeader& header = request.header;
  const std::string processing = ProcessingText(header.origAddress);
  WriteLog(processing);
  std::printf(" ... %s\n", processing.c_str());
  Errorlevel |= kErrorlevelRequest;

  ctx.folder = folder;
  ctx.requester = header.origAddress;
  ctx.replyKillSent = false;
  ctx.replyTo = HeaderText(header.fromName);
  ctx.replyOrig = MainSettings.mainAddress;
  ctx.replyDest = header.origAddress;
  ctx.replyMsgid = request.msgid;
  const std::string subject = HeaderText(header.subject);
  switch (IdentifyDownlink(header.origAddress, subject, &ctx.requesterText)) {
    case Identification::WrongPassword:
      (void)PostReply(ctx, kPasswordError + TearLineText());
      return;
    case Identification::NotADownlink:
      (void)PostReply(ctx, kNotAllowed + TearLineText());
      return;
    case Identification::Known:
      break;
  }
  std::optional<std::string> flags = ProfileGetValue("Flags");
  if (flags && StrFindNoCase(*flags, "KillS"))
    ctx.replyKillSent = true;
  if (flags && StrFindNoCase(*flags, "AkaMatch"))
    ctx.replyOrig = request.matchedOwnAddress;

  ParsedRequest parsed = ParseRequest(subject, request.text);
  const RequestSwitches& on = parsed.switches;
  if (on.help)
    ReplyHelp(ctx);
  if (on.areaLines || on.unlinkAll)
    PostAreaLineReplies(ctx, parsed);
  if (on.query)
    ReplyQuery(ctx);
  if (on.list)
    ReplyAreaList(ctx, AreaListMode::All);
  if (on.unlinked)
    ReplyAreaList(ctx, AreaListMode::NotLinked);
  if (on.rescan)
    RescanAreas(ctx, parsed.lines);
  if (on.tic)
    ChangeTicMode(ctx, parsed.lines);
  if (on.pwd)
    ChangePassword(ctx, parsed.lines);
}

void ScanFolder(const std::string& folder, RequestContext& ctx) {
  std::string path = folder;
  MsgBaseType type = MsgBaseType::Msg;
  if (!path.empty() && path[0] == '$') {
    type = MsgBaseType::Squish;
    path.erase(0, 1);
  }
  std::unique_ptr<AreaHandle> area = MsgBaseOpenArea(path, kOpenCreate, type);
  if (area == nullptr) {
    // Every edit of an answered request is already saved.
    std::printf(kFolderNotFound, folder.c_str());
    std::exit(1);
  }
  LogAndPrint(
      FormatText(kScanning, folder.c_str(), static_cast<long>(area->NumberOfMessages())));

  const bool deleteRequests = StrFindNoCase(MainSettings.misc, "DeleteRequests").has_value();
  std::uint64_t number = 0;
  while (std::optional<FetchedRequest> request = FetchNextRequest(*area, &number)) {
    if (!request->text.empty())
      ProcessRequest(folder, *request, ctx);
    if (deleteRequests) {
      (void)area->KillMessage(static_cast<std::uint32_t>(number));
      // A Squish base moves the messages behind it down by one; looking
      // again from the one before is right for both formats.
      --number;
    }
  }
  area->Close();
}

}  // namespace

ParsedRequest ParseRequest(std::string_view subject, std::string_view text) {
  ParsedRequest parsed;
  RequestSwitches& on = parsed.switches;
  const std::string upperSubject = ToUpperAscii(subject);
  on.help = upperSubject.find("-H") != std::string::npos;
  on.query = upperSubject.find("-Q") != std::string::npos;
  on.list = upperSubject.find("-L") != std::string::npos;
  on.unlinked = upperSubject.find("-U") != std::string::npos;

  text = text.substr(0, text.find('\0'));
  const std::string upper = ToUpperAscii(text);
  std::string_view rest = upper;
  while (!rest.empty()) {
    std::size_t end = rest.find_first_of("\r\n");
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty() || line[0] == '\x01')
      continue;
    while (!line.empty() && IsBlankOrTab(line[0]))
      line.remove_prefix(1);
    if (StartsWith(line, "%HELP")) {
      on.help = true;
    } else if (StartsWith(line, "%QUERY")) {
      on.query = true;
    } else if (StartsWith(line, "%LIST")) {
      on.list = true;
    } else if (StartsWith(line, "%UNLINKED")) {
      on.unlinked = true;
    } else if (StartsWith(line, "%-ALL")) {
      on.unlinkAll = true;
    } else {
      on.tic |= StartsWith(line, "%TIC");
      on.pwd |= StartsWith(line, "%PWD");
      on.rescan |= StartsWith(line, "%RESCAN");
      on.areaLines = true;
      if (!line.empty())
        parsed.lines.emplace_back(line);
    }
  }
  return parsed;
}

Identification IdentifyDownlink(FidoAddress requester, std::string_view subject,
                                std::string* requesterText) {
  if (!ProfileSelectFirstSection("DOWNLINK")) {
    WriteLog(kNoDownlinks);
    return Identification::NotADownlink;
  }
  *requesterText = FormatAddressFull(requester);
  if (!ProfileSelectSection("DOWNLINK " + *requesterText))
    return Identification::NotADownlink;
  std::optional<std::string> password = ProfileGetValue("Password");
  if (!password)
    return Identification::NotADownlink;
  std::string_view offered = subject;
  while (!offered.empty() && offered[0] == ' ')
    offered.remove_prefix(1);
  offered = offered.substr(0, offered.find(' '));
  if (offered.empty() || !EqualsNoCase(offered, *password))
    return Identification::WrongPassword;
  return Identification::Known;
}

int ScanRequests() {
  if (!LoadSettings("MAIN"))
    ReportFatal(kMainMissing);
  // Requests are read with the same default zone the replies are written with.
  MsgBaseStartup(NodeMsgBaseSettings());
  RequestContext ctx;
  for (const std::string& folder : MainSettings.netmailDirs)
    ScanFolder(folder, ctx);
  MsgBaseShutdown();
  (void)SavePendingChanges(ctx);
  return 0;
}

void ScanRun() {
  (void)ScanRequests();
}

}  // namespace zorvik
