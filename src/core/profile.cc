#include "core/profile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "core/address.h"
#include "platform/fs.h"

namespace zorvik {

ProfileStore Profile;
bool ProfileLightLoads = false;

namespace {

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

// Section names and keys never hold control characters: a line break in one
// would split its line when the file is written. Names handed in are stored
// and looked up in this form.
std::string CleanName(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (!IsControl(static_cast<unsigned char>(c)))
      clean += c;
  }
  return clean;
}

std::string LowerKey(std::string_view text) {
  std::string lower = CleanName(text);
  for (char& c : lower)
    c = LowerAscii(c);
  return lower;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i]))
      return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameNoCase(text.substr(0, prefix.size()), prefix);
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

ProfileSection* CurrentSection() {
  if (!Profile.currentSection)
    return nullptr;
  return &Profile.sections[*Profile.currentSection];
}

ProfileEntry* CurrentEntry() {
  ProfileSection* section = CurrentSection();
  if (section == nullptr || !Profile.currentEntry)
    return nullptr;
  return &section->entries[*Profile.currentEntry];
}

// A lazy section's lines, header included, as they stand now.
std::string_view SectionBytes(const ProfileSection& section) {
  if (section.edited)
    return section.editedBytes;
  return std::string_view(Profile.text).substr(section.rawBegin, section.rawEnd - section.rawBegin);
}

// The same without the header line.
std::string_view SectionBody(const ProfileSection& section) {
  return SectionBytes(section).substr(section.headerEnd - section.rawBegin);
}

std::optional<std::size_t> FindEntry(const ProfileSection& section, std::string_view key) {
  const std::string clean = CleanName(key);
  for (std::size_t i = 0; i < section.entries.size(); ++i) {
    if (SameNoCase(section.entries[i].key, clean))
      return i;
  }
  return std::nullopt;
}

void SelectSectionAt(std::size_t index) {
  Profile.currentSection = index;
  Profile.peekedKey.reset();
  if (Profile.sections[index].entries.empty()) {
    Profile.currentEntry.reset();
  } else {
    Profile.currentEntry = 0;
  }
}

bool HasControl(std::string_view text) {
  for (char c : text) {
    if (IsControl(static_cast<unsigned char>(c)))
      return true;
  }
  return false;
}

bool SelectByPrefixFrom(std::size_t start, std::string_view prefix) {
  std::string cleaned;
  std::string_view clean = prefix;
  if (HasControl(prefix)) {
    cleaned = CleanName(prefix);
    clean = cleaned;
  }
  for (std::size_t i = start; i < Profile.sections.size(); ++i) {
    if (StartsWithNoCase(Profile.sections[i].name, clean)) {
      SelectSectionAt(i);
      return true;
    }
  }
  return false;
}

// A current section that a light load left unread is read now; the entry a
// look at its lines found (else its first) becomes the current entry.
void ParseCurrentSection() {
  ProfileSection* section = CurrentSection();
  if (section == nullptr || section->parsed)
    return;
  ProfileParseSection(*Profile.currentSection);
  section = CurrentSection();
  std::optional<std::size_t> current;
  if (Profile.peekedKey) {
    current = FindEntry(*section, *Profile.peekedKey);
  } else if (!section->entries.empty()) {
    current = 0;
  }
  Profile.currentEntry = current;
  Profile.peekedKey.reset();
}

// Entry addressed by key (selected, made current) or, without a key, the
// current entry. Null when there is none; the cursors then stay as they were.
ProfileEntry* AddressedEntry(std::optional<std::string_view> key) {
  ParseCurrentSection();
  if (!key)
    return CurrentEntry();
  ProfileSection* section = CurrentSection();
  if (section == nullptr)
    return nullptr;
  std::optional<std::size_t> index = FindEntry(*section, *key);
  if (!index)
    return nullptr;
  Profile.currentEntry = *index;
  return &section->entries[*index];
}

// ---- Reading --------------------------------------------------------------

// The line of text that starts at *start (without and with its line end);
// *start moves to the next one. False at the end of text. CR LF, a lone LF
// and a lone CR each end one.
bool NextLine(std::string_view text, std::size_t* start, std::string_view* line,
              std::string_view* bytes) {
  const char* data = text.data();
  const std::size_t size = text.size();
  const std::size_t from = *start;
  if (from >= size)
    return false;
  // The first CR or LF ends the line: a LF found by memchr, then a CR
  // before it (lines are short, so both searches are).
  const void* lf = std::memchr(data + from, '\n', size - from);
  std::size_t end =
      lf == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(lf) - data);
  if (const void* cr = std::memchr(data + from, '\r', end - from))
    end = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
  std::size_t next = end;
  if (end < size) {
    ++next;
    if (text[end] == '\r' && next < size && text[next] == '\n')
      ++next;
  }
  *line = text.substr(from, end - from);
  *bytes = text.substr(from, next - from);
  *start = next;
  return true;
}

// Calls read(line, bytes) for each line; bytes is the line with its line end.
template <typename ReadLine>
void ForEachLine(std::string_view text, ReadLine read) {
  std::size_t start = 0;
  std::string_view line;
  std::string_view bytes;
  while (NextLine(text, &start, &line, &bytes))
    read(line, bytes);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

class ProfileReader {
 public:
  // firstLine: the number of the line before the first one read (the
  // header of a section read on its own).
  explicit ProfileReader(std::size_t firstLine = 0) : lineNumber_(firstLine) {}
  void ReadLine(std::string_view line, std::string_view bytes);
  // A section read on its own keeps what is pending after its last line.
  void FinishSection(ProfileSection* section) {
    section->tailComment = std::move(pending_);
    section->tailBytes = std::move(pendingBytes_);
  }
  // Whatever is still pending after the last line belongs to nothing; it is
  // kept so that a sysop's closing comments survive a write-back.
  void Finish() {
    Profile.trailingComment = std::move(pending_);
    Profile.trailingBytes = std::move(pendingBytes_);
    Profile.trailingRead = Profile.trailingComment;
  }

 private:
  void ReadHeader(std::string_view line, std::string_view bytes);
  void ReadEntry(std::string_view line, std::string_view bytes, bool exact);
  void KeepAsComment(std::string_view line, std::string_view bytes);
  void Note(ProfileReadNote::Kind kind, std::string text) {
    const ProfileSection* section = CurrentSection();
    Profile.readNotes.push_back(ProfileReadNote{
        kind, lineNumber_, section != nullptr ? section->name : std::string(), std::move(text)});
  }
  // The comment block and its bytes now belong to source.
  void TakePending(std::optional<std::string>* comment, ProfileSource* source) {
    source->read = true;
    source->line = lineNumber_;
    source->commentBytes = std::move(pendingBytes_);
    pendingBytes_.clear();
    if (!pending_.empty()) {
      *comment = std::move(pending_);
      pending_.clear();
    }
    source->readComment = *comment;
  }

  std::string pending_;
  std::string pendingBytes_;
  std::size_t lineNumber_;
  // After a repeated section header, its lines are kept as comments until the
  // next header; after a repeated key, its continuation lines are. So none of
  // them lands in another section or entry.
  bool inDuplicateSection_ = false;
  bool inDuplicateEntry_ = false;
};

void ProfileReader::KeepAsComment(std::string_view line, std::string_view bytes) {
  pending_ += ';';
  pending_ += line;
  pending_ += '\n';
  pendingBytes_ += bytes;
}

void ProfileReader::ReadLine(std::string_view rawLine, std::string_view bytes) {
  ++lineNumber_;
  if (lineNumber_ == 1 && rawLine.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    // A byte-order mark some editors put first: no part of the first line.
    rawLine.remove_prefix(kByteOrderMark.size());
    Profile.byteOrderMark = true;
  }
  // Control characters other than the tab (a Ctrl-Z at the end of a DOS
  // file, stray bytes) are dropped before the line is looked at: they could
  // not be written back, and a line must be classified by what it shows.
  std::string cleaned;
  std::string_view line = rawLine;
  bool exact = !Profile.byteOrderMark || lineNumber_ != 1;
  for (char c : rawLine) {
    if (c != '\t' && IsControl(static_cast<unsigned char>(c))) {
      for (char k : rawLine) {
        if (k == '\t' || !IsControl(static_cast<unsigned char>(k)))
          cleaned += k;
      }
      line = cleaned;
      exact = false;
      break;
    }
  }
  std::size_t firstNonBlank = line.find_first_not_of(" \t");
  if (firstNonBlank != std::string_view::npos && line[firstNonBlank] == '[') {
    ReadHeader(line, bytes);
    return;
  }
  if (firstNonBlank == std::string_view::npos) {
    pending_ += '\n';  // blanks and tabs only: an empty line
    pendingBytes_ += bytes;
    return;
  }
  if (line[firstNonBlank] == ';') {
    pending_ += line;
    pending_ += '\n';
    pendingBytes_ += bytes;
    return;
  }
  if (inDuplicateSection_) {
    KeepAsComment(line, bytes);
    return;
  }
  const bool tabbed = line.front() == '\t';
  if (line.front() == ' ' || (tabbed && CurrentEntry() != nullptr)) {
    ProfileEntry* entry = CurrentEntry();
    if (entry == nullptr || inDuplicateEntry_) {
      // Belongs to no entry: not read, but kept in the file.
      if (entry == nullptr)
        Note(ProfileReadNote::Kind::OrphanLine, std::string(TrimBlanks(line)));
      KeepAsComment(line, bytes);
      return;
    }
    // A tab-indented line means a continuation as much as a blank-indented
    // one; taking it as an entry without key would drop its text.
    if (tabbed)
      Note(ProfileReadNote::Kind::TabContinuation, entry->key);
    if (!entry->value)
      entry->value.emplace();
    *entry->value += '\n';
    std::string_view text = line;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
      text.remove_prefix(1);
    *entry->value += TrimBlanks(text);
    entry->source.readValue = entry->value;
    // Comment lines between an entry's lines would move on a rewrite.
    if (!pendingBytes_.empty() || !exact)
      entry->source.editable = false;
    entry->source.lineBytes += bytes;
    return;
  }
  ReadEntry(line, bytes, exact);
}

void ProfileReader::ReadHeader(std::string_view line, std::string_view bytes) {
  std::string_view trimmed = TrimBlanks(line);
  // Drop the first character ("[" or a leading tab) and the last one
  // (normally "]"), whatever they are.
  std::string_view name;
  if (trimmed.size() >= 2)
    name = trimmed.substr(1, trimmed.size() - 2);
  if (!ProfileAddSection(name)) {
    Note(ProfileReadNote::Kind::DuplicateSection, std::string(name));
    inDuplicateSection_ = true;
    KeepAsComment(line, bytes);
    return;
  }
  inDuplicateSection_ = false;
  inDuplicateEntry_ = false;
  ProfileSection& section = Profile.sections.back();
  TakePending(&section.comment, &section.source);
  section.source.lineBytes = std::string(bytes);
}

void ProfileReader::ReadEntry(std::string_view line, std::string_view bytes, bool exact) {
  std::size_t separator = line.find_first_of(" \t=");
  if (separator == std::string_view::npos) {
    // A single word is no entry; keeping it as a comment loses nothing.
    Note(ProfileReadNote::Kind::WordWithoutValue, std::string(line));
    KeepAsComment(line, bytes);
    return;
  }
  std::string_view key = TrimBlanks(line.substr(0, separator));
  std::string_view value = TrimBlanks(line.substr(separator + 1));
  if (!ProfileAddEntry(key)) {
    // A repeated key: the first one stays in force.
    Note(ProfileReadNote::Kind::DuplicateKey, std::string(key));
    inDuplicateEntry_ = true;
    KeepAsComment(line, bytes);
    return;
  }
  inDuplicateEntry_ = false;
  ProfileEntry& entry = *CurrentEntry();
  entry.value = std::string(value);
  TakePending(&entry.comment, &entry.source);
  entry.source.lineBytes = std::string(bytes);
  entry.source.readValue = entry.value;
  entry.source.editable = exact;
  std::size_t valueStart = line.find_first_not_of(' ', separator + 1);
  entry.source.valueColumn = valueStart == std::string_view::npos ? line.size() : valueStart;
}

// ---- Writing --------------------------------------------------------------

void AppendPrintable(std::string* out, std::string_view text) {
  for (char c : text) {
    if (!IsControl(static_cast<unsigned char>(c)))
      out->push_back(c);
  }
}

// A value line written on its own line must read back as a continuation of
// the same entry: not empty, and not taken for a header or a comment.
bool FitsOnOwnLine(std::string_view line) {
  return !line.empty() && line.front() != '[' && line.front() != ';';
}

// A line copied or written after a last line that had no line end gets one.
void EndOpenLine(std::string* out, std::string_view eol) {
  if (!out->empty() && out->back() != '\n' && out->back() != '\r')
    *out += eol;
}

void AppendBytes(std::string* out, std::string_view bytes, std::string_view eol) {
  if (bytes.empty())
    return;
  EndOpenLine(out, eol);
  *out += bytes;
}

void AppendValue(std::string* out, std::string_view value, std::string_view eol) {
  bool first = true;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find('\n', start);
    if (end == std::string_view::npos)
      end = value.size();
    std::string printable;
    AppendPrintable(&printable, value.substr(start, end - start));
    // Blanks around a line would be trimmed when it is read back.
    std::string_view line = TrimBlanks(printable);
    if (first) {
      *out += line;
      first = false;
    } else if (FitsOnOwnLine(line)) {
      *out += eol;
      *out += "                ";
      *out += line;
    } else if (!line.empty()) {
      *out += ' ';
      *out += line;
    }
    start = end + 1;
  }
}

void AppendComment(std::string* out, std::string_view comment, std::string_view eol) {
  if (comment.empty())
    return;
  EndOpenLine(out, eol);
  // Comment blocks hold "\n" line ends; the file gets its own.
  for (char c : comment) {
    if (c == '\n') {
      *out += eol;
    } else {
      out->push_back(c);
    }
  }
}

std::vector<std::string_view> SplitValueLines(std::string_view value) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = value.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(value.substr(start));
      return lines;
    }
    lines.push_back(value.substr(start, end - start));
    start = end + 1;
  }
}

// The changed value of an entry read from the file, written over its old
// lines: a value line equal to the one read at its place keeps its bytes,
// the others are written anew, the first after the key as the sysop spaced
// it, further ones indented like the entry's first continuation line.
// False (nothing written) when a line could not stand on its own.
bool AppendEditedLines(std::string* out, const ProfileEntry& entry, std::string_view eol) {
  const ProfileSource& source = entry.source;
  std::vector<std::string_view> oldBytes;
  std::vector<std::string_view> oldText;
  ForEachLine(source.lineBytes, [&](std::string_view line, std::string_view bytes) {
    oldText.push_back(line);
    oldBytes.push_back(bytes);
  });
  if (oldBytes.empty())
    return false;
  const std::string readValue = source.readValue.value_or("");
  std::vector<std::string_view> readLines = SplitValueLines(readValue);
  std::vector<std::string_view> newLines = SplitValueLines(*entry.value);
  std::vector<std::string> printable(newLines.size());
  for (std::size_t i = 0; i < newLines.size(); ++i) {
    AppendPrintable(&printable[i], newLines[i]);
    printable[i] = std::string(TrimBlanks(printable[i]));
    // An empty line is left out, as the program's own layout does; a line
    // that would read back as a header or a comment needs that layout.
    if (i > 0 && !printable[i].empty() && !FitsOnOwnLine(printable[i]))
      return false;
  }
  // New lines end like the entry's own first line.
  std::string_view lineEnd = eol;
  if (oldBytes[0].size() > oldText[0].size())
    lineEnd = oldBytes[0].substr(oldText[0].size());
  std::string indent(16, ' ');
  if (oldText.size() > 1)
    indent = std::string(oldText[1].substr(0, oldText[1].find_first_not_of(" \t")));
  for (std::size_t i = 0; i < newLines.size(); ++i) {
    if (i > 0 && printable[i].empty())
      continue;
    EndOpenLine(out, eol);
    if (i < readLines.size() && i < oldBytes.size() && newLines[i] == readLines[i]) {
      *out += oldBytes[i];
      continue;
    }
    if (i == 0) {
      *out += oldText[0].substr(0, std::min(source.valueColumn, oldText[0].size()));
    } else {
      *out += indent;
    }
    *out += printable[i];
    *out += lineEnd;
  }
  return true;
}

void AppendEntry(std::string* out, const ProfileEntry& entry, std::string_view eol) {
  const ProfileSource& source = entry.source;
  if (source.read && entry.comment == source.readComment) {
    AppendBytes(out, source.commentBytes, eol);
  } else if (entry.comment) {
    AppendComment(out, *entry.comment, eol);
  }
  if (source.read && entry.value == source.readValue) {
    AppendBytes(out, source.lineBytes, eol);
    return;
  }
  if (source.read && source.editable && entry.value && AppendEditedLines(out, entry, eol))
    return;
  EndOpenLine(out, eol);
  if (entry.key.empty()) {
    // An entry without a key (read from a line starting with a tab) padded
    // to 16 blanks would read back as a continuation of the entry before;
    // "=" as the separator keeps it an entry of its own, even when empty.
    *out += '=';
  } else {
    *out += entry.key;
    if (entry.key.size() < 15)
      out->append(15 - entry.key.size(), ' ');
    *out += ' ';
  }
  if (entry.value)
    AppendValue(out, *entry.value, eol);
  *out += eol;
}

// A file whose first line ends with a bare LF was written by a Unix editor.
bool FirstLineEndIsLf(std::string_view text) {
  std::size_t end = text.find_first_of("\r\n");
  return end != std::string_view::npos && text[end] == '\n';
}

}  // namespace

std::string ProfileToText() {
  const std::string_view eol = Profile.lfLineEnds ? "\n" : "\r\n";
  const std::string_view text = Profile.text;
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 256);
  for (std::size_t i = 0; i < Profile.sections.size(); ++i) {
    const ProfileSection& section = Profile.sections[i];
    const ProfileSource& source = section.source;
    if (source.read && section.comment == source.readComment) {
      AppendBytes(&out, source.commentBytes, eol);
    } else if (section.comment) {
      AppendComment(&out, *section.comment, eol);
    }
    if (section.lazy) {
      // Lines never read go back as they are; of a section read, its header.
      if (!section.parsed) {
        AppendBytes(&out, SectionBytes(section), eol);
        continue;
      }
      AppendBytes(&out, SectionBytes(section).substr(0, section.headerEnd - section.rawBegin), eol);
      for (const ProfileEntry& entry : section.entries)
        AppendEntry(&out, entry, eol);
      AppendBytes(&out, section.tailBytes, eol);
      continue;
    }
    if (source.read) {
      AppendBytes(&out, source.lineBytes, eol);
    } else if (i != 0 || section.name != kPseudoSectionName) {
      EndOpenLine(&out, eol);
      out += '[';
      out += section.name;
      out += ']';
      out += eol;
    }
    for (const ProfileEntry& entry : section.entries)
      AppendEntry(&out, entry, eol);
  }
  if (Profile.trailingRead == Profile.trailingComment) {
    AppendBytes(&out, Profile.trailingBytes, eol);
  } else {
    AppendComment(&out, Profile.trailingComment, eol);
  }
  if (Profile.byteOrderMark && out.compare(0, kByteOrderMark.size(), kByteOrderMark) != 0)
    out.insert(0, kByteOrderMark);
  return out;
}

namespace {

// The file to read or replace: an existing one whose name differs only in
// letter case is the configuration the sysop keeps.
std::string ResolvePath(const std::string& path) {
  if (FileExists(path))
    return path;
  std::optional<std::string> found = FindPathNoCase(DirName(path), BaseName(path));
  return found ? *found : path;
}

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0)
    return std::string();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

void ResetProfile() {
  Profile = ProfileStore{};
}

bool ProfileLoadLight(const std::string& path, std::string* err) {
  std::optional<std::string> contents = ReadWholeFile(ResolvePath(path), err);
  if (!contents)
    return false;
  ProfileLoadLightFromText(std::move(*contents));
  return true;
}

namespace {

// Line ends in text[from, to): CR LF, a lone LF and a lone CR count one each.
std::size_t CountLineEnds(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t count = 0;
  const char* data = text.data();
  for (std::size_t i = from; i < to; ++i) {
    const bool lf = data[i] == '\n';
    const bool loneCr = data[i] == '\r' && (i + 1 == text.size() || data[i + 1] != '\n');
    count += static_cast<std::size_t>(lf || loneCr);
  }
  return count;
}

// The number of the line that starts at offset: counted from the last
// offset asked for when it lies before, as sections are read in file order.
std::size_t LineNumberAt(std::size_t offset) {
  if (offset < Profile.lineCursorOffset) {
    Profile.lineCursorOffset = 0;
    Profile.lineCursorLine = 1;
  }
  Profile.lineCursorLine += CountLineEnds(Profile.text, Profile.lineCursorOffset, offset);
  Profile.lineCursorOffset = offset;
  return Profile.lineCursorLine;
}

// Where the header line holding the "[" at offset starts, or npos when
// something other than blanks and control characters stands before it.
std::size_t HeaderLineStart(std::string_view text, std::size_t bracket, bool byteOrderMark) {
  std::size_t at = bracket;
  while (at > 0) {
    const char c = text[at - 1];
    if (c == '\n' || c == '\r')
      return at;
    if (c != ' ' && !IsControl(static_cast<unsigned char>(c)))
      break;
    --at;
  }
  if (at == 0)
    return 0;
  // The byte-order mark before the first line is no part of it.
  if (byteOrderMark && at == kByteOrderMark.size() &&
      text.find_first_of("\r\n") >= kByteOrderMark.size())
    return 0;
  return std::string_view::npos;
}

}  // namespace

void ProfileLoadLightFromText(std::string text) {
  ResetProfile();
  Profile.text = std::move(text);
  const std::string_view all = Profile.text;
  Profile.lfLineEnds = FirstLineEndIsLf(all);
  Profile.byteOrderMark = all.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  Profile.sections.reserve(static_cast<std::size_t>(std::count(all.begin(), all.end(), '[')) + 1);
  ProfileSection pseudo;
  pseudo.name = std::string(kPseudoSectionName);
  pseudo.lazy = true;
  pseudo.parsed = false;
  Profile.sectionIndex.emplace(ProfileSectionKey(kPseudoSectionName), 0);
  Profile.sections.push_back(std::move(pseudo));
  // Only the headers are looked for: a line whose first character other
  // than a blank, a tab or a control character is "[", as the reader sees it.
  std::size_t bracket = all.find('[');
  while (bracket != std::string_view::npos) {
    const std::size_t start = HeaderLineStart(all, bracket, Profile.byteOrderMark);
    std::size_t lineEnd = all.find_first_of("\r\n", bracket);
    if (lineEnd == std::string_view::npos)
      lineEnd = all.size();
    if (start == std::string_view::npos) {
      bracket = all.find('[', bracket + 1);
      continue;
    }
    std::size_t next = lineEnd;
    if (next < all.size())
      next += all[next] == '\r' && next + 1 < all.size() && all[next + 1] == '\n' ? 2 : 1;
    bracket = all.find('[', next);
    std::string_view line = all.substr(start, lineEnd - start);
    if (start == 0 && Profile.byteOrderMark)
      line.remove_prefix(kByteOrderMark.size());
    std::string cleaned;
    if (HasControl(line)) {
      for (char c : line) {
        if (c == '\t' || !IsControl(static_cast<unsigned char>(c)))
          cleaned += c;
      }
      line = cleaned;
    }
    // As the reader takes a header: the first and last character go.
    std::string_view trimmed = TrimBlanks(line);
    std::string_view name;
    if (trimmed.size() >= 2)
      name = trimmed.substr(1, trimmed.size() - 2);
    // A second header of a name stays among the lines of the section before
    // it, where reading it keeps it as comment lines.
    if (!Profile.sectionIndex.try_emplace(ProfileSectionKey(name), Profile.sections.size()).second)
      continue;
    Profile.sections.back().rawEnd = start;
    ProfileSection& section = Profile.sections.emplace_back();
    section.name = CleanName(name);
    section.lazy = true;
    section.parsed = false;
    section.rawBegin = start;
    section.headerEnd = next;
    section.source.read = true;
  }
  Profile.sections.back().rawEnd = all.size();
  ProfileParseSection(0);
  SelectSectionAt(0);
}

void ProfileParseSection(std::size_t index) {
  if (index >= Profile.sections.size() || Profile.sections[index].parsed)
    return;
  Profile.sections[index].parsed = true;
  const std::optional<std::size_t> savedSection = Profile.currentSection;
  const std::optional<std::size_t> savedEntry = Profile.currentEntry;
  Profile.currentSection = index;
  Profile.currentEntry.reset();
  ProfileSection& section = Profile.sections[index];
  if (index > 0)
    section.source.line = LineNumberAt(section.rawBegin);
  ProfileReader reader(section.source.line);
  ForEachLine(SectionBody(section), [&reader](std::string_view line, std::string_view bytes) {
    reader.ReadLine(line, bytes);
  });
  reader.FinishSection(&Profile.sections[index]);
  Profile.currentSection = savedSection;
  Profile.currentEntry = savedEntry;
}

void ProfileParseAll() {
  bool parsedAny = false;
  for (std::size_t i = 0; i < Profile.sections.size(); ++i) {
    parsedAny = parsedAny || !Profile.sections[i].parsed;
    ProfileParseSection(i);
  }
  if (parsedAny) {
    std::stable_sort(Profile.readNotes.begin(), Profile.readNotes.end(),
                     [](const ProfileReadNote& a, const ProfileReadNote& b) {
                       return a.line < b.line;
                     });
  }
}

std::string_view ProfileUnparsedLines(std::size_t index) {
  if (index >= Profile.sections.size() || Profile.sections[index].parsed)
    return std::string_view();
  const ProfileSection& section = Profile.sections[index];
  return SectionBytes(section);
}

namespace {

// An entry found in a section's lines, where it stands in them.
struct RawEntry {
  std::string value;
  std::string_view key;     // as written
  std::size_t offset = 0;   // of its first line in the lines looked at
  std::size_t length = 0;   // of its lines, line ends included
  std::size_t valueColumn = 0;
  bool ownLines = true;     // no comment, empty or one-word line among them
};

// As the reader would take the lines: the first entry line of the key, and
// the continuation lines that follow it until the next entry line. Blank,
// comment and one-word lines between them change nothing; a second header
// of the section's name ends its entries.
ProfileLookup LookUpLines(std::string_view lines, std::string_view key, RawEntry* raw) {
  std::string cleanedKey;
  if (HasControl(key)) {
    cleanedKey = CleanName(key);
    key = cleanedKey;
  }
  bool found = false;
  bool anyEntry = false;
  bool passedOver = false;  // a line not of the entry since it was found
  std::size_t at = 0;
  std::string_view line;
  std::string_view bytes;
  while (NextLine(lines, &at, &line, &bytes)) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == ';') {
      passedOver = true;
      continue;
    }
    if (IsControl(static_cast<unsigned char>(line[first])))
      return ProfileLookup::Unclear;
    if (line[first] == '[')
      break;
    const bool tabbed = line.front() == '\t';
    if (line.front() == ' ' || (tabbed && anyEntry)) {
      if (!found)
        continue;
      if (HasControl(line.substr(first)))
        return ProfileLookup::Unclear;
      raw->value += '\n';
      raw->value += TrimBlanks(line.substr(first));
      raw->ownLines = raw->ownLines && !passedOver;
      raw->length = at - raw->offset;
      continue;
    }
    const std::size_t separator = line.find_first_of(" \t=");
    if (separator == std::string_view::npos) {
      passedOver = true;
      continue;  // one word: no entry
    }
    if (found)
      break;
    anyEntry = true;
    if (HasControl(line))
      return ProfileLookup::Unclear;
    const std::string_view lineKey = TrimBlanks(line.substr(0, separator));
    if (SameNoCase(lineKey, key)) {
      found = true;
      passedOver = false;
      raw->value = std::string(TrimBlanks(line.substr(separator + 1)));
      raw->key = lineKey;
      raw->offset = at - bytes.size();
      raw->length = bytes.size();
      const std::size_t valueStart = line.find_first_not_of(' ', separator + 1);
      raw->valueColumn = valueStart == std::string_view::npos ? line.size() : valueStart;
    }
  }
  return found ? ProfileLookup::Found : ProfileLookup::Absent;
}

}  // namespace

ProfileLookup ProfileLookUpUnparsed(std::size_t index, std::string_view key, std::string* value) {
  if (index >= Profile.sections.size() || Profile.sections[index].parsed)
    return ProfileLookup::Unclear;
  RawEntry raw;
  const ProfileLookup found = LookUpLines(SectionBody(Profile.sections[index]), key, &raw);
  if (found == ProfileLookup::Found)
    *value = std::move(raw.value);
  return found;
}

void ProfileLoadFromText(std::string_view text) {
  ResetProfile();
  (void)ProfileAddSection(kPseudoSectionName);
  ProfileReader reader;
  ForEachLine(text, [&reader](std::string_view line, std::string_view bytes) {
    reader.ReadLine(line, bytes);
  });
  reader.Finish();
  SelectSectionAt(0);
  Profile.lfLineEnds = FirstLineEndIsLf(text);
}

bool ProfileLoad(const std::string& path, std::string* err) {
  if (ProfileLightLoads)
    return ProfileLoadLight(path, err);
  std::optional<std::string> contents = ReadWholeFile(ResolvePath(path), err);
  if (!contents)
    return false;
  ProfileLoadFromText(*contents);
  return true;
}

bool ProfileSave(const std::string& path) {
  if (Profile.sections.empty())
    return false;
  std::optional<std::string> target =
      FinalLinkTarget(PathForWrite(DirName(path), BaseName(path)));
  return target && WriteFileAtomic(*target, ProfileToText());
}

std::string ProfileSectionKey(std::string_view name) {
  std::string key = LowerKey(name);
  for (std::string_view prefix : {std::string_view("downlink "), std::string_view("uplink ")}) {
    if (key.compare(0, prefix.size(), prefix) != 0)
      continue;
    FidoAddress address;
    if (ParseNodeAddress(TrimBlanks(std::string_view(key).substr(prefix.size())), &address))
      return std::string(prefix) + FormatAddressFull(address);
  }
  return key;
}

bool ProfileAddSection(std::string_view name) {
  if (!Profile.sectionIndex.try_emplace(ProfileSectionKey(name), Profile.sections.size()).second) {
    return false;
  }
  if (!Profile.sections.empty() && Profile.sections.back().lazy) {
    // The comment lines that end the file stay at its end, after the new
    // section, as a full load keeps them.
    ProfileParseSection(Profile.sections.size() - 1);
    ProfileSection& last = Profile.sections.back();
    const bool trailingAsRead = Profile.trailingRead == Profile.trailingComment;
    Profile.trailingBytes = last.tailBytes + Profile.trailingBytes;
    Profile.trailingComment = last.tailComment + Profile.trailingComment;
    if (trailingAsRead)
      Profile.trailingRead = Profile.trailingComment;
    last.tailBytes.clear();
    last.tailComment.clear();
  }
  ProfileSection section;
  section.name = CleanName(name);
  Profile.sections.push_back(std::move(section));
  Profile.currentSection = Profile.sections.size() - 1;
  Profile.currentEntry.reset();
  return true;
}

namespace {

// Puts the comment of entry index of section before the next entry, or
// (for the last entry) before the next section's header or at the end of
// the file. Bytes read from the file move with it unchanged.
void KeepCommentOf(ProfileSection& section, std::size_t index) {
  ProfileEntry& gone = section.entries[index];
  if (!gone.comment)
    return;
  const bool asRead = gone.source.read && gone.comment == gone.source.readComment;
  auto prepend = [&](std::optional<std::string>* comment, ProfileSource* source) {
    const bool wasAsRead = !source->read || *comment == source->readComment;
    *comment = *gone.comment + comment->value_or("");
    if (asRead && source->read && wasAsRead) {
      source->commentBytes = gone.source.commentBytes + source->commentBytes;
      source->readComment = *comment;
    }
  };
  if (index + 1 < section.entries.size()) {
    ProfileEntry& next = section.entries[index + 1];
    prepend(&next.comment, &next.source);
    return;
  }
  if (section.lazy) {
    // Before the next header: the end of the section's own lines.
    std::string bytes;
    if (asRead) {
      bytes = gone.source.commentBytes;
    } else {
      AppendComment(&bytes, *gone.comment, Profile.lfLineEnds ? "\n" : "\r\n");
    }
    section.tailBytes = bytes + section.tailBytes;
    section.tailComment = *gone.comment + section.tailComment;
    return;
  }
  const std::size_t sectionIndex = static_cast<std::size_t>(&section - Profile.sections.data());
  if (sectionIndex + 1 < Profile.sections.size()) {
    ProfileSection& next = Profile.sections[sectionIndex + 1];
    prepend(&next.comment, &next.source);
    return;
  }
  const bool trailingAsRead = Profile.trailingRead == Profile.trailingComment;
  Profile.trailingComment = *gone.comment + Profile.trailingComment;
  if (asRead && trailingAsRead) {
    Profile.trailingBytes = gone.source.commentBytes + Profile.trailingBytes;
    Profile.trailingRead = Profile.trailingComment;
  }
}

}  // namespace

bool ProfileSelectSection(std::string_view name) {
  auto found = Profile.sectionIndex.find(ProfileSectionKey(name));
  if (found == Profile.sectionIndex.end())
    return false;
  ProfileParseSection(found->second);
  SelectSectionAt(found->second);
  return true;
}

bool ProfileSelectFirstSection(std::string_view prefix) {
  return SelectByPrefixFrom(0, prefix);
}

bool ProfileSelectNextSection(std::string_view prefix) {
  if (!Profile.currentSection)
    return false;
  return SelectByPrefixFrom(*Profile.currentSection + 1, prefix);
}

bool ProfileSetSectionComment(std::string_view text) {
  ProfileSection* section = CurrentSection();
  if (section == nullptr)
    return false;
  if (const std::size_t index = *Profile.currentSection; section->lazy && index > 0) {
    // The comment lines before a header lie among the lines of the section
    // before it: they are what is replaced.
    ProfileParseSection(index - 1);
    Profile.sections[index - 1].tailBytes.clear();
    Profile.sections[index - 1].tailComment.clear();
    section = CurrentSection();
  }
  section->comment = std::string(text);
  return true;
}

std::optional<std::string> ProfileCurrentSectionName() {
  ProfileSection* section = CurrentSection();
  if (section == nullptr)
    return std::nullopt;
  return section->name;
}

bool ProfileAddEntry(std::string_view key) {
  ParseCurrentSection();
  ProfileSection* section = CurrentSection();
  if (section == nullptr || FindEntry(*section, key))
    return false;
  section->entries.push_back(ProfileEntry{CleanName(key), std::nullopt, std::nullopt, {}});
  Profile.currentEntry = section->entries.size() - 1;
  return true;
}

bool ProfileDeleteEntry(std::string_view key) {
  ParseCurrentSection();
  ProfileSection* section = CurrentSection();
  if (section == nullptr)
    return false;
  std::optional<std::size_t> index = FindEntry(*section, key);
  if (!index)
    return false;
  // The sysop's comment lines above the entry stay in the file: they go to
  // the entry after it, or after the section's last entry.
  KeepCommentOf(*section, *index);
  section->entries.erase(section->entries.begin() + static_cast<std::ptrdiff_t>(*index));
  Profile.currentEntry.reset();
  return true;
}

bool ProfileEntryExists(std::string_view key) {
  if (ProfileSection* section = CurrentSection(); section != nullptr && !section->parsed) {
    std::string value;
    const ProfileLookup found = ProfileLookUpUnparsed(*Profile.currentSection, key, &value);
    if (found != ProfileLookup::Unclear)
      return found == ProfileLookup::Found;
    ParseCurrentSection();
  }
  ProfileSection* section = CurrentSection();
  return section != nullptr && FindEntry(*section, key).has_value();
}

std::optional<std::string> ProfileGetValue(std::optional<std::string_view> key) {
  if (ProfileSection* section = CurrentSection(); key && section != nullptr && !section->parsed) {
    // A look at the section's lines, without reading it.
    std::string value;
    switch (ProfileLookUpUnparsed(*Profile.currentSection, *key, &value)) {
      case ProfileLookup::Found:
        Profile.peekedKey = CleanName(*key);
        return value;
      case ProfileLookup::Absent:
        return std::nullopt;
      case ProfileLookup::Unclear:
        break;
    }
  }
  ProfileEntry* entry = AddressedEntry(key);
  if (entry == nullptr)
    return std::nullopt;
  return entry->value;
}

namespace {

// Changes the value of key in the current section without reading it, where
// the section is unread and the entry stands on lines of its own: its lines
// are written anew as a write-back of the read section would write them,
// and the section's other lines stay as they are. False (nothing changed)
// when the section must be read for the change.
template <typename Change>
bool ChangeUnread(std::optional<std::string_view> key, Change change) {
  ProfileSection* section = CurrentSection();
  if (!key || section == nullptr || section->parsed)
    return false;
  const std::string_view body = SectionBody(*section);
  RawEntry raw;
  if (LookUpLines(body, *key, &raw) != ProfileLookup::Found || !raw.ownLines)
    return false;
  ProfileEntry entry;
  entry.key = std::string(raw.key);
  entry.value = raw.value;
  change(&entry.value);
  if (!entry.value)
    return false;
  entry.source.read = true;
  entry.source.lineBytes = std::string(body.substr(raw.offset, raw.length));
  entry.source.readValue = std::move(raw.value);
  entry.source.valueColumn = raw.valueColumn;
  entry.source.editable = true;
  std::string lines;
  if (entry.value == entry.source.readValue) {
    lines = entry.source.lineBytes;
  } else if (!AppendEditedLines(&lines, entry, Profile.lfLineEnds ? "\n" : "\r\n")) {
    return false;
  }
  const std::size_t headerLength = section->headerEnd - section->rawBegin;
  std::string bytes;
  const std::string_view old = SectionBytes(*section);
  bytes.reserve(old.size() + lines.size());
  bytes.append(old.substr(0, headerLength + raw.offset));
  bytes.append(lines);
  bytes.append(old.substr(headerLength + raw.offset + raw.length));
  section->editedBytes = std::move(bytes);
  section->edited = true;
  // As after a change of a read section, the entry is the current one.
  Profile.peekedKey = std::move(entry.key);
  return true;
}

// text appended to value; when value's last line plus text would reach
// width, on a new line without text's leading blanks.
void AppendWrappedText(std::optional<std::string>* value, std::string_view text,
                       std::size_t width) {
  if (*value) {
    std::string& old = **value;
    std::size_t lastBreak = old.rfind('\n');
    std::size_t lastLine = lastBreak == std::string::npos ? old.size() : old.size() - lastBreak - 1;
    if (lastLine + text.size() + 1 >= width) {
      std::string_view rest = text;
      while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
      old += '\n';
      old += rest;
      return;
    }
  }
  if (!*value)
    value->emplace();
  (*value)->append(text);
}

}  // namespace

bool ProfileSetValue(std::optional<std::string_view> key, std::optional<std::string_view> value) {
  if (value && ChangeUnread(key, [&](std::optional<std::string>* now) { *now = *value; }))
    return true;
  ProfileEntry* entry = AddressedEntry(key);
  if (entry == nullptr && key) {
    if (!ProfileAddEntry(*key))
      return false;
    entry = CurrentEntry();
  }
  if (entry == nullptr)
    return false;
  if (value) {
    entry->value = std::string(*value);
  } else {
    entry->value.reset();
  }
  return true;
}

bool ProfileAppendValue(std::optional<std::string_view> key, std::string_view text) {
  if (ChangeUnread(key, [&](std::optional<std::string>* now) { (*now)->append(text); }))
    return true;
  ProfileEntry* entry = AddressedEntry(key);
  if (entry == nullptr)
    return false;
  if (!entry->value)
    entry->value.emplace();
  entry->value->append(text);
  return true;
}

bool ProfileSetEntryComment(std::string_view text) {
  ParseCurrentSection();
  ProfileEntry* entry = CurrentEntry();
  if (entry == nullptr)
    return false;
  std::string comment(text);
  if (comment.empty() || comment.back() != '\n')
    comment += '\n';
  entry->comment = std::move(comment);
  return true;
}

bool ProfileSetValueFormatted(std::optional<std::string_view> key, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return ProfileSetValue(key, text);
}

bool ProfileAppendFormatted(std::optional<std::string_view> key, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return ProfileAppendValue(key, text);
}

bool ProfileAppendWrapped(std::optional<std::string_view> key, std::string_view text,
                          std::size_t width) {
  if (ChangeUnread(key, [&](std::optional<std::string>* now) {
        AppendWrappedText(now, text, width);
      })) {
    return true;
  }
  ProfileEntry* entry = AddressedEntry(key);
  if (entry == nullptr)
    return false;
  AppendWrappedText(&entry->value, text, width);
  return true;
}

}  // namespace zorvik
