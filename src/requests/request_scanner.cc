#include "requests/request_scanner.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <algorithm>

#include "app/commands.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "distribution/outbound.h"
#include "messages/post_message.h"
#include "msgbase/msgbase.h"
#include "platform/fs.h"
#include "requests/area_requests.h"
#include "requests/file_base_requests.h"
#include "requests/link_mode.h"
#include "requests/listing_replies.h"
#include "requests/passed_up_requests.h"
#include "requests/pause_requests.h"
#include "requests/request_context.h"
#include "requests/request_journal.h"
#include "requests/rescan.h"
#include "requests/resend_requests.h"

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
constexpr char kRestNotRead[] =
    "Your request was longer than %u bytes or %u lines: the rest was not read.\r\r";
constexpr char kRepliesLeftOut[] =
    "\r\rYour request drew %u replies; this node sends at most %u, so %u of them "
    "(help, listings, rescan reports) were left out.\r";
constexpr char kNotTaken[] = "The request from %s in %s was not taken: %s";
constexpr char kNotFinished[] =
    "The request from %s in %s is kept in %s for the next scan: %s";
constexpr char kFinishing[] = "Finishing the request from %s in %s that an interrupted run took";
constexpr char kUnreadableJournal[] = "The request journal %s cannot be read; it is left alone";
constexpr char kHalfReply[] = "Removed the unreadable message #%u of %s, left by an interrupted run";

// One message taken from a folder.
struct FetchedRequest {
  std::uint32_t number = 0;
  MessageHeader header;
  std::string text;
  bool cut = false;  // the text was longer than what was read
  std::string msgid;  // the value of its ^AMSGID line, empty without one
  FidoAddress matchedOwnAddress;
  std::uint64_t fingerprint = 0;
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

// The request's text as far as the robot reads it. false when it cannot be
// read.
bool ReadRequestText(MessageHandle& message, std::string* text, bool* cut) {
  text->clear();
  *cut = false;
  std::optional<std::uint32_t> length = message.TextLength();
  if (!length || *length == 0)
    return true;
  const std::uint32_t wanted =
      std::min<std::uint32_t>(*length, static_cast<std::uint32_t>(kMaxRequestBytes));
  if (!message.Read(nullptr, 0, wanted, text, 0, nullptr))
    return false;
  // FidoNet message text ends at its first NUL.
  if (std::size_t nul = text->find('\0'); nul != std::string::npos) {
    text->resize(nul);
  } else if (*length > wanted) {
    // The line the limit cuts is not read: "NEWSLETTERS" must not link NEWS.
    *cut = true;
    const std::size_t lastBreak = text->find_last_of("\r\n");
    text->resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
  }
  return true;
}

std::uint64_t FingerprintOf(const MessageHeader& header, std::string_view text) {
  return RequestFingerprint(HeaderText(header.fromName), HeaderText(header.toName),
                            HeaderText(header.subject), HeaderText(header.fidoDate),
                            header.origAddress, header.destAddress, text);
}

// Opens the message a walk listed and reads it as a request; nullopt when it
// is none, or one in skip, or cannot be read. *changed is set when its header
// is no longer the one the walk read.
std::optional<FetchedRequest> ReadListedRequest(AreaHandle& area, ListedMessage& listed,
                                                const std::set<std::uint64_t>& skip,
                                                bool* changed) {
  *changed = false;
  std::unique_ptr<MessageHandle> message = std::move(listed.message);
  if (message == nullptr)
    message = area.OpenMessage(MessageOpenMode::ReadWrite, listed.number);
  if (message == nullptr)
    return std::nullopt;
  FetchedRequest request;
  request.number = listed.number;
  if (!message->Read(&request.header, 0, 0, nullptr, 0, nullptr))
    return std::nullopt;
  *changed = listed.header && !(*listed.header == request.header);
  if (!IsRequest(request.header, &request.matchedOwnAddress))
    return std::nullopt;
  if (!ReadRequestText(*message, &request.text, &request.cut))
    return std::nullopt;
  request.fingerprint = FingerprintOf(request.header, request.text);
  if (skip.count(request.fingerprint) != 0)
    return std::nullopt;
  // The replies name the request's MSGID in their REPLY line.
  std::optional<std::uint32_t> controlLength = message->ControlLength();
  std::string control;
  if (controlLength && *controlLength > 0 &&
      message->Read(nullptr, 0, 0, nullptr, *controlLength, &control))
    request.msgid = ControlValue(control, "MSGID:");
  return request;
}

// Looks from *number on for the next request not in skip and returns it;
// *number stays on it. nullopt when the folder holds no further request.
// The folder is walked (one pass over the headers, in big reads where the
// base allows); only a message whose header makes it a request is opened.
std::optional<FetchedRequest> FetchNextRequest(AreaHandle& area, std::uint64_t* number,
                                               const std::set<std::uint64_t>& skip) {
  constexpr std::uint64_t kLastNumber = 0xFFFFFFFFu;
  if (*number > kLastNumber)
    return std::nullopt;
  std::unique_ptr<MessageWalk> walk = area.WalkMessages(static_cast<std::uint32_t>(*number));
  bool listedAny = false;
  for (;;) {
    std::optional<ListedMessage> listed = walk->Next();
    if (!listed) {
      // A walk reads ahead: what was written since it began (a tosser's new
      // messages) gets a walk of its own; the folder ends at an empty one.
      if (!listedAny || *number > kLastNumber)
        return std::nullopt;
      walk = area.WalkMessages(static_cast<std::uint32_t>(*number));
      listedAny = false;
      continue;
    }
    listedAny = true;
    *number = listed->number;
    FidoAddress matched;
    if (!listed->header || IsRequest(*listed->header, &matched)) {
      bool changed = false;
      if (std::optional<FetchedRequest> request = ReadListedRequest(area, *listed, skip, &changed))
        return request;
      if (changed && *number < kLastNumber) {
        // Another program changed the folder since the walk read it.
        walk = area.WalkMessages(static_cast<std::uint32_t>(*number + 1));
        listedAny = false;
      }
    }
    ++*number;
  }
}

// Sets Received on the message numbered number when it is the request of
// that fingerprint; or deletes it with deleteRequests. Where the number
// names another message (a tosser renumbered the folder), the request is
// looked for in the whole folder. Returns the number it had, or nullopt
// when it is gone; *failed is set when it was found but not marked.
std::optional<std::uint32_t> MarkRequest(AreaHandle& area, std::uint32_t number,
                                         std::uint64_t fingerprint, bool deleteRequests,
                                         bool* failed) {
  *failed = false;
  // The message numbered n, open, when it is the request.
  auto matches = [&](std::uint32_t n, MessageHeader* header) {
    std::unique_ptr<MessageHandle> message = area.OpenMessage(MessageOpenMode::ReadWrite, n);
    std::string text;
    bool cut = false;
    if (message == nullptr || !message->Read(header, 0, 0, nullptr, 0, nullptr) ||
        !ReadRequestText(*message, &text, &cut) || FingerprintOf(*header, text) != fingerprint) {
      message.reset();
    }
    return message;
  };
  MessageHeader header;
  std::optional<std::uint32_t> found;
  std::unique_ptr<MessageHandle> message = matches(number, &header);
  if (message != nullptr) {
    found = number;
  } else {
    for (std::uint32_t n = 1; n <= area.HighestNumber() && !found; ++n)
      if (n != number && (message = matches(n, &header)) != nullptr)
        found = n;
  }
  if (!found)
    return std::nullopt;
  if (deleteRequests) {
    message.reset();
    *failed = !area.KillMessage(*found);
    return found;
  }
  if ((header.attributes & kMsgAttrReceived) != 0)
    return found;
  header.attributes |= kMsgAttrReceived;
  *failed = !message->RewriteHeader(header);
  return found;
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

// Answers one request; the replies go in a fixed order. They are captured in
// the context, not posted.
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
  ctx.reportsEdits = false;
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
  ctx.reportsEdits = true;
  // A pause or resume counts for the rest of the request (a rescan after
  // %RESUME sends).
  if (on.pause != on.resume)
    ChangePause(ctx, on.pause);
  if (on.areaLines || on.unlinkAll)
    PostAreaLineReplies(ctx, parsed);
  ctx.reportsEdits = false;
  if (on.query)
    ReplyQuery(ctx);
  if (on.list)
    ReplyAreaList(ctx, AreaListMode::All);
  if (on.unlinked)
    ReplyAreaList(ctx, AreaListMode::NotLinked);
  if (on.avail)
    ReplyAvailableAreas(ctx);
  bool sends = on.rescan || on.resend;
  if (sends && RequesterPaused(ctx)) {
    ReplyPausedNoSend(ctx);
    sends = false;
  }
  if (sends && on.rescan)
    RescanAreas(ctx, parsed.lines);
  if (sends && on.resend)
    ResendFiles(ctx, parsed.lines);
  if (on.areaLines)
    ReplyFileBaseRequests(ctx, parsed.lines);
  ctx.reportsEdits = true;
  if (on.tic)
    ChangeTicMode(ctx, parsed.lines);
  if (on.pwd)
    ChangePassword(ctx, parsed.lines);
  ctx.reportsEdits = false;

  if (parsed.cut || request.cut) {
    const std::string note = FormatText(kRestNotRead, static_cast<unsigned>(kMaxRequestBytes),
                                        static_cast<unsigned>(kMaxRequestLines));
    if (ctx.capturedReplies->empty()) {
      (void)PostReply(ctx, "\r\r" + note + TearLineText());
    } else {
      ctx.capturedReplies->front().insert(0, note);
    }
  }
}

// Works out in memory what the request asks for. The profile holds its edits
// afterwards; they are also listed in the journal.
RequestJournal PlanRequest(const std::string& folder, const FetchedRequest& request,
                           std::uint32_t highest, const ProfileStore& before,
                           RequestContext& ctx) {
  RequestJournal journal;
  std::vector<std::string> replies;
  std::vector<bool> reportsEdits;
  ctx.capturedReplies = &replies;
  ctx.capturedReportsEdits = &reportsEdits;
  ctx.deferredForwards = &journal.forwards;
  ctx.deferredPassUps = &journal.passUps;
  ProcessRequest(folder, request, ctx);
  ctx.capturedReplies = nullptr;
  ctx.capturedReportsEdits = nullptr;
  ctx.deferredForwards = nullptr;
  ctx.deferredPassUps = nullptr;

  journal.folder = folder;
  journal.number = request.number;
  journal.highest = highest;
  journal.fingerprint = request.fingerprint;
  journal.replyTo = ctx.replyTo;
  journal.replyOrig = ctx.replyOrig;
  journal.replyDest = ctx.replyDest;
  journal.killSent = ctx.replyKillSent;
  journal.replyMsgid = ctx.replyMsgid;
  journal.edits = ProfileEdits(before, Profile);
  journal.replies = BoundReplies(std::move(replies), reportsEdits, MainSettings.maxReplyMsgs);
  journal.forwardTo = ctx.requester;
  return journal;
}

std::string StoredText(std::string text) {
  if (std::size_t nul = text.find('\0'); nul != std::string::npos)
    text.resize(nul);
  text.erase(0, text.find_first_not_of('\r'));
  return text;
}

// A run cut off may have posted replies without noting it, or left half of
// one: looks at the messages written after the request was taken, removes
// those that cannot be read and notes the replies found there.
void FindPostedReplies(AreaHandle& area, RequestJournal* journal) {
  std::uint32_t n = journal->highest + 1;
  for (std::size_t next = 0; n <= area.HighestNumber(); ++n) {
    std::unique_ptr<MessageHandle> message = area.OpenMessage(MessageOpenMode::ReadWrite, n);
    MessageHeader header;
    std::string text;
    const bool readable = message != nullptr && message->Read(&header, 0, 0, nullptr, 0, nullptr);
    std::optional<std::uint32_t> length = readable ? message->TextLength() : std::nullopt;
    if (!readable || !length || !message->Read(nullptr, 0, *length, &text, 0, nullptr)) {
      message.reset();
      const std::uint32_t highest = area.HighestNumber();
      if (area.KillMessage(n)) {
        LogAndPrint(FormatText(kHalfReply, n, journal->folder.c_str()));
        if (area.HighestNumber() < highest && n < highest)
          --n;  // a Squish base moves the messages behind it down
      }
      continue;
    }
    if (HeaderText(header.fromName) != kRobotName || HeaderText(header.toName) != journal->replyTo)
      continue;
    const std::string stored = StoredText(std::move(text));
    for (std::size_t i = next; i < journal->replies.size(); ++i) {
      if (journal->posted[i] || StoredText(journal->replies[i]) != stored)
        continue;
      std::string err;
      (void)RequestJournalMarkPosted(journal, i, &err);
      journal->posted[i] = true;
      next = i + 1;
      break;
    }
  }
}

// Carries out what the journal holds and has not been done yet; removes the
// journal when all of it is. false (with *why) when a step failed: the
// journal then stays for the next scan.
bool CarryOut(AreaHandle& area, RequestJournal* journal, bool deleteRequests, bool resumed,
              RequestContext& ctx, std::optional<std::uint32_t>* markedNumber, std::string* why) {
  if (!journal->saved) {
    (void)ApplyProfileEdits(journal->edits);
    if (!journal->edits.empty()) {
      MarkConfigChanged(ctx);
      if (!SavePendingChanges(ctx)) {
        *why = "ZORVIK.CFG could not be written";
        return false;
      }
    }
    if (!RequestJournalMarkSaved(journal, why))
      return false;
  }
  // The areas asked of uplinks are noted before the replies say so.
  for (std::size_t i = 0; i < journal->passUps.size(); ++i) {
    if (journal->passedUp[i])
      continue;
    if (!CarryOutPassedUp(journal->passUps[i], journal->folder, area, journal->highest, resumed,
                          why) ||
        !RequestJournalMarkPassedUp(journal, i, why))
      return false;
  }
  if (resumed)
    FindPostedReplies(area, journal);
  for (std::size_t i = 0; i < journal->replies.size(); ++i) {
    if (journal->posted[i])
      continue;
    if (!PostAreaMessage(kRobotName, journal->replyTo, kReplySubject, journal->folder,
                         journal->replies[i], journal->replyOrig, journal->replyDest,
                         journal->killSent, journal->replyMsgid)) {
      *why = "a reply could not be written";
      return false;
    }
    if (!RequestJournalMarkPosted(journal, i, why))
      return false;
  }
  if (!journal->forwards.empty() && !journal->forwarded) {
    SendRescannedFiles(journal->forwards, journal->forwardTo, resumed);
    if (!RequestJournalMarkForwarded(journal, why))
      return false;
  }
  bool failed = false;
  *markedNumber =
      MarkRequest(area, journal->number, journal->fingerprint, deleteRequests, &failed);
  if (failed) {
    *why = "the request could not be marked as received";
    return false;
  }
  std::string err;
  if (RemoveFile(journal->path, &err) == FsResult::Failed) {
    *why = err;
    return false;
  }
  return true;
}

std::string AddressText(FidoAddress address) {
  return FormatAddressFull(address);
}

// Finishes the requests of folder that an interrupted run took.
void FinishInterruptedRequests(AreaHandle& area, const std::string& folder, bool deleteRequests,
                               RequestContext& ctx, std::set<std::uint64_t>* unfinished) {
  std::vector<std::string> unreadable;
  std::vector<RequestJournal> journals = RequestJournalsPending(&unreadable);
  for (const std::string& path : unreadable)
    ReportWarning(FormatText(kUnreadableJournal, path.c_str()));
  for (RequestJournal& journal : journals) {
    if (journal.folder != folder)
      continue;
    LogAndPrint(FormatText(kFinishing, AddressText(journal.replyDest).c_str(), folder.c_str()));
    Errorlevel |= kErrorlevelRequest;
    std::optional<std::uint32_t> marked;
    std::string why;
    if (!CarryOut(area, &journal, deleteRequests, true, ctx, &marked, &why)) {
      KeepWorkForNextRun(FormatText(kNotFinished, AddressText(journal.replyDest).c_str(),
                               folder.c_str(), journal.path.c_str(), why.c_str()));
      unfinished->insert(journal.fingerprint);
    }
  }
}

// A netmail folder as configured: a leading '$' names a Squish base.
std::unique_ptr<AreaHandle> OpenFolder(const std::string& folder) {
  std::string path = folder;
  MsgBaseType type = MsgBaseType::Msg;
  if (!path.empty() && path[0] == '$') {
    type = MsgBaseType::Squish;
    path.erase(0, 1);
  }
  return MsgBaseOpenArea(path, kOpenCreate, type);
}

// Takes one request: plans it, writes its journal, carries it out. Returns
// the number the request had when it was deleted, else nullopt.
std::optional<std::uint32_t> TakeRequest(AreaHandle& area, const std::string& folder,
                                         const FetchedRequest& request, bool deleteRequests,
                                         RequestContext& ctx,
                                         std::set<std::uint64_t>* unfinished) {
  std::optional<std::uint32_t> marked;
  std::string why;
  if (request.text.empty() && !request.cut) {
    // No reply is owed: only the mark.
    bool failed = false;
    marked = MarkRequest(area, request.number, request.fingerprint, deleteRequests, &failed);
    if (failed)
      unfinished->insert(request.fingerprint);
    return deleteRequests && !failed ? marked : std::nullopt;
  }
  const ProfileStore before = Profile;
  RequestJournal journal = PlanRequest(folder, request, area.CurrentHighestNumber(), before,
                                       ctx);
  if (!RequestJournalWrite(&journal, &why)) {
    // Nothing of it may take effect: the edits are undone in memory.
    Profile = before;
    KeepWorkForNextRun(FormatText(kNotTaken, AddressText(request.header.origAddress).c_str(),
                             folder.c_str(), why.c_str()));
    unfinished->insert(request.fingerprint);
    return std::nullopt;
  }
  if (!CarryOut(area, &journal, deleteRequests, false, ctx, &marked, &why)) {
    KeepWorkForNextRun(FormatText(kNotFinished, AddressText(request.header.origAddress).c_str(),
                             folder.c_str(), journal.path.c_str(), why.c_str()));
    unfinished->insert(request.fingerprint);
    return std::nullopt;
  }
  return deleteRequests ? marked : std::nullopt;
}

void ScanFolder(const std::string& folder, RequestContext& ctx) {
  std::unique_ptr<AreaHandle> area = OpenFolder(folder);
  if (area == nullptr) {
    // Every edit of an answered request is already saved.
    ReportError(FormatText(kFolderNotFound, folder.c_str()));
    std::exit(1);
  }
  LogAndPrint(
      FormatText(kScanning, folder.c_str(), static_cast<long>(area->NumberOfMessages())));
  // The replies go into the folder through this handle.
  const PostThroughOpenArea replies(folder, area.get());

  const bool deleteRequests = StrFindNoCase(MainSettings.misc, "DeleteRequests").has_value();
  std::set<std::uint64_t> unfinished;
  FinishInterruptedRequests(*area, folder, deleteRequests, ctx, &unfinished);
  std::uint64_t number = 0;
  while (std::optional<FetchedRequest> request = FetchNextRequest(*area, &number, unfinished)) {
    std::optional<std::uint32_t> deleted =
        TakeRequest(*area, folder, *request, deleteRequests, ctx, &unfinished);
    // A Squish base moves the messages behind a deleted one down by one;
    // looking again from the one before is right for both formats.
    if (deleted && *deleted <= number)
      number = *deleted - 1;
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
  if (text.size() > kMaxRequestBytes) {
    // A line cut by the limit is not read: "NEWSLETTERS" must not link NEWS.
    text = text.substr(0, kMaxRequestBytes);
    text = text.substr(0, text.find_last_of("\r\n") + 1);
    parsed.cut = true;
  }
  const std::string upper = ToUpperAscii(text);
  std::string_view rest = upper;
  std::size_t lines = 0;
  while (!rest.empty()) {
    std::size_t end = rest.find_first_of("\r\n");
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty() || line[0] == '\x01')
      continue;
    if (++lines > kMaxRequestLines) {
      parsed.cut = true;
      break;
    }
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
    } else if (StartsWith(line, "%PAUSE")) {
      on.pause = true;
    } else if (StartsWith(line, "%RESUME")) {
      on.resume = true;
    } else if (StartsWith(line, "%AVAIL")) {
      on.avail = true;
    } else {
      on.tic |= StartsWith(line, "%TIC");
      on.pwd |= StartsWith(line, "%PWD");
      on.rescan |= StartsWith(line, "%RESCAN");
      on.resend |= StartsWith(line, "%RESEND");
      on.areaLines = true;
      if (!line.empty())
        parsed.lines.emplace_back(line);
    }
  }
  return parsed;
}

std::vector<std::string> BoundReplies(std::vector<std::string> replies,
                                      const std::vector<bool>& reportsEdits,
                                      std::size_t maxReplies) {
  if (replies.size() <= maxReplies)
    return replies;
  auto edits = [&](std::size_t i) { return i < reportsEdits.size() && reportsEdits[i]; };
  std::size_t editCount = 0;
  for (std::size_t i = 0; i < replies.size(); ++i)
    editCount += edits(i) ? 1 : 0;
  // Room for the others, and for the closing note.
  std::size_t room = maxReplies > editCount + 1 ? maxReplies - editCount - 1 : 0;
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    if (edits(i)) {
      kept.push_back(std::move(replies[i]));
    } else if (room > 0) {
      kept.push_back(std::move(replies[i]));
      --room;
    }
  }
  const std::size_t leftOut = replies.size() - kept.size();
  kept.push_back(FormatText(kRepliesLeftOut, static_cast<unsigned>(replies.size()),
                            static_cast<unsigned>(maxReplies), static_cast<unsigned>(leftOut)) +
                 TearLineText());
  return kept;
}

Identification IdentifyDownlink(FidoAddress requester, std::string_view subject,
                                std::string* requesterText) {
  if (!ProfileSelectFirstSection("DOWNLINK")) {
    ReportError(kNoDownlinks);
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
  SweepStaleBusyFlagsOfNode();
  SettlePassedUpAreas();  // left by a run cut off, or areas the sysop added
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
