/*
 * Keeps a request's profile edits pending and saves them before any reply goes out, and builds
 * replies that may split into several messages. PostReply either captures the text in the
 * context's vectors or saves pending edits and posts the netmail. ReplyText collects lines and
 * hands each finished message to PostReply.
 */
#include "requests/request_context.h"

#include <algorithm>
#include <utility>

#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "messages/post_message.h"

namespace zorvik {

namespace {

constexpr std::string_view kContinuedTrailer = "\r\r ... continued in next message \r\r";
constexpr std::string_view kSaveFailed =
    "ZORVIK.CFG could not be written: the edits of the requests stay unsaved";

}  // namespace

void MarkConfigChanged(RequestContext& ctx) {
  // configChanged stays set for the rest of the run, while unsavedChanges is cleared by each
  // successful save.
  ctx.configChanged = true;
  ctx.unsavedChanges = true;
}

bool SavePendingChanges(RequestContext& ctx) {
  if (!ctx.unsavedChanges)
    return true;
  if (!ProfileSave(ConfigPath)) {
    ReportError(kSaveFailed);
    return false;
  }
  ctx.unsavedChanges = false;
  return true;
}

bool PostReply(RequestContext& ctx, std::string_view text) {
  // Captured replies skip the save, so edits stay pending until a reply is actually posted.
  if (ctx.capturedReplies != nullptr) {
    ctx.capturedReplies->emplace_back(text);
    if (ctx.capturedReportsEdits != nullptr)
      ctx.capturedReportsEdits->push_back(ctx.reportsEdits);
    return true;
  }
  (void)SavePendingChanges(ctx);
  return PostAreaMessage(ctx.replyFrom, ctx.replyTo, ctx.replySubject, ctx.folder, text,
                         ctx.replyOrig, ctx.replyDest, ctx.replyKillSent, ctx.replyMsgid);
}

std::string Quoted(std::string_view requestText) {
  if (requestText.size() <= kMaxQuotedText)
    return std::string(requestText);
  return std::string(requestText.substr(0, kMaxQuotedText)) + "...";
}

std::string TearLineText() {
  return std::string("\r") + kTearLine + "\r";
}

ReplyText::ReplyText(RequestContext& ctx, std::string header, std::string continuationHeader)
    : ctx_(ctx), continuationHeader_(std::move(continuationHeader)), text_(std::move(header)) {}

void ReplyText::AddLine(std::string_view line) {
  // A DEFAULTMSGLEN of 0 is treated as 1, so each pass of the loop consumes at least one byte.
  const std::size_t limit = std::max<std::size_t>(MainSettings.defaultMsgLen, 1);
  do {
    // The split test runs before appending, so a message passes the limit by at most one piece.
    // E.g. with limit 2000 and text at 1990, a 23-byte line makes 2013, and only the next line
    // starts a new message.
    if (text_.size() > limit) {
      text_ += kContinuedTrailer;
      text_ += TearLineText();
      (void)PostReply(ctx_, text_);
      text_ = continuationHeader_;
    }
    // Pieces are at most limit bytes long; an empty line still runs once and appends nothing.
    std::string_view piece = line.substr(0, limit);
    text_ += piece;
    hasContent_ = true;
    line.remove_prefix(piece.size());
  } while (!line.empty());
}

void ReplyText::Append(std::string_view text) {
  text_ += text;
  hasContent_ = true;
}

void ReplyText::Finish(std::string_view closing) {
  // The last message is posted even when no line was added, and the text is cleared afterwards.
  text_ += closing;
  text_ += TearLineText();
  (void)PostReply(ctx_, text_);
  text_.clear();
}

}  // namespace zorvik
