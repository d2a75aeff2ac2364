/*
 * Answers the %FIND and %NEW robot lines: each matching line gets its own reply with a file table,
 * and the line is then emptied. Follows recognises a command word, and Words splits its parameter.
 * VisibleAreas walks the Profile's AREA sections to find what the requester may see, OnlyVisible
 * drops files outside those areas and caps the count, and AddTable turns the table text into reply
 * lines. Since VisibleAreas moves the Profile's selected section, ReplyFileBaseRequests reselects
 * the section that was current on entry. NoteRescanSends records rescan deliveries in the base.
 */
#include "requests/file_base_requests.h"

#include <optional>

#include "core/address_list.h"
#include "core/format_text.h"
#include "core/profile.h"
#include "core/text.h"
#include "filebase/file_base.h"
#include "filebase/file_base_text.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace zorvik {

namespace {

constexpr std::string_view kFind = "%FIND";
constexpr std::string_view kNew = "%NEW";
constexpr char kFindHeader[] = "Command %%find %s :\r";
constexpr char kNewHeader[] = "Command %%new %s :\r";
constexpr char kContinued[] = " (continued from previous message)\r";
constexpr char kNothing[] = "\rNo file found.\r";
constexpr char kNoWords[] = "\rWhich words? %FIND WORD [WORD ...]\r";
constexpr char kBadNew[] = "\rUsage: %NEW [DAYS] [AREA], DAYS from 1 to 3650\r";
constexpr std::size_t kMaxFound = 100;
constexpr std::string_view kAreaPrefix = "AREA ";

// The command must be a whole word, in any case: "%new 30" and a bare "%NEW" match, "%NEWS" does
// not.
bool Follows(std::string_view line, std::string_view command) {
  return line.size() >= command.size() && EqualsNoCase(line.substr(0, command.size()), command) &&
         (line.size() == command.size() || IsWhiteSpace(line[command.size()]));
}

// Splits on white space and drops empty pieces; blank or empty text gives no words.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (IsWhiteSpace(c)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// The area tags the requester may see.
std::vector<std::string> VisibleAreas(const RequestContext& ctx) {
  // groups stays empty when the requester has no DOWNLINK section or that section has no Groups;
  // then only linked areas are visible.
  std::optional<std::string> groups;
  if (ProfileSelectSection("DOWNLINK " + ctx.requesterText)) groups = ProfileGetValue("Groups");
  std::vector<std::string> areas;
  for (bool ok = ProfileSelectFirstSection(kAreaPrefix); ok;
       ok = ProfileSelectNextSection(kAreaPrefix)) {
    const std::optional<std::string> group = ProfileGetValue("GROUP");
    const std::optional<std::string> downlinks = ProfileGetValue("Downlinks");
    // An area is visible when its GROUP is a word of the downlink's Groups or its Downlinks hold
    // the requester. An area without GROUP can be visible only through Downlinks.
    if ((groups && group && ContainsWord(*groups, *group)) ||
        (downlinks && ContainsAddress(*downlinks, ctx.requesterText))) {
      areas.push_back(ProfileCurrentSectionName()->substr(kAreaPrefix.size()));
    }
  }
  return areas;
}

// Keeps the base's order, compares area tags in any case, and stops once kMaxFound (100) files are
// kept. Kept files are moved out of the by-value copy.
std::vector<KnownFile> OnlyVisible(std::vector<KnownFile> files, const std::vector<std::string>& areas) {
  std::vector<KnownFile> kept;
  for (KnownFile& file : files) {
    for (const std::string& area : areas) {
      if (EqualsNoCase(area, file.area)) {
        kept.push_back(std::move(file));
        break;
      }
    }
    if (kept.size() >= kMaxFound) break;
  }
  return kept;
}

void AddTable(ReplyText& reply, const std::vector<KnownFile>& files) {
  if (files.empty()) {
    reply.AddLine(kNothing);
    return;
  }
  // The table text is cut at each '\n', and every piece becomes a reply line ending in '\r'. A
  // final '\n' adds no empty line: for "a\nb\n" the loop stops with start at 4, the text size.
  std::string text = FileTableText(files);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    reply.AddLine(text.substr(start, stop - start) + "\r");
    start = stop + 1;
  }
}

void ReplyFind(RequestContext& ctx, std::string_view rest) {
  const std::vector<std::string> words = Words(rest);
  const std::string joined = std::string(SkipWhiteSpace(rest));
  // The second text heads each continuation message.
  ReplyText reply(ctx, FormatText(kFindHeader, joined.c_str()),
                  FormatText(kFindHeader, joined.c_str()) + kContinued);
  if (words.empty()) {
    reply.AddLine(kNoWords);
  } else {
    // The base gives more than are shown: some may lie in areas not shown.
    AddTable(reply, OnlyVisible(FileBaseFind(words, kMaxFound * 20), VisibleAreas(ctx)));
  }
  reply.Finish("\r");
}

void ReplyNew(RequestContext& ctx, std::string_view rest) {
  const std::vector<std::string> words = Words(rest);
  const std::string joined = std::string(SkipWhiteSpace(rest));
  ReplyText reply(ctx, FormatText(kNewHeader, joined.c_str()),
                  FormatText(kNewHeader, joined.c_str()) + kContinued);
  // The first word counts as a day number only if it is all digits, and it must pass ParseDays.
  // "30 TOOLS" gives 30 days in TOOLS; "TOOLS" gives 7 days; "TOOLS 30" or three words is refused
  // with kBadNew.
  int days = 7;
  std::string area;
  bool usable = words.size() <= 2;
  for (std::size_t i = 0; usable && i < words.size(); ++i) {
    if (i == 0 && words[i].find_first_not_of("0123456789") == std::string::npos) {
      const std::optional<int> parsed = ParseDays(words[i]);
      usable = parsed.has_value();
      days = parsed.value_or(days);
    } else if (area.empty()) {
      area = words[i];
    } else {
      usable = false;
    }
  }
  if (!usable) {
    reply.AddLine(kBadNew);
  } else {
    // The cutoff is days times 86400 seconds before now, so 7 days reach back 604800 seconds. An
    // empty area is passed when none was given.
    AddTable(reply, OnlyVisible(FileBaseRecent(Now() - days * 86400L, area), VisibleAreas(ctx)));
  }
  reply.Finish("\r");
}

}  // namespace

void NoteRescanSends(const std::vector<RescanFile>& files, FidoAddress requester) {
  const std::string downlink = FormatAddressFull(requester);
  const std::time_t now = Now();
  for (const RescanFile& file : files) {
    // Section names no longer than "AREA " are skipped, so the tag passed on is never empty. The
    // result of noting each file is ignored.
    if (file.areaSection.size() <= kAreaPrefix.size()) continue;
    (void)FileBaseNoteSent(file.areaSection.substr(kAreaPrefix.size()),
                           JoinPath(file.directory, file.fileName), downlink, now);
  }
}

bool IsFileBaseRequest(std::string_view line) {
  return Follows(line, kFind) || Follows(line, kNew);
}

void ReplyFileBaseRequests(RequestContext& ctx, std::vector<std::string>& requestLines) {
  // The reply functions select other Profile sections, so the one current on entry is remembered
  // here and reselected at the end.
  const std::optional<std::string> current = ProfileCurrentSectionName();
  for (std::string& line : requestLines) {
    const std::string_view text = SkipWhiteSpace(line);
    if (Follows(text, kFind)) {
      ReplyFind(ctx, text.substr(kFind.size()));
    } else if (Follows(text, kNew)) {
      ReplyNew(ctx, text.substr(kNew.size()));
    } else {
      // Lines that hold neither command stay untouched; only answered lines are cleared.
      continue;
    }
    line.clear();
  }
  if (current) (void)ProfileSelectSection(*current);
}

}  // namespace zorvik
