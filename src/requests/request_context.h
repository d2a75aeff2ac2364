// What every handler of one netmail request shares: who asked, where the
// replies go, how they are addressed, and the reply texts themselves.
//
// The request scanner fills a RequestContext for each request it takes and
// hands it to the handlers (area links, listings, rescan, link mode and
// password). Handlers edit the Profile, call MarkConfigChanged, and write
// their answers through a ReplyText, which posts one or more netmail replies
// into the folder the request came from.
//
// A reply is never posted while profile edits are pending: PostReply first
// writes ZORVIK.CFG when a handler changed it since the last save. The
// scanner itself captures the replies and carries them out through the
// request's journal (request_journal.h).
//
// Replies grow without a fixed buffer. Once a reply's text is longer than
// DEFAULTMSGLEN, the next line starts a further message: the current one ends
// with "\r\r ... continued in next message \r\r" and the tear line, and the
// next one starts with the continuation header.
#ifndef ZORVIK_REQUESTS_REQUEST_CONTEXT_H_
#define ZORVIK_REQUESTS_REQUEST_CONTEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "distribution/forward.h"

namespace zorvik {

struct PassedUpRequest;

// The name the robot signs its replies with, and the subject of every reply.
inline constexpr std::string_view kRobotName = "Zorvik/2";
inline constexpr std::string_view kReplySubject = "Your recent request";

struct RequestContext {
  // The netmail folder as configured ('$' prefix for a Squish base).
  std::string folder;
  // The requester's address "%d:%d/%d.%d", the point always written: the key
  // of its DOWNLINK section and of Downlinks lists.
  std::string requesterText;
  FidoAddress requester;
  // The reply header: names, subject and addresses of every reply.
  std::string replyFrom{kRobotName};
  std::string replyTo;
  std::string replySubject{kReplySubject};
  FidoAddress replyOrig;
  FidoAddress replyDest;
  bool replyKillSent = false;
  // The request's MSGID, named by the replies' REPLY line (empty: none).
  std::string replyMsgid;

  // Some request of this run edited the profile.
  bool configChanged = false;
  // Edits not yet written to ZORVIK.CFG.
  bool unsavedChanges = false;

  // When set, replies are appended here instead of being posted (the
  // scanner collects a request's replies before it carries them out; tests
  // read them), and nothing is saved.
  std::vector<std::string>* capturedReplies = nullptr;
  // When set too, one flag per captured reply: whether it reports a change
  // of the configuration (reportsEdits was on when it was captured).
  std::vector<bool>* capturedReportsEdits = nullptr;
  bool reportsEdits = false;
  // When set, a rescan leaves the files it found here instead of sending
  // them.
  std::vector<RescanFile>* deferredForwards = nullptr;
  // When set, areas asked of uplinks for the requester are left here, to be
  // asked and noted when the request is carried out; else nothing is asked.
  std::vector<PassedUpRequest>* deferredPassUps = nullptr;
};

// Notes a profile edit; it is saved before the next reply goes out.
void MarkConfigChanged(RequestContext& ctx);

// Writes ZORVIK.CFG when edits are pending. A failed save is logged and
// stays pending, so the next save tries again. Returns false only then.
bool SavePendingChanges(RequestContext& ctx);

// Saves pending edits, then posts text as one reply with the context's
// header into its folder. Returns whether the reply was written.
bool PostReply(RequestContext& ctx, std::string_view text);

// Request text quoted in a reply line (a tag, a command line): cut to
// kMaxQuotedText bytes with "..." after it, so that a line of a megabyte is
// answered in one line and not echoed back in hundreds of messages.
inline constexpr std::size_t kMaxQuotedText = 256;
std::string Quoted(std::string_view requestText);

// "\r--- Zorvik/2 1.07 beta.2k\r": CR, the tear line, CR.
std::string TearLineText();

// One reply that may grow into several messages.
//
//   ReplyText reply(ctx, "Command %list :\r\r...", "Command %list : (continued ...)\r\r...");
//   for (...) reply.AddLine(line);
//   reply.Finish("\r '*' = already connected to this area\r");
class ReplyText {
 public:
  // header starts the first message, continuationHeader every further one.
  ReplyText(RequestContext& ctx, std::string header, std::string continuationHeader);

  // Appends line, first posting the text so far as a message of its own when
  // it is already longer than DEFAULTMSGLEN. A line longer than
  // DEFAULTMSGLEN itself is cut into pieces of that size, so no message
  // grows far beyond it.
  void AddLine(std::string_view line);
  // Appends text to the current message without a split test.
  void Append(std::string_view text);

  // Appends closing and the tear line and posts the last message.
  void Finish(std::string_view closing);

  // The text of the current message so far.
  const std::string& text() const { return text_; }
  // Whether anything was added since the header (or since construction).
  bool HasContent() const { return hasContent_; }

 private:
  RequestContext& ctx_;
  std::string continuationHeader_;
  std::string text_;
  bool hasContent_ = false;
};

}  // namespace zorvik

#endif  // ZORVIK_REQUESTS_REQUEST_CONTEXT_H_
