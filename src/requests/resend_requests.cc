/*
 * Answers %RESEND lines: each line gives a file name and an optional area tag, which is looked up
 * in the FILES.BBS of the areas the requester is linked to, and a found file becomes a RescanFile.
 * ResendOneLine only parses, checks and collects; SendFilesOfCommandLines finds the lines, posts
 * the reply and sends the files. The profile's current section is the shared state:
 * ProfileSelectSection and the section walk move it, and FindListedFile and RequesterLinked read
 * the section that is current at the time.
 */
#include "requests/resend_requests.h"

#include <optional>
#include <string_view>

#include "core/address_list.h"
#include "core/file_utils.h"
#include "core/format_text.h"
#include "core/profile.h"
#include "core/text.h"
#include "core/text_lines.h"
#include "listing/files_bbs.h"
#include "platform/fs.h"
#include "requests/rescan.h"

namespace zorvik {

namespace {

constexpr std::string_view kCommand = "%resend";
constexpr char kHeader[] = "Command %resend :\r\r";
constexpr char kContinued[] = "Command %resend : (continued from previous message)\r\r";
// The doubled percent sign prints one literal '%' through FormatText.
constexpr char kMissingName[] = "Ignored line  : '%s' - write %%RESEND NAME [AREA]\r";
constexpr char kUnknownArea[] = "Unknown area  : '%s' \r";
constexpr char kNotLinked[] = "Not linked to : '%s' -> resend not possible\r";
constexpr char kNotFound[] = "Not found     : '%s' in %s\r";
constexpr char kSending[] = "Sending again : '%s' from area '%s'\r";
constexpr std::string_view kAreaPrefix = "AREA ";

// A name from a request is data: one naming another directory (or holding a
// line break the flow file would take apart) is never looked for.
bool SafeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..")
    return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\')
      return false;
  }
  return true;
}

// The file listed as name in the FILES.BBS of the current area section.
std::optional<RescanFile> FindListedFile(const std::string& section, std::string_view name) {
  std::optional<std::string> directory = ProfileGetValue("PATH");
  if (!directory)
    return std::nullopt;
  std::optional<std::string> listPath = FindPathNoCase(*directory, kFilesBbsName);
  std::optional<std::string> listing;
  if (listPath)
    listing = ReadWholeFile(*listPath);
  if (!listing)
    return std::nullopt;
  std::string_view text = *listing;
  while (!text.empty()) {
    std::string_view line = TakeLine(&text);
    // Lines that begin with a blank continue the description of the entry above and name no file.
    if (line.empty() || line[0] == ' ')
      continue;
    const std::size_t blank = line.find(' ');
    if (ToUpperAscii(line.substr(0, blank)) != ToUpperAscii(name))
      continue;
    // The listing may spell the name in another case than the disk; the name found on disk is the
    // one stored and sent.
    std::optional<std::string> onDisk = FindNameNoCase(*directory, line.substr(0, blank));
    if (!onDisk)
      return std::nullopt;
    const std::string path = JoinPath(*directory, *onDisk);
    if (!FileExists(path) || IsSymbolicLink(path))
      return std::nullopt;
    RescanFile file;
    file.areaSection = section;
    file.fileName = *onDisk;
    file.directory = *directory;
    // An entry without text after its name, such as "FOO.ZIP", gets a description of one blank.
    file.description = blank != std::string_view::npos && blank + 1 < line.size()
                           ? std::string(line.substr(blank + 1))
                           : std::string(" ");
    file.crc32 = FileCrc32(path);
    return file;
  }
  return std::nullopt;
}

bool RequesterLinked(const RequestContext& ctx) {
  // An area without a Downlinks key counts as not linked.
  std::optional<std::string> downlinks = ProfileGetValue("Downlinks");
  return downlinks && ContainsAddress(*downlinks, ctx.requesterText);
}

// Skips leading white space, returns the word up to the next white space and leaves the rest after
// it; for " A.ZIP NEWS" it returns "A.ZIP" and leaves " NEWS".
std::string_view NextWord(std::string_view* rest) {
  *rest = SkipWhiteSpace(*rest);
  std::size_t end = 0;
  while (end < rest->size() && !IsWhiteSpace((*rest)[end]))
    ++end;
  std::string_view word = rest->substr(0, end);
  rest->remove_prefix(end);
  return word;
}

// One %RESEND line: its reply line, and the file found.
void ResendOneLine(RequestContext& ctx, const std::string& line, std::string_view rest,
                   ReplyText& reply, std::vector<RescanFile>* files) {
  const std::string name(NextWord(&rest));
  const std::string tag(NextWord(&rest));
  // No word, or a third word such as in "%RESEND A B C", makes the whole line ignored.
  if (name.empty() || !SkipWhiteSpace(rest).empty()) {
    reply.AddLine(FormatText(kMissingName, Quoted(line).c_str()));
    return;
  }
  // A named area is checked before the search, so an unknown tag and an unlinked area each get
  // their own reply line.
  if (!tag.empty()) {
    const std::string section = std::string(kAreaPrefix) + tag;
    if (!ProfileSelectSection(section)) {
      reply.AddLine(FormatText(kUnknownArea, Quoted(tag).c_str()));
      return;
    }
    if (!RequesterLinked(ctx)) {
      reply.AddLine(FormatText(kNotLinked, Quoted(tag).c_str()));
      return;
    }
  }
  std::optional<RescanFile> found;
  // An unsafe name skips the search and is answered as not found.
  if (SafeName(name)) {
    // Walks every area section in profile order until a file is found; each step changes the
    // current section, which FindListedFile then reads. With a tag, only the section whose name
    // after "AREA " equals it, ignoring case, is searched.
    for (bool ok = ProfileSelectFirstSection(kAreaPrefix); ok && !found;
         ok = ProfileSelectNextSection(kAreaPrefix)) {
      const std::string section = *ProfileCurrentSectionName();
      if (!tag.empty() && !EqualsNoCase(section.substr(kAreaPrefix.size()), tag))
        continue;
      // Without a tag, areas the requester is not linked to are passed over silently.
      if (RequesterLinked(ctx))
        found = FindListedFile(section, name);
    }
  }
  if (!found) {
    reply.AddLine(FormatText(kNotFound, Quoted(name).c_str(),
                             tag.empty() ? "your areas" : Quoted(tag).c_str()));
    return;
  }
  // The area is shown without its "AREA " prefix and the file under its name on disk.
  reply.AddLine(FormatText(kSending, found->fileName.c_str(),
                           found->areaSection.substr(kAreaPrefix.size()).c_str()));
  files->push_back(std::move(*found));
}

}  // namespace

void ResendFiles(RequestContext& ctx, std::vector<std::string>& requestLines) {
  SendFilesOfCommandLines(ctx, requestLines, kCommand, kHeader, kContinued, ResendOneLine);
}

}  // namespace zorvik
