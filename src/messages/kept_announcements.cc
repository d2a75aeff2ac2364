#include "messages/kept_announcements.h"

#include "core/address.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/run_state.h"
#include "core/text_lines.h"
#include "platform/fs.h"

namespace zorvik {
namespace {

constexpr std::size_t kFieldCount = 8;

void AppendEscaped(std::string* out, std::string_view field) {
  for (char c : field) {
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '\t': *out += "\\t"; break;
      case '\r': *out += "\\r"; break;
      case '\n': *out += "\\n"; break;
      case '\0': *out += "\\0"; break;
      default: *out += c;
    }
  }
}

// The fields of one line, unescaped; fewer than kFieldCount when the line is
// broken (a bad escape counts as broken too).
std::vector<std::string> SplitRecord(std::string_view line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
      continue;
    }
    if (c != '\\') {
      fields.back() += c;
      continue;
    }
    if (++i == line.size())
      return {};
    switch (line[i]) {
      case '\\': fields.back() += '\\'; break;
      case 't': fields.back() += '\t'; break;
      case 'r': fields.back() += '\r'; break;
      case 'n': fields.back() += '\n'; break;
      case '0': fields.back() += '\0'; break;
      default: return {};
    }
  }
  return fields;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ')
      ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ')
      ++i;
    if (i > start)
      words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace

std::string EncodeKeptAnnouncements(const std::vector<KeptAnnouncement>& kept) {
  std::string out;
  for (const KeptAnnouncement& k : kept) {
    std::string tags;
    for (const std::string& tag : k.entry.announceTags) {
      if (!tags.empty())
        tags += ' ';
      tags += tag;
    }
    const std::string size = FormatText("%lld", static_cast<long long>(k.entry.size));
    const std::string_view fields[kFieldCount] = {
        k.section,       k.target, k.entry.areaTag,  k.entry.group,
        tags,            size,     k.entry.fileName, k.entry.description};
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (i != 0)
        out += '\t';
      AppendEscaped(&out, fields[i]);
    }
    out += "\r\n";
  }
  return out;
}

std::vector<KeptAnnouncement> DecodeKeptAnnouncements(std::string_view text,
                                                      std::size_t* badLines) {
  std::vector<KeptAnnouncement> kept;
  *badLines = 0;
  while (!text.empty()) {
    std::string_view line = TakeLine(&text);
    if (line.empty())
      continue;
    std::vector<std::string> fields = SplitRecord(line);
    std::size_t sizeEnd = 0;
    if (fields.size() != kFieldCount || fields[0].empty() || fields[1].empty() ||
        (ParseDecimal(fields[5], &sizeEnd), sizeEnd != fields[5].size())) {
      ++*badLines;
      continue;
    }
    KeptAnnouncement k;
    k.section = std::move(fields[0]);
    k.target = std::move(fields[1]);
    k.entry.areaTag = std::move(fields[2]);
    k.entry.group = std::move(fields[3]);
    k.entry.announceTags = Words(fields[4]);
    k.entry.size = ParseDecimal(fields[5]);
    k.entry.fileName = std::move(fields[6]);
    k.entry.description = std::move(fields[7]);
    kept.push_back(std::move(k));
  }
  return kept;
}

std::vector<KeptAnnouncement> LoadKeptAnnouncements(bool* readable) {
  *readable = true;
  const std::string path = HoldDirFile(kKeptAnnouncementsName);
  if (path.empty() || !FileExists(path))
    return {};
  std::string err;
  const std::optional<std::string> text = ReadWholeFile(path, &err);
  if (!text) {
    *readable = false;
    LogAndPrint(FormatText("Cannot read kept announcements: %s", err.c_str()));
    return {};
  }
  std::size_t badLines = 0;
  std::vector<KeptAnnouncement> kept = DecodeKeptAnnouncements(*text, &badLines);
  if (badLines != 0) {
    LogAndPrint(FormatText("%zu broken line(s) in %s passed over", badLines, path.c_str()));
  }
  return kept;
}

void SaveKeptAnnouncements(const std::vector<KeptAnnouncement>& kept) {
  const std::string path = HoldDirFile(kKeptAnnouncementsName);
  if (path.empty())
    return;
  std::string err;
  if (kept.empty()) {
    if (RemoveFile(path, &err) == FsResult::Failed)
      LogAndPrint(FormatText("Cannot remove %s: %s", path.c_str(), err.c_str()));
    return;
  }
  if (!WriteFileAtomic(path, EncodeKeptAnnouncements(kept), &err)) {
    LogAndPrint(FormatText("Cannot keep %zu announced file(s) for the next run: %s", kept.size(),
                           err.c_str()));
  }
}

}  // namespace zorvik
