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
constexpr std::string_view kProcessing = "Processing request from ";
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
  // The message as it was read, to mark it through.
  std::unique_ptr<MessageHandle> message;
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
// The cheapest test goes first: most messages of a folder were received.
bool IsRequest(const MessageHeader& header, FidoAddress* matched) {
  if ((header.attributes & kMsgAttrReceived) != 0)
    return false;
  if (!ContainsWord(MainSettings.raidAlias, HeaderView(header.toName)))
    return false;
  if (!MatchOwnAddress(header.destAddress, matched))
    return false;
  return !ContainsWord(MainSettings.ignoreMsgFrom, HeaderView(header.fromName));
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
  return RequestFingerprint(HeaderView(header.fromName), HeaderView(header.toName),
                            HeaderView(header.subject), HeaderView(header.fidoDate),
                            header.origAddress, header.destAddress, text);
}

// Opens the message a walk listed and reads it as a request; nullopt when it
// is none, or one in skip, or cannot be read. *changed is set when its header
// is no longer the one the walk read.
std::optional<FetchedRequest> ReadListedRequest(AreaHandle& area, MessageWalk& walk,
                                                ListedMessage& listed,
                                                const std::set<std::uint64_t>& skip,
                                                bool* changed) {
  *changed = false;
  std::unique_ptr<MessageHandle> message = std::move(listed.message);
  if (message == nullptr)
    message = walk.OpenLast();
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
  // Kept only while nothing else can change it (a held Squish base).
  if (message->Current())
    request.message = std::move(message);
  return request;
}

// Finds the requests of a folder one after another in one walk (one pass
// over the headers, in big reads where the base allows); only a message
// whose header makes it a request is opened. After the folder changed
// through this program, Restart begins a new walk.
class RequestFinder {
 public:
  RequestFinder(AreaHandle& area, const std::set<std::uint64_t>& skip)
      : area_(area), skip_(skip) {}

  // Looks from *number on for the next request not in skip and returns it;
  // *number stays on it. nullopt when the folder holds no further request.
  std::optional<FetchedRequest> Next(std::uint64_t* number);
  // The folder changed, or *number moved back: the next look walks anew.
  void Restart() { walk_.reset(); }

 private:
  static constexpr std::uint64_t kLastNumber = 0xFFFFFFFFu;

  AreaHandle& area_;
  const std::set<std::uint64_t>& skip_;
  std::unique_ptr<MessageWalk> walk_;
  std::uint64_t walkAt_ = 0;  // the number the walk lists next, at least
  bool listedAny_ = false;
};

std::optional<FetchedRequest> RequestFinder::Next(std::uint64_t* number) {
  if (*number > kLastNumber)
    return std::nullopt;
  if (walk_ == nullptr || *number < walkAt_) {
    walk_ = area_.WalkMessages(static_cast<std::uint32_t>(*number));
    listedAny_ = false;
  }
  for (;;) {
    std::optional<ListedMessage> listed = walk_->Next();
    if (!listed) {
      // A walk reads ahead: what was written since it began (a tosser's new
      // messages) gets a walk of its own; the folder ends at an empty one.
      if (!listedAny_ || *number > kLastNumber) {
        walk_.reset();
        return std::nullopt;
      }
      walk_ = area_.WalkMessages(static_cast<std::uint32_t>(*number));
      listedAny_ = false;
      continue;
    }
    listedAny_ = true;
    if (listed->number < *number)
      continue;
    *number = listed->number;
    walkAt_ = *number + 1;
    FidoAddress matched;
    if (!listed->header || IsRequest(*listed->header, &matched)) {
      bool changed = false;
      if (std::optional<FetchedRequest> request =
              ReadListedRequest(area_, *walk_, *listed, skip_, &changed))
        return request;
      if (changed && *number < kLastNumber) {
        // Another program changed the folder since the walk read it.
        walk_ = area_.WalkMessages(static_cast<std::uint32_t>(*number + 1));
        listedAny_ = false;
      }
    }
    ++*number;
  }
}

// Sets Received on the message numbered number when it is the request of
// that fingerprint; or deletes it with deleteRequests. Where the number
// names another message (a tosser renumbered the folder), the request is
// looked for in the whole folder. read, when given, is the request as the
// scan read it: while it is current (the folder held since), it is the
// message at that number and nothing needs reading again. Returns the
// number it had, or nullopt when it is gone; *failed is set when it was
// found but not marked.
std::optional<std::uint32_t> MarkRequest(AreaHandle& area, std::uint32_t number,
                                         std::uint64_t fingerprint, bool deleteRequests,
                                         MessageHandle* read, bool* failed) {
  *failed = false;
  MessageHeader current;
  if (read != nullptr && read->Current() &&
      read->Read(&current, 0, 0, nullptr, 0, nullptr)) {
    if (deleteRequests) {
      *failed = !area.KillMessage(number);
    } else if ((current.attributes & kMsgAttrReceived) == 0) {
      current.attributes |= kMsgAttrReceived;
      *failed = !read->RewriteHeader(current);
    }
    return number;
  }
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
  std::string text(kProcessing);
  text += FormatAddressFull(from);
  return text;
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
// afterwards; the batch lists them all.
RequestJournal PlanRequest(const std::string& folder, const FetchedRequest& request,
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
  journal.fingerprint = request.fingerprint;
  journal.replyTo = ctx.replyTo;
  journal.replyOrig = ctx.replyOrig;
  journal.replyDest = ctx.replyDest;
  journal.killSent = ctx.replyKillSent;
  journal.replyMsgid = ctx.replyMsgid;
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
// one: looks at the messages written after the batch was taken, removes
// those that cannot be read and notes the replies found there. The replies
// went out in the batch's order, so a message found is the first reply owed
// after the one found before that it matches.
void FindPostedReplies(AreaHandle& area, RequestBatch* batch) {
  struct Owed {
    std::size_t request;
    std::size_t reply;
    std::string stored;
  };
  std::vector<Owed> owed;
  for (std::size_t r = 0; r < batch->requests.size(); ++r) {
    const RequestJournal& request = batch->requests[r];
    for (std::size_t i = 0; i < request.replies.size(); ++i)
      if (!request.posted[i])
        owed.push_back({r, i, StoredText(request.replies[i])});
  }
  if (owed.empty())
    return;
  std::vector<BatchMark> found;
  std::size_t next = 0;
  for (std::uint32_t n = batch->highest + 1; n <= area.HighestNumber() && next < owed.size();
       ++n) {
    std::unique_ptr<MessageHandle> message = area.OpenMessage(MessageOpenMode::ReadWrite, n);
    MessageHeader header;
    std::string text;
    const bool readable = message != nullptr && message->Read(&header, 0, 0, nullptr, 0, nullptr);
    std::optional<std::uint32_t> length = readable ? message->TextLength() : std::nullopt;
    if (!readable || !length || !message->Read(nullptr, 0, *length, &text, 0, nullptr)) {
      message.reset();
      const std::uint32_t highest = area.HighestNumber();
      if (area.KillMessage(n)) {
        LogAndPrint(FormatText(kHalfReply, n, batch->folder.c_str()));
        if (area.HighestNumber() < highest && n < highest)
          --n;  // a Squish base moves the messages behind it down
      }
      continue;
    }
    if (HeaderText(header.fromName) != kRobotName)
      continue;
    const std::string to = HeaderText(header.toName);
    const std::string stored = StoredText(std::move(text));
    for (std::size_t k = next; k < owed.size(); ++k) {
      if (owed[k].stored != stored || batch->requests[owed[k].request].replyTo != to)
        continue;
      found.push_back({BatchMark::Kind::Posted, owed[k].request, owed[k].reply});
      next = k + 1;
      break;
    }
  }
  std::string err;
  if (!RequestBatchNote(batch, found, &err)) {
    // Not on record, but found: this run does not write them again.
    for (const BatchMark& mark : found)
      batch->requests[mark.request].posted[mark.index] = true;
  }
}

// Holds a folder for a run of updates (AreaHandle::BeginUpdates: a Squish
// base stays locked) from Begin until it goes.
class FolderHold {
 public:
  explicit FolderHold(AreaHandle& area) : area_(area) {}
  ~FolderHold() {
    if (begun_)
      area_.EndUpdates();
  }
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;

  void Begin() {
    if (!begun_)
      (void)area_.BeginUpdates();
    begun_ = true;
  }
  bool begun() const { return begun_; }

 private:
  AreaHandle& area_;
  bool begun_ = false;
};

// Makes what a step wrote durable, then puts its marks on record. false
// with *why set when either fails.
bool CommitStep(RequestBatch* batch, std::vector<BatchMark>* marks, std::string* why) {
  if (marks->empty())
    return true;
  std::string err;
  if (!SyncDeferredWrites(&err) || !RequestBatchNote(batch, *marks, &err)) {
    *why = err;
    return false;
  }
  marks->clear();
  return true;
}

// Carries out what the batch holds and has not been done yet, one step for
// all its requests at a time: ZORVIK.CFG saved once, the areas asked of
// uplinks, the replies, the rescanned files, the requests marked. Each step
// is durable before its marks go on record and before the next step begins.
// Removes the file when every request is marked. false (with *why) when a
// step failed: the file then stays for the next scan, and the requests not
// marked in it are owed. *deleted gets the numbers of the requests deleted.
bool CarryOutBatch(AreaHandle& area, RequestBatch* batch, bool deleteRequests, bool resumed,
                   RequestContext& ctx, const std::vector<std::unique_ptr<MessageHandle>>& read,
                   std::vector<std::uint32_t>* deleted, std::string* why) {
  const DeferredSyncScope deferred;
  std::vector<BatchMark> marks;
  if (!batch->saved) {
    (void)ApplyProfileEdits(batch->edits);
    if (!batch->edits.empty()) {
      MarkConfigChanged(ctx);
      if (!SavePendingChanges(ctx)) {
        *why = "ZORVIK.CFG could not be written";
        return false;
      }
    }
    marks.push_back({BatchMark::Kind::Saved, 0, 0});
    if (!CommitStep(batch, &marks, why))
      return false;
  }
  std::vector<RequestJournal>& requests = batch->requests;
  // The areas asked of uplinks are noted before the replies say so.
  bool ok = true;
  for (std::size_t r = 0; r < requests.size() && ok; ++r) {
    for (std::size_t i = 0; i < requests[r].passUps.size() && ok; ++i) {
      if (requests[r].passedUp[i])
        continue;
      ok = CarryOutPassedUp(requests[r].passUps[i], batch->folder, area, batch->highest,
                            resumed, why);
      if (ok)
        marks.push_back({BatchMark::Kind::PassedUp, r, i});
    }
  }
  if (!CommitStep(batch, &marks, why) || !ok)
    return false;
  if (resumed)
    FindPostedReplies(area, batch);
  // The replies owed go out in one append where the folder allows.
  std::vector<MessageToPost> owed;
  std::vector<BatchMark> owedMarks;
  for (std::size_t r = 0; r < requests.size(); ++r) {
    const RequestJournal& request = requests[r];
    for (std::size_t i = 0; i < request.replies.size(); ++i) {
      if (request.posted[i])
        continue;
      owed.push_back({kRobotName, request.replyTo, kReplySubject, request.replies[i],
                      request.replyOrig, request.replyDest, request.killSent,
                      request.replyMsgid});
      owedMarks.push_back({BatchMark::Kind::Posted, r, i});
    }
  }
  const std::size_t posted = owed.empty() ? 0 : PostAreaMessages(batch->folder, owed);
  marks.insert(marks.end(), owedMarks.begin(), owedMarks.begin() + posted);
  if (posted < owed.size()) {
    ok = false;
    *why = "a reply could not be written";
  }
  if (!CommitStep(batch, &marks, why) || !ok)
    return false;
  for (std::size_t r = 0; r < requests.size(); ++r) {
    if (requests[r].forwards.empty() || requests[r].forwarded)
      continue;
    SendRescannedFiles(requests[r].forwards, requests[r].forwardTo, resumed);
    marks.push_back({BatchMark::Kind::Forwarded, r, 0});
  }
  if (!CommitStep(batch, &marks, why))
    return false;
  // Highest number first: deleting a request from a Squish base moves only
  // the messages behind it.
  std::vector<std::size_t> order(requests.size());
  for (std::size_t r = 0; r < order.size(); ++r)
    order[r] = r;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return requests[a].number > requests[b].number;
  });
  for (std::size_t r : order) {
    if (batch->marked[r])
      continue;
    bool failed = false;
    std::optional<std::uint32_t> number =
        MarkRequest(area, requests[r].number, requests[r].fingerprint, deleteRequests,
                    r < read.size() ? read[r].get() : nullptr, &failed);
    if (failed) {
      ok = false;
      *why = "the request could not be marked as received";
      continue;
    }
    marks.push_back({BatchMark::Kind::Marked, r, 0});
    if (deleteRequests && number)
      deleted->push_back(*number);
  }
  // The marks of the requests must outlast the file that owes them.
  if (!CommitStep(batch, &marks, why) || !ok)
    return false;
  std::string err;
  if (!RequestBatchRemove(batch, &err)) {
    *why = err;
    return false;
  }
  return true;
}

std::string AddressText(FidoAddress address) {
  return FormatAddressFull(address);
}

// Notes every request of the batch not marked as owed to the next scan.
void KeepUnmarked(const RequestBatch& batch, const std::string& why,
                  std::set<std::uint64_t>* unfinished) {
  for (std::size_t r = 0; r < batch.requests.size(); ++r) {
    if (batch.marked[r])
      continue;
    const RequestJournal& request = batch.requests[r];
    KeepWorkForNextRun(FormatText(kNotFinished, AddressText(request.replyDest).c_str(),
                                  batch.folder.c_str(), batch.path.c_str(), why.c_str()));
    unfinished->insert(request.fingerprint);
  }
}

// Finishes the requests of folder that an interrupted run took.
void FinishInterruptedRequests(AreaHandle& area, const std::string& folder, bool deleteRequests,
                               RequestContext& ctx, std::set<std::uint64_t>* unfinished) {
  std::vector<std::string> unreadable;
  std::vector<RequestBatch> batches = RequestBatchesPending(&unreadable);
  for (const std::string& path : unreadable)
    ReportWarning(FormatText(kUnreadableJournal, path.c_str()));
  for (RequestBatch& batch : batches) {
    if (batch.folder != folder)
      continue;
    for (std::size_t r = 0; r < batch.requests.size(); ++r) {
      if (!batch.marked[r])
        LogAndPrint(FormatText(kFinishing, AddressText(batch.requests[r].replyDest).c_str(),
                               folder.c_str()));
    }
    Errorlevel |= kErrorlevelRequest;
    std::vector<std::uint32_t> deleted;
    std::string why;
    FolderHold hold(area);
    hold.Begin();
    if (!CarryOutBatch(area, &batch, deleteRequests, true, ctx, {}, &deleted, &why))
      KeepUnmarked(batch, why, unfinished);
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

// Marks a request that owes no reply. Returns the number it had when it was
// deleted, else nullopt.
std::optional<std::uint32_t> MarkWithoutReply(AreaHandle& area, const FetchedRequest& request,
                                              bool deleteRequests,
                                              std::set<std::uint64_t>* unfinished) {
  bool failed = false;
  std::optional<std::uint32_t> marked = MarkRequest(area, request.number, request.fingerprint,
                                                    deleteRequests, request.message.get(), &failed);
  if (failed)
    unfinished->insert(request.fingerprint);
  return deleteRequests && !failed ? marked : std::nullopt;
}

// Takes the next batch of requests from *number on: plans them in memory,
// writes the batch's journal, carries it out. *number is left behind the
// last request looked at. false when the folder held no further request.
bool TakeBatch(AreaHandle& area, const std::string& folder, bool deleteRequests,
               RequestContext& ctx, std::uint64_t* number, std::set<std::uint64_t>* unfinished) {
  // The folder does not change while the batch is planned: one walk finds
  // its requests. From its first request on, it is held to the last mark,
  // so that no other program can change a request meanwhile: a mark needs
  // no second look at it. A folder without requests is never held.
  FolderHold hold(area);
  RequestFinder finder(area, *unfinished);
  std::vector<std::unique_ptr<MessageHandle>> read;
  RequestBatch batch;
  batch.folder = folder;
  // What the batch changes in the profile is told, and undone should the
  // batch not go on record, from the sections it changed alone.
  ProfileTrackChanges();
  const bool unsavedBefore = ctx.unsavedChanges;
  std::size_t replyBytes = 0;
  bool more = true;
  while (batch.requests.size() < kMaxBatchRequests && replyBytes < kMaxBatchReplyBytes) {
    std::optional<FetchedRequest> request = finder.Next(number);
    if (!request) {
      more = false;
      break;
    }
    if (!hold.begun()) {
      // Read again under the hold, from a walk that begins there.
      hold.Begin();
      finder.Restart();
      continue;
    }
    if (request->text.empty() && !request->cut) {
      // No reply is owed: only the mark. A Squish base moves the messages
      // behind a deleted one down by one; looking again from the one before
      // is right for both formats.
      std::optional<std::uint32_t> deleted =
          MarkWithoutReply(area, *request, deleteRequests, unfinished);
      if (deleted && *deleted <= *number)
        *number = *deleted - 1;
      finder.Restart();
      continue;
    }
    RequestJournal planned = PlanRequest(folder, *request, ctx);
    read.push_back(std::move(request->message));
    ++*number;
    for (const std::string& reply : planned.replies)
      replyBytes += reply.size();
    // An area asked of an uplink is on record only once the batch is carried
    // out: the next request must see it there.
    const bool asksUplink = !planned.passUps.empty();
    batch.requests.push_back(std::move(planned));
    if (asksUplink)
      break;
  }
  if (batch.requests.empty()) {
    ProfileStopTracking();
    return false;
  }
  batch.highest = area.CurrentHighestNumber();
  for (RequestJournal& request : batch.requests)
    request.highest = batch.highest;
  batch.edits = ProfileEditsSinceTracked();
  // Edits that undo each other leave ZORVIK.CFG as it is on disk: nothing
  // to save, now or at the end of the scan.
  if (batch.edits.empty() && !unsavedBefore)
    ctx.unsavedChanges = false;
  std::string why;
  if (!RequestBatchWrite(&batch, &why)) {
    // Nothing of it may take effect: the edits are undone in memory.
    ProfileUndoChanges();
    for (const RequestJournal& request : batch.requests) {
      KeepWorkForNextRun(FormatText(kNotTaken, AddressText(request.replyDest).c_str(),
                                    folder.c_str(), why.c_str()));
      unfinished->insert(request.fingerprint);
    }
    return more;
  }
  ProfileStopTracking();
  std::vector<std::uint32_t> deleted;
  if (!CarryOutBatch(area, &batch, deleteRequests, false, ctx, read, &deleted, &why))
    KeepUnmarked(batch, why, unfinished);
  // A Squish base moves the messages behind a deleted one down: the walk
  // goes on from before the lowest one deleted.
  if (!deleted.empty()) {
    const std::uint32_t lowest = *std::min_element(deleted.begin(), deleted.end());
    if (lowest <= *number)
      *number = lowest - 1;
  }
  return more;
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
  while (TakeBatch(*area, folder, deleteRequests, ctx, &number, &unfinished)) {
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
    // A control line stays one behind blanks: it is no command.
    if (!line.empty() && line[0] == '\x01')
      continue;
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
  // The requester's own section first: only without it is the list of
  // sections walked, to tell a node without DOWNLINK sections at all.
  *requesterText = FormatAddressFull(requester);
  if (!ProfileSelectSection("DOWNLINK " + *requesterText)) {
    if (!ProfileSelectFirstSection("DOWNLINK"))
      ReportError(kNoDownlinks);
    return Identification::NotADownlink;
  }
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
