/*
 * Handles a downlink's area requests. Each line names an area or a mask, with an optional '+' or
 * '-', and the requester's address is added to or removed from that area's Downlinks. A link must
 * be allowed by the downlink's Groups and MaxAreas. An area that is not configured may be passed
 * up to an uplink. Handled lines are cleared, so later handlers see only the %-commands left for
 * them; UnlinkFromAll removes the requester from every area.
 */
#include "requests/area_requests.h"

#include <optional>
#include <string_view>

#include "core/address.h"
#include "core/address_list.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "requests/file_base_requests.h"
#include "requests/area_masks.h"
#include "requests/passed_up_requests.h"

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
// The format's "%%" yields one '%', so the header reads "Command %-All :".
constexpr char kUnlinkAllHeader[] = "\rCommand %%-All :\r\r";
constexpr char kUnlinkedAreaLine[] = "-%s\r";
constexpr char kUnlinkedFromAll[] = "\r%s unlinked from all areas.\r\r";
constexpr char kNoAreaMatches[] = "\rNo area of your groups matches : %s \r";
constexpr char kAreaLimit[] =
    "\rNot linked to area : %s (you are linked to %ld areas, the limit of this node) \r";
constexpr std::string_view kAreaPrefix = "AREA ";

// The downlink's MaxAreas and the areas it is linked to: a link that
// would pass the limit is refused. No MaxAreas (or 0): no limit.
struct LinkBudget {
  long limit = 0;
  long linked = 0;
  // With limit 5, a sixth link is refused once linked reaches 5; a limit of 0 or below never
  // refuses.
  bool Exhausted() const { return limit > 0 && linked >= limit; }
};

// MaxAreas is read from the current section, so the requester's DOWNLINK section must be selected
// when this is called. The walk then leaves an AREA section selected.
LinkBudget ReadLinkBudget(const std::string& me) {
  LinkBudget budget;
  if (std::optional<std::string> limit = ProfileGetValue("MaxAreas"))
    budget.limit = ParseDecimal(*limit);
  // Without a limit there is nothing to enforce, so the areas are not counted.
  if (budget.limit <= 0)
    return budget;
  for (bool ok = ProfileSelectFirstSection(kAreaPrefix); ok;
       ok = ProfileSelectNextSection(kAreaPrefix)) {
    std::optional<std::string> list = ProfileGetValue("Downlinks");
    if (list && ContainsAddress(*list, me))
      ++budget.linked;
  }
  // Areas already asked of uplinks for this requester count against the same limit.
  budget.linked += PassedUpCountFor(me);
  return budget;
}

struct LinkResult {
  std::string line;
  bool changed = false;
  bool overLimit = false;
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The %-commands that later handlers answer stay in their slots.
bool IsLaterCommand(std::string_view line) {
  // A match anywhere in the line is enough. Such lines are left uncleared for the handlers that
  // come later.
  return StrFindNoCase(line, "RESCAN") || StrFindNoCase(line, "TIC") || StrFindNoCase(line, "PWD") ||
         StrFindNoCase(line, "RESEND") || IsFileBaseRequest(line);
}

// Links or unlinks the requester in the area of tag; returns the result line.
LinkResult LinkOrUnlink(RequestContext& ctx, const std::string& tag, bool unlink,
                        const std::string& groups, LinkBudget& budget) {
  const std::string& me = ctx.requesterText;
  // Selecting the area's section also makes it current for the Downlinks and GROUP reads below.
  if (!ProfileSelectSection(std::string(kAreaPrefix) + tag)) {
    // An area an uplink offers is asked of it, within the same limit.
    if (!unlink) {
      // The limit applies only to an area an uplink offers; any other unknown tag goes on to
      // PassUpAreaRequest.
      if (budget.Exhausted() && OfferedByUplink(tag, groups))
        return {FormatText(kAreaLimit, Quoted(tag).c_str(), budget.linked), false, true};
      bool asked = false;
      if (std::optional<std::string> line = PassUpAreaRequest(ctx, tag, groups, &asked)) {
        // Only a request actually asked of an uplink uses up a slot; a reply line without an ask
        // leaves the budget as it was.
        budget.linked += asked ? 1 : 0;
        return {*line, asked};
      }
    }
    // This is also the answer for unlinking an unknown area, since nothing is passed up for an
    // unlink.
    return {FormatText(kUnknownArea, Quoted(tag).c_str()), false};
  }
  // The key stays even when nothing changes, so the sysop sees where links go.
  if (!ProfileEntryExists("Downlinks"))
    (void)ProfileSetValue("Downlinks", "");
  std::optional<std::string> list = ProfileGetValue("Downlinks");
  // An empty Downlinks counts as no list, so a first link sets it to the requester's address
  // alone.
  if (list && list->empty())
    list.reset();

  std::string result;
  bool changed = false;
  bool overLimit = false;
  if (unlink) {
    if (list && ContainsAddress(*list, me)) {
      result = FormatText(kUnlinked, tag.c_str());
      list = RemoveAddressFromList(*list, me);
      changed = true;
      // An unlink frees a slot for later lines of the same request.
      --budget.linked;
    } else {
      result = FormatText(kNotLinked, me.c_str(), tag.c_str());
    }
  } else {
    std::optional<std::string> group = ProfileGetValue("GROUP");
    if (!group || !ContainsWord(groups, *group)) {
      result = FormatText(kNotAuthorized, me.c_str(), tag.c_str());
    } else if (list && ContainsAddress(*list, me)) {
      result = FormatText(kAlreadyLinked, me.c_str(), tag.c_str());
    } else if (budget.Exhausted()) {
      result = FormatText(kAreaLimit, tag.c_str(), budget.linked);
      // overLimit lets the mask handler list a refusal it would otherwise drop.
      overLimit = true;
    } else {
      list = list ? AppendAddressToList(*list, me) : me;
      changed = true;
      ++budget.linked;
    }
    // Only a new link replaces the result; the refusal lines chosen above stay as they are.
    if (changed)
      result = FormatText(kLinked, tag.c_str());
  }
  // An empty list stays as the empty key set above; a non-empty list is written back whether or
  // not it changed.
  if (list)
    (void)ProfileSetValue("Downlinks", *list);
  if (changed)
    MarkConfigChanged(ctx);
  return {result, changed, overLimit};
}

// A mask links (or unlinks) every matching area of the downlink's groups.
// Only what changed is listed: "+*" must not answer with every area the
// downlink has already.
void LinkOrUnlinkMask(RequestContext& ctx, ReplyText& reply, const std::string& mask,
                      bool unlink, const std::string& groups, LinkBudget& budget) {
  bool any = false;
  for (const std::string& tag : AreasMatchingMask(mask, groups)) {
    // The budget is shared, so later areas see the count grow. With limit 3 and 2 areas linked,
    // "+OS2.*" matching four new areas links one and reports three over the limit. Each call
    // reselects its own area by tag, so AreasMatchingMask's walk leaving another section current
    // does no harm.
    LinkResult result = LinkOrUnlink(ctx, tag, unlink, groups, budget);
    if (result.changed || result.overLimit) {
      reply.AddLine(result.line);
      any = true;
    }
  }
  // Nothing changed and nothing was refused, for example when every matching area is already
  // linked.
  if (!any)
    reply.AddLine(FormatText(kNoAreaMatches, Quoted(mask).c_str()));
}

}  // namespace

void ProcessAreaLines(RequestContext& ctx, ReplyText& reply, std::vector<std::string>& requestLines) {
  // The requester's own section first: only without it is the list of
  // sections walked, to tell a node without DOWNLINK sections at all.
  if (!ProfileSelectSection("DOWNLINK " + ctx.requesterText)) {
    // When other DOWNLINK sections exist but none is the requester's, it returns without reporting
    // an error.
    if (!ProfileSelectFirstSection("DOWNLINK"))
      ReportError(kNoDownlinkSections);
    return;
  }
  std::optional<std::string> groups = ProfileGetValue("Groups");
  // A DOWNLINK section without Groups handles no line, so every line stays for the later handlers.
  if (!groups)
    return;
  // The budget is read once and then kept current as each line links or unlinks.
  LinkBudget budget = ReadLinkBudget(ctx.requesterText);

  for (std::string& line : requestLines) {
    if (line.empty())
      continue;
    // "--" anywhere in a line, not just at its start, discards the line.
    if (line.find("--") != std::string::npos) {
      line.clear();  // a tear line or a separator
      continue;
    }
    if (line[0] == '%') {
      if (IsLaterCommand(line))
        continue;
      // An unknown %-command is answered here and cleared, so no later handler sees it.
      reply.AddLine(FormatText(kIllegalCommand, Quoted(line).c_str()));
      line.clear();
      continue;
    }
    std::string_view rest = line;
    bool unlink = false;
    // A line without '+' or '-' is a link request.
    if (rest[0] == '+') {
      rest.remove_prefix(1);
    } else if (rest[0] == '-') {
      rest.remove_prefix(1);
      unlink = true;
    }
    // "+ OS2.UTIL" and "+OS2.UTIL" name the same tag; blanks after the tag are kept.
    while (!rest.empty() && IsBlank(rest[0]))
      rest.remove_prefix(1);
    const std::string tag(rest);
    if (IsAreaMask(tag))
      LinkOrUnlinkMask(ctx, reply, tag, unlink, *groups, budget);
    else
      reply.AddLine(LinkOrUnlink(ctx, tag, unlink, *groups, budget).line);
    // Every line handled here is cleared, so later handlers skip it.
    line.clear();
  }
}

void UnlinkFromAll(RequestContext& ctx, ReplyText& reply) {
  reply.AddLine(FormatText(kUnlinkAllHeader));
  bool changed = false;
  // Unlike a '-' line, this ignores the downlink's Groups and the budget, and removes the
  // requester from every area that lists it.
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
  // The closing line is sent even when the requester was linked to no area.
  reply.AddLine(FormatText(kUnlinkedFromAll, ctx.requesterText.c_str()));
  if (changed)
    MarkConfigChanged(ctx);
}

}  // namespace zorvik
