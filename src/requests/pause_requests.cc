/*
 * Answers %PAUSE and %RESUME by adding or removing the word Paused in the Flags of the requester's
 * DOWNLINK section, and answers %RESCAN or %RESEND from a paused requester. ChangePause reads the
 * current flags and edits them through the profile. It calls MarkConfigChanged so that PostReply
 * saves ZORVIK.CFG before the reply goes out, and logs the change. A request that changes nothing
 * only gets a reply saying what is already in force.
 */
#include "requests/pause_requests.h"

#include <optional>
#include <string>

#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "distribution/paused_downlinks.h"
#include "core/text.h"

namespace zorvik {

namespace {

// The percent sign is doubled because the header passes through FormatText as a format string.
constexpr char kPauseHeader[] = "Command %%pause : \r\r";
constexpr char kResumeHeader[] = "Command %%resume : \r\r";
constexpr char kPausedNow[] =
    "No files are sent to you from now on; your links to areas stay.\r"
    "Write %RESUME to have them sent again, and %RESCAN for what arrived meanwhile.\r";
constexpr char kPausedAlready[] = "Your links were paused already.\r";
constexpr char kResumedNow[] = "Files are sent to you again. Write %RESCAN for what arrived "
                               "while you were paused.\r";
constexpr char kNotPaused[] = "Your links were not paused: files are sent to you.\r";
constexpr char kPausedNoSend[] =
    "Command %rescan / %resend :\r\rYour links are paused: nothing is sent to you. Write "
    "%RESUME first.\r";
constexpr char kLogPaused[] = "Downlink %s paused";
constexpr char kLogResumed[] = "Downlink %s resumed";

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// flags without any whole word Paused (and the blank in front of each).
std::string WithoutPaused(std::string flags) {
  std::size_t pos = 0;
  while (pos < flags.size()) {
    while (pos < flags.size() && IsSeparator(flags[pos]))
      ++pos;
    std::size_t end = pos;
    while (end < flags.size() && !IsSeparator(flags[end]))
      ++end;
    // Words compare ignoring ASCII case, e.g. "Hold paused Crash" becomes "Hold Crash".
    if (end > pos && ToUpperAscii(std::string_view(flags).substr(pos, end - pos)) == "PAUSED") {
      // Only a blank directly in front is removed with the word; a tab or LF before it stays.
      const std::size_t from = pos > 0 && flags[pos - 1] == ' ' ? pos - 1 : pos;
      flags.erase(from, end - from);
      pos = from;
    } else {
      pos = end;
    }
  }
  // When Paused was the first word no blank in front was removed, so leading blanks are trimmed
  // here: "Paused Hold" becomes " Hold", then "Hold".
  const std::size_t first = flags.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : flags.substr(first);
}

}  // namespace

bool RequesterPaused(const RequestContext& ctx) {
  return DownlinkPaused(ctx.requesterText);
}

void ChangePause(RequestContext& ctx, bool pause) {
  // A requester without a DOWNLINK section gets no reply at all.
  if (!ProfileSelectSection("DOWNLINK " + ctx.requesterText))
    return;
  std::optional<std::string> flags = ProfileGetValue("Flags");
  const bool paused = FlagsSayPaused(flags);
  std::string text = FormatText(pause ? kPauseHeader : kResumeHeader);
  if (pause && paused) {
    text += kPausedAlready;
  } else if (pause) {
    (void)ProfileSetValue("Flags", flags && !flags->empty()
                                       ? *flags + " " + std::string(kPausedFlag)
                                       : std::string(kPausedFlag));
    MarkConfigChanged(ctx);
    WriteLog(FormatText(kLogPaused, ctx.requesterText.c_str()));
    text += kPausedNow;
  } else if (!paused) {
    text += kNotPaused;
  } else {
    (void)ProfileSetValue("Flags", WithoutPaused(*flags));
    MarkConfigChanged(ctx);
    WriteLog(FormatText(kLogResumed, ctx.requesterText.c_str()));
    text += kResumedNow;
  }
  (void)PostReply(ctx, text + TearLineText());
}

void ReplyPausedNoSend(RequestContext& ctx) {
  (void)PostReply(ctx, std::string(kPausedNoSend) + TearLineText());
}

}  // namespace zorvik
