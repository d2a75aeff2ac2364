#include "requests/link_mode.h"

#include <optional>

#include "core/address.h"
#include "core/format_text.h"
#include "core/profile.h"
#include "core/text.h"

namespace zorvik {

namespace {

constexpr char kTicHeader[] = "Command %%tic : \r\r";
constexpr char kIllegalParameter[] = "Illegal parameter '%s' ignored !\r";
constexpr char kSentNow[] = "Files are sent to you now ";
constexpr char kModeLine[] = "%s \r\r";
constexpr char kModeNormal[] = "with long TIC's (mode = \"normal\") ";
constexpr char kModeShort[] = "with short TIC's (mode = \"short\") ";
constexpr char kModeNone[] = "w/o TIC's (mode = \"none\") ";

constexpr char kPwdHeader[] = "Command %%pwd : \r\r";
constexpr char kOldPassword[] = "Your old password : '%s' \r";
constexpr char kNewPassword[] = "Your new password : '%s' \r";
constexpr char kCurrentPassword[] = "Your current password : '%s' \r";
constexpr char kChangedComment[] = "; password remotely changed by downlink !";
constexpr char kIllegalPassword[] =
    "Illegal password '%s' refused: one word of at most %u printable characters, please ! \r";

// A password goes into the Pw line of every TIC sent to the downlink and is
// compared with the first word of its requests' subjects: a blank would lock
// the downlink out for good, and TIC programs customarily keep 8 characters.
bool AcceptablePassword(std::string_view password) {
  if (password.empty() || password.size() > kMaxPasswordLength)
    return false;
  for (char c : password) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f)
      return false;
  }
  return true;
}

// The refused text as the reply quotes it: control characters shown as '?',
// and cut like every quoted request text.
std::string ShownPassword(std::string_view password) {
  std::string shown = Quoted(password);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f)
      c = '?';
  }
  return shown;
}

// The text after command in line, leading white space skipped; nullopt when
// the line does not hold the command.
std::optional<std::string> CommandParameter(std::string_view line, std::string_view command) {
  std::optional<std::size_t> at = StrFindNoCase(line, command);
  if (!at)
    return std::nullopt;
  std::string_view rest = line.substr(*at + command.size());
  while (!rest.empty() && IsWhiteSpace(rest.front()))
    rest.remove_prefix(1);
  return std::string(rest);
}

// Calls handle(line, parameter) for every request line that holds command,
// in order; the handler empties the line when it has dealt with it.
template <typename Handler>
void ForEachCommandLine(std::vector<std::string>& requestLines, std::string_view command,
                        Handler handle) {
  for (std::string& line : requestLines) {
    if (line.empty())
      continue;
    std::optional<std::string> parameter = CommandParameter(line, command);
    if (parameter)
      handle(line, &*parameter);
  }
}

const char* ModeText(const std::optional<std::string>& flags) {
  if (!flags)
    return kModeNormal;
  if (StrFindNoCase(*flags, "Fileonly"))
    return kModeNone;
  if (StrFindNoCase(*flags, "TinySeen"))
    return kModeShort;
  return kModeNormal;
}

enum class TicMode { Unknown, Normal, Short, None };

// The mode word in a parameter; the last one tested that it holds wins.
TicMode ParseTicMode(std::string_view parameter) {
  TicMode mode = TicMode::Unknown;
  if (StrFindNoCase(parameter, "Normal"))
    mode = TicMode::Normal;
  if (StrFindNoCase(parameter, "None"))
    mode = TicMode::None;
  if (StrFindNoCase(parameter, "Short"))
    mode = TicMode::Short;
  return mode;
}

void SetTicMode(RequestContext& ctx, TicMode mode) {
  std::string flags = ProfileGetValue("Flags").value_or("");
  flags = RemoveFlagWord(RemoveFlagWord(flags, "FileOnly"), "TinySeen");
  // A section without Flags keeps none: the reply then reports the normal
  // mode, which is what the downlink gets.
  if (ProfileEntryExists("Flags"))
    (void)ProfileSetValue("Flags", flags);
  MarkConfigChanged(ctx);
  if (mode == TicMode::Short)
    (void)ProfileAppendValue("Flags", " TinySeen");
  else if (mode == TicMode::None)
    (void)ProfileAppendValue("Flags", " FileOnly");
}

}  // namespace

std::string RemoveFlagWord(std::string_view list, std::string_view word) {
  std::string result(list);
  std::optional<std::size_t> at = StrFindNoCase(result, word);
  if (!at || word.empty())
    return result;
  std::size_t begin = *at;
  if (begin > 0 && result[begin - 1] == ' ')
    --begin;
  result.erase(begin, *at + word.size() - begin);
  if (!result.empty() && result.front() == ' ')
    result.erase(0, 1);
  return result;
}

void ChangeTicMode(RequestContext& ctx, std::vector<std::string>& requestLines) {
  const std::string section = "DOWNLINK " + ctx.requesterText;
  if (!ProfileSelectSection(section))
    return;
  ReplyText reply(ctx, "", "");
  ForEachCommandLine(requestLines, "%tic", [&](std::string& line, std::string* parameter) {
    reply.AddLine(FormatText(kTicHeader));
    if (!parameter->empty()) {
      TicMode mode = ParseTicMode(*parameter);
      if (mode == TicMode::Unknown) {
        reply.AddLine(FormatText(kIllegalParameter, Quoted(*parameter).c_str()));
        line.clear();
        return;
      }
      (void)ProfileSelectSection(section);
      SetTicMode(ctx, mode);
    }
    (void)ProfileSelectSection(section);
    reply.AddLine(kSentNow);
    reply.Append(FormatText(kModeLine, ModeText(ProfileGetValue("Flags"))));
    line.clear();
  });
  reply.Finish("\r");
}

void ChangePassword(RequestContext& ctx, std::vector<std::string>& requestLines) {
  const std::string section = "DOWNLINK " + ctx.requesterText;
  if (!ProfileSelectSection(section))
    return;
  ReplyText reply(ctx, "", "");
  ForEachCommandLine(requestLines, "%pwd", [&](std::string& line, std::string* parameter) {
    reply.AddLine(FormatText(kPwdHeader));
    (void)ProfileSelectSection(section);
    std::optional<std::string> stored = ProfileGetValue("Password");
    if (!stored)
      return;
    while (!parameter->empty() && IsWhiteSpace(parameter->back()))
      parameter->pop_back();
    if (!parameter->empty() && !AcceptablePassword(*parameter)) {
      reply.AddLine(FormatText(kIllegalPassword, ShownPassword(*parameter).c_str(),
                               static_cast<unsigned>(kMaxPasswordLength)));
      reply.AddLine(FormatText(kCurrentPassword, stored->c_str()));
    } else if (!parameter->empty()) {
      reply.AddLine(FormatText(kOldPassword, stored->c_str()));
      reply.AddLine(FormatText(kNewPassword, parameter->c_str()));
      (void)ProfileSetValue("Password", *parameter);
      (void)ProfileSetEntryComment(kChangedComment);
      MarkConfigChanged(ctx);
    } else {
      reply.AddLine(FormatText(kCurrentPassword, stored->c_str()));
    }
    line.clear();
  });
  reply.Finish("\r");
}

}  // namespace zorvik
