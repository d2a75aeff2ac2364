#include "requests/area_requests.h"

#include <optional>
#include <string_view>

#include "core/address.h"
#include "core/address_list.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "requests/file_base_requests.h"

namespace zorvik {

namespace {

constexpr char kNoDownlinkSections[] = "[DOWNLINK <Node>] -Section in CFG missing !";
constexpr char kIllegalCommand[] = "\rIllegal command : '%s' \r";
constexpr char kUnknownArea[] = "\rUnknown Area : %s \r";
constexpr char kUnlinked[] = "\rUnlinked from area : %s \r";
constexpr char kNotLinked[] = "\r%s not currently linked to area : %s \r";
constexpr char kNotAuthorized[] = "\r%s not authorized in area : %s \r";
constexpr char kAlreadyLinked[] = "\r%s already linked to area %s\r";
constexpr char kLinked[] = "\rLinked to area : %s \r";
constexpr char kUnlinkAllHeader[] = "\rCommand %%-All :\r\r";
constexpr char kUnlinkedAreaLine[] = "-%s\r";
constexpr char kUnlinkedFromAll[] = "\r%s unlinked from all areas.\r\r";
constexpr std::string_view kAreaPrefix = "AREA ";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The %-commands that later handlers answer stay in their slots.
bool IsLaterCommand(std::string_view line) {
  return StrFindNoCase(line, "RESCAN") || StrFindNoCase(line, "TIC") || StrFindNoCase(line, "PWD") ||
         IsFileBaseRequest(line);
}

// Links or unlinks the requester in the area of tag; returns the result line.
std::string LinkOrUnlink(RequestContext& ctx, const std::string& tag, bool unlink,
                         const std::string& groups) {
  const std::string& me = ctx.requesterText;
  if (!ProfileSelectSection(std::string(kAreaPrefix) + tag))
    return FormatText(kUnknownArea, Quoted(tag).c_str());
  // The key stays even when nothing changes, so the sysop sees where links go.
  if (!ProfileEntryExists("Downlinks"))
    (void)ProfileSetValue("Downlinks", "");
  std::optional<std::string> list = ProfileGetValue("Downlinks");
  if (list && list->empty())
    list.reset();

  std::string result;
  bool changed = false;
  if (unlink) {
    if (list && ContainsAddress(*list, me)) {
      result = FormatText(kUnlinked, tag.c_str());
      list = RemoveAddressFromList(*list, me);
      changed = true;
    } else {
      result = FormatText(kNotLinked, me.c_str(), tag.c_str());
    }
  } else {
    std::optional<std::string> group = ProfileGetValue("GROUP");
    if (!group || !ContainsWord(groups, *group)) {
      result = FormatText(kNotAuthorized, me.c_str(), tag.c_str());
    } else if (!list) {
      list = me;
      changed = true;
    } else if (ContainsAddress(*list, me)) {
      result = FormatText(kAlreadyLinked, me.c_str(), tag.c_str());
    } else {
      list = AppendAddressToList(*list, me);
      changed = true;
    }
    if (changed)
      result = FormatText(kLinked, tag.c_str());
  }
  if (list)
    (void)ProfileSetValue("Downlinks", *list);
  if (changed)
    MarkConfigChanged(ctx);
  return result;
}

}  // namespace

void ProcessAreaLines(RequestContext& ctx, ReplyText& reply, std::vector<std::string>& requestLines) {
  if (!ProfileSelectFirstSection("DOWNLINK")) {
    ReportError(kNoDownlinkSections);
    return;
  }
  if (!ProfileSelectSection("DOWNLINK " + ctx.requesterText))
    return;
  std::optional<std::string> groups = ProfileGetValue("Groups");
  if (!groups)
    return;

  for (std::string& line : requestLines) {
    if (line.empty())
      continue;
    if (line.find("--") != std::string::npos) {
      line.clear();  // a tear line or a separator
      continue;
    }
    if (line[0] == '%') {
      if (IsLaterCommand(line))
        continue;
      reply.AddLine(FormatText(kIllegalCommand, Quoted(line).c_str()));
      line.clear();
      continue;
    }
    std::string_view rest = line;
    bool unlink = false;
    if (rest[0] == '+') {
      rest.remove_prefix(1);
    } else if (rest[0] == '-') {
      rest.remove_prefix(1);
      unlink = true;
    }
    while (!rest.empty() && IsBlank(rest[0]))
      rest.remove_prefix(1);
    reply.AddLine(LinkOrUnlink(ctx, std::string(rest), unlink, *groups));
    line.clear();
  }
}

void UnlinkFromAll(RequestContext& ctx, ReplyText& reply) {
  reply.AddLine(FormatText(kUnlinkAllHeader));
  bool changed = false;
  for (bool ok = ProfileSelectFirstSection(kAreaPrefix); ok;
       ok = ProfileSelectNextSection(kAreaPrefix)) {
    std::optional<std::string> list = ProfileGetValue("Downlinks");
    if (!list || !ContainsAddress(*list, ctx.requesterText))
      continue;
    (void)ProfileSetValue("Downlinks", RemoveAddressFromList(*list, ctx.requesterText));
    std::string tag = ProfileCurrentSectionName()->substr(kAreaPrefix.size());
    reply.AddLine(FormatText(kUnlinkedAreaLine, tag.c_str()));
    changed = true;
  }
  reply.AddLine(FormatText(kUnlinkedFromAll, ctx.requesterText.c_str()));
  if (changed)
    MarkConfigChanged(ctx);
}

}  // namespace zorvik
