#include "tic/tic_file.h"

#include <cinttypes>
#include <cstdio>

#include "platform/clock.h"
#include "platform/fs.h"

namespace zorvik {

TicRecord CurrentTic;

namespace {

enum class LoadResult { Ok, Unreadable, TooLarge };

// Reads at most kTicMaxFileBytes + 1 bytes, so that an oversized file is
// recognised without loading it and without trusting a size taken earlier.
LoadResult LoadTicText(const std::string& path, std::string* text) {
  UniqueFile file = OpenFile(path, "rb");
  if (!file)
    return LoadResult::Unreadable;
  char chunk[16384];
  while (text->size() <= kTicMaxFileBytes) {
    std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    if (got == 0)
      break;
    text->append(chunk, got);
  }
  if (std::ferror(file.get()))
    return LoadResult::Unreadable;
  if (text->size() > kTicMaxFileBytes)
    return LoadResult::TooLarge;
  return LoadResult::Ok;
}

// A line matches a keyword when it starts with the keyword and one blank;
// that is what keeps "Areadesc" from matching "Area" and "Ldesc" "Desc".
bool MatchesKeyword(std::string_view line, std::string_view keyword) {
  return line.size() > keyword.size() && line[keyword.size()] == ' ' &&
         EqualsNoCase(line.substr(0, keyword.size()), keyword);
}

struct SingleField {
  std::string_view keyword;
  std::optional<std::string> TicRecord::*field;
};

constexpr SingleField kSingleFields[] = {
    {"File", &TicRecord::file},         {"Desc", &TicRecord::desc},
    {"Replaces", &TicRecord::replaces}, {"From", &TicRecord::from},
    {"Crc", &TicRecord::crc},           {"Area", &TicRecord::area},
    {"Areadesc", &TicRecord::areaDesc}, {"Size", &TicRecord::size},
    {"Pw", &TicRecord::password},       {"Origin", &TicRecord::origin},
};

constexpr SingleField kLineLists[] = {
    {"Seenby", &TicRecord::seenbyLines},
    {"Ldesc", &TicRecord::longDescLines},
    {"Path", &TicRecord::pathLines},
};

void ParseLine(std::string_view line, TicRecord* record) {
  for (const SingleField& single : kSingleFields) {
    std::optional<std::string>& value = record->*single.field;
    if (value || !MatchesKeyword(line, single.keyword))
      continue;
    value = std::string(line.substr(single.keyword.size() + 1));
  }
  for (const SingleField& list : kLineLists) {
    if (!MatchesKeyword(line, list.keyword))
      continue;
    std::optional<std::string>& lines = record->*list.field;
    if (!lines)
      lines.emplace();
    lines->append(line);
    lines->push_back('\n');
  }
}

void CutAtAtSign(std::optional<std::string>* value) {
  if (!*value)
    return;
  std::size_t at = (*value)->find('@');
  if (at != std::string::npos)
    (*value)->erase(at);
}

void DropIfEmpty(std::optional<std::string>* value) {
  if (*value && (*value)->empty())
    value->reset();
}

// File and Replaces are looked up beside the TIC and in the area: a value
// that names a directory part, a drive, or the directory itself would reach
// outside of them.
void DropIfNotPlainName(std::optional<std::string>* value) {
  if (!*value)
    return;
  if (!TicPlainFileName(**value))
    value->reset();
}

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "UTC+0100", "UTC-0500", "UTC+0530": the zone of the local time beside it.
std::string UtcOffsetText(std::time_t now) {
  const long offset = UtcOffsetSeconds(now);
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char text[32];
  std::snprintf(text, sizeof text, "UTC%c%02ld%02ld", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return text;
}

// The value without surrounding blanks and line ends; empty when it holds
// nothing else.
std::string_view Trimmed(const std::optional<std::string>& value) {
  if (!value)
    return {};
  std::string_view text = *value;
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void AppendLine(std::string* out, std::string_view keyword,
                const std::optional<std::string>& value) {
  out->append(keyword);
  out->push_back(' ');
  if (value)
    out->append(*value);
  out->push_back('\n');
}

}  // namespace

bool TicComplete(const TicRecord& record) {
  return record.file && record.from && record.password && record.area && record.pathLines &&
         record.seenbyLines;
}

std::vector<std::string_view> TicMissingItems(const TicRecord& record) {
  std::vector<std::string_view> missing;
  if (!record.password)
    missing.push_back("PW");
  if (!record.file)
    missing.push_back("FILE");
  if (!record.from)
    missing.push_back("FROM");
  if (!record.seenbyLines)
    missing.push_back("SEENBY");
  if (!record.area)
    missing.push_back("AREA");
  if (!record.pathLines)
    missing.push_back("PATH");
  return missing;
}

bool TicParse(std::string_view text, TicRecord* record) {
  TicClear(record);
  if (text.empty())
    return false;
  std::string cleaned(text);
  for (char& c : cleaned) {
    if (c == '\0' || c == '\x1a')
      c = ' ';
  }
  std::string_view rest(cleaned);
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (!line.empty())
      ParseLine(line, record);
  }
  CutAtAtSign(&record->from);
  CutAtAtSign(&record->origin);
  DropIfEmpty(&record->file);
  DropIfEmpty(&record->from);
  DropIfEmpty(&record->password);
  DropIfEmpty(&record->area);
  DropIfNotPlainName(&record->file);
  DropIfNotPlainName(&record->replaces);
  if (!record->longDescLines)
    record->longDescLines.emplace();
  return TicComplete(*record);
}

bool TicRead(const std::string& path, TicRecord* record) {
  TicClear(record);
  std::string text;
  if (LoadTicText(path, &text) != LoadResult::Ok)
    return false;
  return TicParse(text, record);
}

bool TicRead(const std::string& path) {
  return TicRead(path, &CurrentTic);
}

std::string TicOwnPathLine(FidoAddress fromAddress, std::time_t now) {
  std::tm local = LocalTime(now);
  char date[64];
  std::snprintf(date, sizeof date, "%s %s %2d %02d:%02d:%02d %d", kWeekdays[local.tm_wday % 7],
                kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, local.tm_year + 1900);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%" PRId64, static_cast<std::int64_t>(now));
  std::string line = "Path ";
  line += FormatAddress(fromAddress);
  line += ' ';
  line += seconds;
  line += ' ';
  line += date;
  line += ' ';
  line += UtcOffsetText(now);
  return line;
}

std::string TicWrite(const TicRecord& record, FidoAddress fromAddress,
                     std::string_view addedSeenbyLines, std::string_view password,
                     bool omitLongText, bool omitSeenby, std::time_t now) {
  std::string out;
  out.reserve(512 + (record.pathLines ? record.pathLines->size() : 0) +
              (record.seenbyLines ? record.seenbyLines->size() : 0) + addedSeenbyLines.size());
  out.append(kTicCreatedByLine);
  out.push_back('\n');
  AppendLine(&out, "File", record.file);
  if (record.replaces)
    AppendLine(&out, "Replaces", record.replaces);
  AppendLine(&out, "Desc", record.desc);
  if (!omitLongText && record.longDescLines)
    out.append(*record.longDescLines);
  AppendLine(&out, "Area", record.area);
  if (!omitLongText && record.areaDesc)
    AppendLine(&out, "Areadesc", record.areaDesc);
  // A Crc line without a checksum, or a Size line without a size, would
  // only make the receiver reject the file.
  if (const std::string_view size = Trimmed(record.size); !size.empty())
    AppendLine(&out, "Size", std::string(size));
  if (const std::string_view crc = Trimmed(record.crc); !crc.empty())
    AppendLine(&out, "Crc", std::string(crc));
  AppendLine(&out, "Origin", record.origin);
  AppendLine(&out, "From", FormatAddress(fromAddress));
  if (record.pathLines)
    out.append(*record.pathLines);
  out.append(TicOwnPathLine(fromAddress, now));
  out.push_back('\n');
  if (!omitSeenby && record.seenbyLines)
    out.append(*record.seenbyLines);
  out.append(addedSeenbyLines);
  AppendLine(&out, "Pw", std::string(password));
  return out;
}

std::string TicWrite(FidoAddress fromAddress, std::string_view addedSeenbyLines,
                     std::string_view password, bool omitLongText, bool omitSeenby) {
  return TicWrite(CurrentTic, fromAddress, addedSeenbyLines, password, omitLongText, omitSeenby,
                  Now());
}

std::string TicFileText(std::string_view ticText) {
  std::string out;
  out.reserve(ticText.size() + ticText.size() / 16 + 2);
  // A line at a time: the text up to its LF, then CR LF unless a CR is there.
  std::size_t start = 0;
  for (std::size_t end; (end = ticText.find('\n', start)) != std::string_view::npos;
       start = end + 1) {
    out.append(ticText.substr(start, end - start));
    if (end == 0 || ticText[end - 1] != '\r')
      out.push_back('\r');
    out.push_back('\n');
  }
  out.append(ticText.substr(start));
  if (out.empty() || out.back() != '\n')
    out.append("\r\n");
  return out;
}

bool TicPlainFileName(std::string_view name) {
  return !name.empty() && name.find_first_of(":\\/") == std::string_view::npos && name != "." &&
         name != "..";
}

void TicClear(TicRecord* record) {
  *record = TicRecord{};
}

void TicClear() {
  TicClear(&CurrentTic);
}

}  // namespace zorvik
