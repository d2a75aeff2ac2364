/*
 * Builds the informational replies to a downlink's netmail requests from the profile. These are
 * the help file, the areas whose Downlinks name the requester, and the areas of the groups its
 * DOWNLINK section grants (either all of them or only the unlinked ones). Each reply goes through
 * a ReplyText, which splits a long listing into several messages under the continuation header.
 * The listings walk the AREA sections with ProfileSelectFirstSection and ProfileSelectNextSection.
 * The helpers read values of whichever section is current, so they are called only while the loop
 * has an AREA section selected.
 */
#include "requests/listing_replies.h"

#include <optional>
#include <string>
#include <string_view>

#include "core/address.h"
#include "core/address_list.h"
#include "core/file_utils.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/settings.h"

namespace zorvik {

namespace {

constexpr char kHelpHeader[] = "Command %help : \r";
constexpr char kHelpContinued[] = "Command %help : (continued from previous message)\r\r";
constexpr char kNoHelpFile[] = "Help requested, no Helpfile !!";
constexpr char kNoHelp[] = "Sorry, no help available. Inform SysOp ! \r\r";

// The tag is padded to 12 columns and the description cut at 50 characters. The linked variant
// puts '*' where the first blank is, so both kinds of line stay aligned.
constexpr char kAreaLine[] = "   %-12s  [%s] %.50s\r";
constexpr char kLinkedAreaLine[] = "  *%-12s  [%s] %.50s\r";
constexpr std::string_view kAreaPrefix = "AREA ";

struct ListingTexts {
  const char* header;
  const char* continuationHeader;
  const char* secondLine;
  const char* closing;
};

constexpr ListingTexts kQueryTexts = {
    "Command %query :\r\r", "Command %query : (continued from previous message)\r\r",
    "You are currently connected to following Groups / Areas : \r\r", "\r\r"};
constexpr ListingTexts kListTexts = {
    "Command %list :\r\r", "Command %list : (continued from previous message)\r\r",
    "You are allowed to connect to following areas : \r\r",
    "\r '*' = already connected to this area\r"};
constexpr ListingTexts kUnlinkedTexts = {
    "Command %unlinked :\r\r", "Command %unlinked : (continued from previous message)\r\r",
    "You are currently NOT connected to following areas : \r\r", "\r\r"};

// The second line follows the header in the first message and the continuation header in every
// further one, so each message of a listing repeats it.
ReplyText StartListing(RequestContext& ctx, const ListingTexts& texts) {
  return ReplyText(ctx, std::string(texts.header) + texts.secondLine,
                   std::string(texts.continuationHeader) + texts.secondLine);
}

// The listing line of the current area section; a missing GROUP shows as
// empty brackets, a missing DESC as one blank.
std::string AreaLine(const char* format) {
  // The tag is the section name after "AREA ", e.g. "AREA NEWS" gives "NEWS"; so this is only
  // called with an AREA section current.
  std::string tag = ProfileCurrentSectionName()->substr(kAreaPrefix.size());
  std::string group = ProfileGetValue("GROUP").value_or("");
  std::string desc = ProfileGetValue("DESC").value_or(" ");
  return FormatText(format, tag.c_str(), group.c_str(), desc.c_str());
}

// Reads the current section's Downlinks; an area without Downlinks holds no one.
bool HoldsRequester(const RequestContext& ctx) {
  std::optional<std::string> list = ProfileGetValue("Downlinks");
  return list && ContainsAddress(*list, ctx.requesterText);
}

}  // namespace

void ReplyHelp(RequestContext& ctx) {
  ReplyText reply(ctx, kHelpHeader, kHelpContinued);
  std::optional<std::string> help;
  if (MainSettings.helpFile)
    help = ReadWholeTextFile(*MainSettings.helpFile);
  if (!help) {
    ReportError(kNoHelpFile);
    reply.Finish(kNoHelp);
    return;
  }
  // Line by line, so that a long help file continues in further messages.
  std::string_view rest = *help;
  // Each piece keeps its trailing CR, and a last piece without CR is taken whole, e.g. "a\rb" adds
  // "a\r" and then "b".
  while (!rest.empty()) {
    std::size_t end = rest.find('\r');
    end = end == std::string_view::npos ? rest.size() : end + 1;
    reply.AddLine(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  reply.Finish("\r");
}

void ReplyQuery(RequestContext& ctx) {
  ReplyText reply = StartListing(ctx, kQueryTexts);
  for (bool ok = ProfileSelectFirstSection(kAreaPrefix); ok;
       ok = ProfileSelectNextSection(kAreaPrefix)) {
    // Only Downlinks is checked, not GROUP, so linked areas outside the requester's granted groups
    // are listed too.
    if (HoldsRequester(ctx))
      reply.AddLine(AreaLine(kAreaLine));
  }
  reply.Finish(kQueryTexts.closing);
}

void ReplyAreaList(RequestContext& ctx, AreaListMode mode) {
  if (!ProfileSelectSection("DOWNLINK " + ctx.requesterText))
    return;
  // Groups is read while the DOWNLINK section is still current, before the area loop moves the
  // profile to AREA sections.
  std::optional<std::string> groups = ProfileGetValue("Groups");
  if (!groups)
    return;
  const ListingTexts& texts = mode == AreaListMode::All ? kListTexts : kUnlinkedTexts;
  ReplyText reply = StartListing(ctx, texts);
  for (bool ok = ProfileSelectFirstSection(kAreaPrefix); ok;
       ok = ProfileSelectNextSection(kAreaPrefix)) {
    std::optional<std::string> group = ProfileGetValue("GROUP");
    // Areas without a GROUP are never listed here, even when the requester is linked to them.
    if (!group || !ContainsWord(*groups, *group))
      continue;
    const bool linked = HoldsRequester(ctx);
    if (mode == AreaListMode::All)
      reply.AddLine(AreaLine(linked ? kLinkedAreaLine : kAreaLine));
    else if (!linked)
      reply.AddLine(AreaLine(kAreaLine));
  }
  reply.Finish(texts.closing);
}

}  // namespace zorvik
