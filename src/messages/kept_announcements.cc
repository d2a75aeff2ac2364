/*
 * Turns kept announcements and intents into tab-separated, escaped text lines and back, and reads,
 * replaces, appends to and queries the file in HoldDir that holds them. EncodeAnnounceStore writes
 * the records first, through EncodeKeptAnnouncements, and then one "!" line per intent.
 * DecodeAnnounceStore sorts lines by that "!\t" prefix: it parses intents itself and gathers the
 * rest for DecodeKeptAnnouncements. LoadAnnounceStore and SaveAnnounceStore wrap the codec with
 * file access and reporting. AppendPendingAnnouncement adds one pending record at a time, and
 * AnnouncementOnRecord loads the whole file to look up a key.
 */
#include "messages/kept_announcements.h"

#include <cstdlib>

#include "core/address.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/run_state.h"
#include "core/text_lines.h"
#include "platform/fs.h"

namespace zorvik {
namespace {

// A record line splits into this many fields. An older line with one field fewer is padded with an
// empty key before it is checked.
constexpr std::size_t kFieldCount = 9;
constexpr std::size_t kOlderFieldCount = 8;  // records without a key
// An intent: the "!" marker, section, target, serial, highest number and keys.
constexpr std::size_t kIntentFieldCount = 6;

// Writes each of the five special bytes as a two-character escape, so no field can hold a tab or
// line end that would split the line; SplitRecord undoes exactly these five. For example "a<TAB>b"
// becomes the four characters "a\tb".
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
  // Starts with one empty field, so an empty line yields one field and a line with n tabs yields
  // n+1 fields. A trailing tab makes a last, empty field.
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
    // A backslash as the last character, or one followed by anything but the five known letters,
    // marks the whole line broken: the empty result fails every field-count check.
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

// Splits on runs of blanks only. Leading, trailing and repeated blanks yield no empty words, so "
// a  b " gives {"a", "b"} and an empty field gives none.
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

// Writes one CR LF line per record, in vector order. Announce tags are joined by single blanks and
// split again by Words, so a tag holding a blank comes back as two words.
std::string EncodeKeptAnnouncements(const std::vector<KeptAnnouncement>& kept) {
  std::string out;
  for (const KeptAnnouncement& k : kept) {
    std::string tags;
    for (const std::string& tag : k.entry.announceTags) {
      if (!tags.empty())
        tags += ' ';
      tags += tag;
    }
    // The size goes out as signed decimal text, widened to long long.
    const std::string size = FormatText("%lld", static_cast<long long>(k.entry.size));
    const std::string_view fields[kFieldCount] = {
        k.section, k.target,         k.entry.areaTag,     k.entry.group, tags,
        size,      k.entry.fileName, k.entry.description, k.entry.key};
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (i != 0)
        out += '\t';
      AppendEscaped(&out, fields[i]);
    }
    out += "\r\n";
  }
  return out;
}

// Reads line by line through TakeLine and skips empty lines. Every other line that fails is
// counted in *badLines instead of stopping the decode. Section, target and a fully decimal size
// are required; the other fields may be empty.
std::vector<KeptAnnouncement> DecodeKeptAnnouncements(std::string_view text,
                                                      std::size_t* badLines) {
  std::vector<KeptAnnouncement> kept;
  *badLines = 0;
  while (!text.empty()) {
    std::string_view line = TakeLine(&text);
    if (line.empty())
      continue;
    std::vector<std::string> fields = SplitRecord(line);
    // An eight-field line from before the key field gets an empty key. It then decodes as a record
    // that AnnouncementOnRecord never matches, because that function refuses empty keys.
    if (fields.size() == kOlderFieldCount)
      fields.emplace_back();
    std::size_t sizeEnd = 0;
    // The comma expression runs ParseDecimal only for its end position, and rejects the line when
    // the parse stops short of the end of the size field. Short-circuiting runs it only after the
    // field count has passed, so fields[5] exists.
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
    // Parsed a second time for the value, now known to cover the whole field.
    k.entry.size = ParseDecimal(fields[5]);
    k.entry.fileName = std::move(fields[6]);
    k.entry.description = std::move(fields[7]);
    k.entry.key = std::move(fields[8]);
    kept.push_back(std::move(k));
  }
  return kept;
}

// Records go first, then intents. The serial is eight upper-case hex digits (0x1A2B gives
// "00001A2B"), which matches the eight-character field DecodeAnnounceStore requires.
std::string EncodeAnnounceStore(const AnnounceStore& store) {
  std::string out = EncodeKeptAnnouncements(store.records);
  for (const AnnounceIntent& intent : store.intents) {
    std::string keys;
    for (const std::string& key : intent.keys) {
      if (!keys.empty())
        keys += ' ';
      keys += key;
    }
    const std::string serial = FormatText("%08X", static_cast<unsigned>(intent.serial));
    const std::string highest = std::to_string(intent.highestNumber);
    const std::string_view fields[kIntentFieldCount] = {"!",    intent.section, intent.target,
                                                        serial, highest,        keys};
    for (std::size_t i = 0; i < kIntentFieldCount; ++i) {
      if (i != 0)
        out += '\t';
      AppendEscaped(&out, fields[i]);
    }
    out += "\r\n";
  }
  return out;
}

// Splits the text in one pass. Intent lines are parsed here; every other complete line is copied
// with a CR LF into records, which DecodeKeptAnnouncements then parses, and its bad lines are
// added to this count.
AnnounceStore DecodeAnnounceStore(std::string_view text, std::size_t* badLines) {
  AnnounceStore store;
  std::string records;
  *badLines = 0;
  while (!text.empty()) {
    // Tested before TakeLine consumes the line. A last line with no line feed after it is dropped
    // silently rather than counted as bad.
    const bool complete = text.find('\n') != std::string_view::npos;
    std::string_view line = TakeLine(&text);
    // A line cut short by a kill while it was appended is no record.
    if (line.empty() || !complete)
      continue;
    if (line.substr(0, 2) != "!\t") {
      records.append(line);
      records += "\r\n";
      continue;
    }
    std::vector<std::string> fields = SplitRecord(line);
    std::size_t serialEnd = 0;
    std::size_t highestEnd = 0;
    unsigned long serial = 0;
    if (fields.size() == kIntentFieldCount) {
      // The serial field must be exactly eight characters long; strtoul reads it as hexadecimal.
      serial = std::strtoul(fields[3].c_str(), nullptr, 16);
      serialEnd = fields[3].size() == 8 ? 8 : 0;
      (void)ParseDecimal(fields[4], &highestEnd);
    }
    if (fields.size() != kIntentFieldCount || serialEnd != 8 || highestEnd != fields[4].size()) {
      ++*badLines;
      continue;
    }
    AnnounceIntent intent;
    intent.section = std::move(fields[1]);
    intent.target = std::move(fields[2]);
    intent.serial = static_cast<std::uint32_t>(serial);
    // The highest number is cut to 32 bits when stored.
    intent.highestNumber = static_cast<std::uint32_t>(ParseDecimal(fields[4]));
    intent.keys = Words(fields[5]);
    store.intents.push_back(std::move(intent));
  }
  std::size_t badRecords = 0;
  // Records are decoded only after the whole text has been read, so they keep their order among
  // themselves whatever intent lines stood between them.
  store.records = DecodeKeptAnnouncements(records, &badRecords);
  *badLines += badRecords;
  return store;
}

// No HoldDir path, or no file, yields an empty store with *readable left true, so a caller may
// save over it. Only a failed read sets *readable false.
AnnounceStore LoadAnnounceStore(bool* readable) {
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
  AnnounceStore store = DecodeAnnounceStore(*text, &badLines);
  // Broken lines are reported once, with their count, and the store still holds every line that
  // decoded.
  if (badLines != 0) {
    LogAndPrint(FormatText("%zu broken line(s) in %s passed over", badLines, path.c_str()));
  }
  return store;
}

// An empty store removes the file instead of writing an empty one. No HoldDir path counts as
// success. On any failure the message is logged and the work is flagged through
// KeepWorkForNextRun.
bool SaveAnnounceStore(const AnnounceStore& store) {
  const std::string path = HoldDirFile(kKeptAnnouncementsName);
  if (path.empty())
    return true;
  std::string err;
  if (store.records.empty() && store.intents.empty()) {
    if (RemoveFile(path, &err) == FsResult::Failed) {
      LogAndPrint(FormatText("Cannot remove %s: %s", path.c_str(), err.c_str()));
      KeepWorkForNextRun(FormatText("announcements on record in %s", path.c_str()));
      return false;
    }
    return true;
  }
  // The hold directory is created on demand before the write.
  const std::string holdDir = DirName(path);
  if ((!IsDirectory(holdDir) && !MakeDirectories(holdDir, &err)) ||
      !WriteFileAtomic(path, EncodeAnnounceStore(store), &err)) {
    LogAndPrint(FormatText("Cannot keep %zu announced file(s) for the next run: %s",
                           store.records.size(), err.c_str()));
    KeepWorkForNextRun(FormatText("announcements on record in %s", path.c_str()));
    return false;
  }
  return true;
}

// Appends one record whose section and target are both kPendingSection. Unlike SaveAnnounceStore
// it logs nothing and leaves reporting to the caller through *err.
bool AppendPendingAnnouncement(const AnnounceEntry& entry, std::string* err) {
  const std::string path = HoldDirFile(kKeptAnnouncementsName);
  if (path.empty())
    return true;
  const std::string holdDir = DirName(path);
  if (!IsDirectory(holdDir) && !MakeDirectories(holdDir, err))
    return false;
  // A line that a killed run left without its line end would swallow this
  // record: it goes on a line of its own.
  // Looked at once per run: every record of ours ends its line.
  static std::string tailChecked;
  // tailChecked holds the last path checked. A missing or unreadable file adds no separator, and
  // the path is still marked as checked, so it is not read again.
  std::string record;
  if (tailChecked != path) {
    const std::optional<std::string> text = ReadWholeFile(path);
    if (text && !text->empty() && text->back() != '\n')
      record = "\r\n";
    tailChecked = path;
  }
  record += EncodeKeptAnnouncements({KeptAnnouncement{kPendingSection, kPendingSection, entry}});
  return AppendRecord(path, record, err);
}

// An empty key never matches, since records of older versions carry empty keys. Each call loads
// and decodes the whole file; a file that cannot be read counts as holding no record.
bool AnnouncementOnRecord(std::string_view key) {
  if (key.empty())
    return false;
  bool readable = true;
  const AnnounceStore store = LoadAnnounceStore(&readable);
  for (const KeptAnnouncement& k : store.records) {
    if (k.entry.key == key)
      return true;
  }
  return false;
}

}  // namespace zorvik
