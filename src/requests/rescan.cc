#include "requests/rescan.h"

#include "requests/file_base_requests.h"

#include <ctime>
#include <optional>
#include <string_view>

#include "core/address.h"
#include "core/address_list.h"
#include "core/file_utils.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/text_lines.h"
#include "distribution/forward.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "listing/files_bbs.h"

namespace zorvik {

namespace {

constexpr std::string_view kCommand = "%rescan";
constexpr char kHeader[] = "Command %rescan :\r\r";
constexpr char kContinued[] = "Command %rescan : (continued from previous message)\r\r";
constexpr char kExtraParameters[] = "Ignored line  : '%s' - illegal extra parameter(s)\r";
constexpr char kUnknownArea[] = "Unknown area  : '%s' \r";
constexpr char kNotLinked[] = "Not linked to : '%s' -> rescan not possible\r";
constexpr char kScanning[] = "Now scanning  : '%s' for files not older than %d days\r";
constexpr char kFound[] = "                 %d file(s) found and forwarded\r";
constexpr char kNothing[] = "                 ** nothing to send\r";
constexpr char kOverLimit[] =
    "                 %d more file(s) not sent: one rescan sends at most %d, ask for fewer days\r";
constexpr char kLogSent[] = "Rescan: %d file(s) sent to node '%s'";
constexpr std::string_view kAreaPrefix = "AREA ";
constexpr std::time_t kSecondsPerDay = 86400;

struct RescanLine {
  std::string tag;
  long days = 0;
  bool extraParameters = false;
};

// "TAG" or "TAG , DAYS" after the command word. Days of 0, below 0 or above
// RESCANOLDEST mean RESCANOLDEST.
RescanLine ParseRescanLine(std::string_view rest) {
  RescanLine parsed;
  const long oldest = MainSettings.rescanOldest;
  rest = SkipWhiteSpace(rest);
  std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) {
    parsed.tag = std::string(rest);  // trailing blanks belong to the tag
    parsed.days = oldest;
    return parsed;
  }
  std::string_view tag = rest.substr(0, comma);
  while (!tag.empty() && IsWhiteSpace(tag.back()))
    tag.remove_suffix(1);
  parsed.tag = std::string(tag);
  std::string_view number = SkipWhiteSpace(rest.substr(comma + 1));
  std::size_t end = 0;
  parsed.days = ParseDecimal(number, &end);
  if (end < number.size())
    parsed.extraParameters = true;
  if (parsed.days <= 0 || parsed.days > oldest)
    parsed.days = oldest;
  return parsed;
}

struct FilesBbsEntry {
  std::string name;
  std::string description;
};

// The entries of a FILES.BBS text: the name up to the first blank, the
// description after it (a single blank when there is none). Lines that
// begin with a blank continue a description and name no file.
std::vector<FilesBbsEntry> ReadFilesBbsEntries(std::string_view text) {
  std::vector<FilesBbsEntry> entries;
  while (!text.empty()) {
    std::string_view line = TakeLine(&text);
    if (line.empty())
      continue;
    const std::size_t blank = line.find(' ');
    if (blank == 0)
      continue;
    std::string_view description = " ";
    if (blank != std::string_view::npos && blank + 1 < line.size())
      description = line.substr(blank + 1);
    entries.push_back(FilesBbsEntry{std::string(line.substr(0, blank)), std::string(description)});
  }
  return entries;
}

// Collects the recent files of the area in directory into files until it
// holds kMaxRescanFiles; returns how many recent files the area has in all,
// or nullopt when its FILES.BBS cannot be read or is empty.
std::optional<std::size_t> CollectAreaFiles(const std::string& section,
                                            const std::string& directory, long days,
                                            std::vector<RescanFile>* files) {
  std::optional<std::string> listPath = FindPathNoCase(directory, kFilesBbsName);
  std::optional<std::string> listing;
  if (listPath)
    listing = ReadWholeFile(*listPath);
  if (!listing || listing->empty())
    return std::nullopt;
  const std::time_t cutoff = Now() - static_cast<std::time_t>(days) * kSecondsPerDay;
  std::size_t found = 0;
  for (FilesBbsEntry& entry : ReadFilesBbsEntries(*listing)) {
    // A listed name is looked up inside the area only; one naming another
    // directory is never found. The TIC names the file as it lies on disk,
    // the name under which the mailer sends it.
    std::optional<std::string> name = FindNameNoCase(directory, entry.name);
    if (!name)
      continue;
    const std::string path = JoinPath(directory, *name);
    if (!FileExists(path) || FileOlderThan(path, cutoff))
      continue;
    ++found;
    if (files->size() >= kMaxRescanFiles)
      continue;
    RescanFile file;
    file.areaSection = section;
    file.fileName = std::move(*name);
    file.directory = directory;
    file.description = std::move(entry.description);
    file.crc32 = FileCrc32(path);
    files->push_back(std::move(file));
  }
  return found;
}

// One %RESCAN line: appends its block to reply and its files to files.
void RescanOneLine(RequestContext& ctx, const std::string& line, std::string_view rest,
                   ReplyText& reply, std::vector<RescanFile>* files) {
  RescanLine parsed = ParseRescanLine(rest);
  if (parsed.extraParameters) {
    reply.AddLine(FormatText(kExtraParameters, Quoted(line).c_str()));
    return;
  }
  const std::string section = std::string(kAreaPrefix) + parsed.tag;
  if (!ProfileSelectSection(section)) {
    reply.AddLine(FormatText(kUnknownArea, Quoted(parsed.tag).c_str()));
    return;
  }
  std::optional<std::string> downlinks = ProfileGetValue("Downlinks");
  if (!downlinks || !ContainsAddress(*downlinks, ctx.requesterText)) {
    reply.AddLine(FormatText(kNotLinked, parsed.tag.c_str()));
    return;
  }
  reply.AddLine(FormatText(kScanning, parsed.tag.c_str(), static_cast<int>(parsed.days)));
  std::optional<std::string> directory = ProfileGetValue("PATH");
  if (!directory)
    return;
  const std::size_t before = files->size();
  std::optional<std::size_t> found = CollectAreaFiles(section, *directory, parsed.days, files);
  if (!found)
    return;
  const std::size_t taken = files->size() - before;
  if (taken == 0)
    reply.AddLine(kNothing);
  else
    reply.AddLine(FormatText(kFound, static_cast<int>(taken)));
  if (*found > taken) {
    reply.AddLine(FormatText(kOverLimit, static_cast<int>(*found - taken),
                             static_cast<int>(kMaxRescanFiles)));
  }
}

}  // namespace

void SendFilesOfCommandLines(RequestContext& ctx, std::vector<std::string>& requestLines,
                             std::string_view command, const std::string& header,
                             const std::string& continued, SendingLineHandler handle) {
  ReplyText reply(ctx, header, continued);
  std::vector<RescanFile> files;
  for (std::string& line : requestLines) {
    if (line.empty())
      continue;
    std::optional<std::size_t> at = StrFindNoCase(line, command);
    if (!at)
      continue;
    handle(ctx, line, std::string_view(line).substr(*at + command.size()), reply, &files);
    line.clear();
  }
  reply.Finish("");
  if (ctx.deferredForwards != nullptr) {
    ctx.deferredForwards->insert(ctx.deferredForwards->end(), files.begin(), files.end());
    return;
  }
  SendRescannedFiles(files, ctx.requester, false);
}

void RescanAreas(RequestContext& ctx, std::vector<std::string>& requestLines) {
  SendFilesOfCommandLines(ctx, requestLines, kCommand, kHeader, kContinued, RescanOneLine);
}

void SendRescannedFiles(const std::vector<RescanFile>& files, FidoAddress requester,
                        bool resumed) {
  if (files.empty())
    return;
  WriteLog(FormatText(kLogSent, static_cast<int>(files.size()), FormatAddress(requester).c_str()));
  std::optional<std::string> current = ProfileCurrentSectionName();
  ForwardRescanFiles(files, requester, resumed);
  NoteRescanSends(files, requester);
  if (current)
    (void)ProfileSelectSection(*current);
}

}  // namespace zorvik
