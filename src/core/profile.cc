#include "core/profile.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "platform/fs.h"

namespace zorvik {

ProfileStore Profile;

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
  if (Profile.sections[index].entries.empty()) {
    Profile.currentEntry.reset();
  } else {
    Profile.currentEntry = 0;
  }
}

bool SelectByPrefixFrom(std::size_t start, std::string_view prefix) {
  const std::string clean = CleanName(prefix);
  for (std::size_t i = start; i < Profile.sections.size(); ++i) {
    if (StartsWithNoCase(Profile.sections[i].name, clean)) {
      SelectSectionAt(i);
      return true;
    }
  }
  return false;
}

// Entry addressed by key (selected, made current) or, without a key, the
// current entry. Null when there is none; the cursors then stay as they were.
ProfileEntry* AddressedEntry(std::optional<std::string_view> key) {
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

// Calls read(line) for each line: CR LF, a lone LF and a lone CR each end one.
template <typename ReadLine>
void ForEachLine(std::string_view text, ReadLine read) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      read(text.substr(start));
      return;
    }
    read(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n')
      ++start;
  }
}

class ProfileReader {
 public:
  void ReadLine(std::string_view line);
  // Whatever is still pending after the last line belongs to nothing; it is
  // kept so that a sysop's closing comments survive a write-back.
  void Finish() { Profile.trailingComment = std::move(pending_); }

 private:
  void ReadHeader(std::string_view line);
  void ReadEntry(std::string_view line);
  void KeepAsComment(std::string_view line);

  std::string pending_;
  // After a repeated section header, its lines are kept as comments until the
  // next header; after a repeated key, its continuation lines are. So none of
  // them lands in another section or entry.
  bool inDuplicateSection_ = false;
  bool inDuplicateEntry_ = false;
};

void ProfileReader::KeepAsComment(std::string_view line) {
  pending_ += ';';
  pending_ += line;
  pending_ += '\n';
}

void ProfileReader::ReadLine(std::string_view rawLine) {
  // Control characters other than the tab (a Ctrl-Z at the end of a DOS
  // file, stray bytes) are dropped before the line is looked at: they could
  // not be written back, and a line must be classified by what it shows.
  std::string cleaned;
  std::string_view line = rawLine;
  for (char c : rawLine) {
    if (c != '\t' && IsControl(static_cast<unsigned char>(c))) {
      for (char k : rawLine) {
        if (k == '\t' || !IsControl(static_cast<unsigned char>(k)))
          cleaned += k;
      }
      line = cleaned;
      break;
    }
  }
  std::size_t firstNonBlank = line.find_first_not_of(" \t");
  if (firstNonBlank != std::string_view::npos && line[firstNonBlank] == '[') {
    ReadHeader(line);
    return;
  }
  if (firstNonBlank == std::string_view::npos) {
    pending_ += '\n';  // blanks and tabs only: an empty line
    return;
  }
  if (line[firstNonBlank] == ';') {
    pending_ += line;
    pending_ += '\n';
    return;
  }
  if (inDuplicateSection_) {
    KeepAsComment(line);
    return;
  }
  if (line.front() == ' ') {
    ProfileEntry* entry = CurrentEntry();
    if (entry == nullptr || inDuplicateEntry_) {
      // Belongs to no entry: not read, but kept in the file.
      KeepAsComment(line);
      return;
    }
    if (!entry->value)
      entry->value.emplace();
    *entry->value += '\n';
    *entry->value += TrimBlanks(line);
    return;
  }
  ReadEntry(line);
}

void ProfileReader::ReadHeader(std::string_view line) {
  std::string_view trimmed = TrimBlanks(line);
  // Drop the first character ("[" or a leading tab) and the last one
  // (normally "]"), whatever they are.
  std::string_view name;
  if (trimmed.size() >= 2)
    name = trimmed.substr(1, trimmed.size() - 2);
  if (!ProfileAddSection(name)) {
    inDuplicateSection_ = true;
    KeepAsComment(line);
    return;
  }
  inDuplicateSection_ = false;
  inDuplicateEntry_ = false;
  if (!pending_.empty()) {
    Profile.sections.back().comment = std::move(pending_);
    pending_.clear();
  }
}

void ProfileReader::ReadEntry(std::string_view line) {
  std::size_t separator = line.find_first_of(" \t=");
  if (separator == std::string_view::npos) {
    // A single word is no entry; keeping it as a comment loses nothing.
    KeepAsComment(line);
    return;
  }
  std::string_view key = TrimBlanks(line.substr(0, separator));
  std::string_view value = TrimBlanks(line.substr(separator + 1));
  if (!ProfileAddEntry(key)) {
    // A repeated key: the first one stays in force.
    inDuplicateEntry_ = true;
    KeepAsComment(line);
    return;
  }
  inDuplicateEntry_ = false;
  ProfileEntry& entry = *CurrentEntry();
  entry.value = std::string(value);
  if (!pending_.empty()) {
    entry.comment = std::move(pending_);
    pending_.clear();
  }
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

void AppendValue(std::string* out, std::string_view value) {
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
      *out += "\r\n                ";
      *out += line;
    } else if (!line.empty()) {
      *out += ' ';
      *out += line;
    }
    start = end + 1;
  }
}

void AppendComment(std::string* out, std::string_view comment) {
  // Comment blocks hold "\n" line ends; the file gets CR LF.
  for (char c : comment) {
    if (c == '\n') {
      *out += "\r\n";
    } else {
      out->push_back(c);
    }
  }
}

void AppendEntry(std::string* out, const ProfileEntry& entry) {
  if (entry.comment)
    AppendComment(out, *entry.comment);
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
    AppendValue(out, *entry.value);
  *out += "\r\n";
}

}  // namespace

namespace {

// The text is built with CR LF; no value or comment holds a CR of its own
// (control characters are dropped when read), so every CR goes.
std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r')
      out += c;
  }
  return out;
}

// A file whose first line ends with a bare LF was written by a Unix editor.
bool FirstLineEndIsLf(std::string_view text) {
  std::size_t end = text.find_first_of("\r\n");
  return end != std::string_view::npos && text[end] == '\n';
}

}  // namespace

std::string ProfileToText() {
  std::string out;
  for (std::size_t i = 0; i < Profile.sections.size(); ++i) {
    const ProfileSection& section = Profile.sections[i];
    if (section.comment)
      AppendComment(&out, *section.comment);
    if (i != 0 || section.name != kPseudoSectionName) {
      out += '[';
      out += section.name;
      out += "]\r\n";
    }
    for (const ProfileEntry& entry : section.entries)
      AppendEntry(&out, entry);
  }
  AppendComment(&out, Profile.trailingComment);
  if (Profile.lfLineEnds)
    return WithoutCarriageReturns(out);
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

void ProfileLoadFromText(std::string_view text) {
  ResetProfile();
  (void)ProfileAddSection(kPseudoSectionName);
  ProfileReader reader;
  ForEachLine(text, [&reader](std::string_view line) { reader.ReadLine(line); });
  reader.Finish();
  SelectSectionAt(0);
  Profile.lfLineEnds = FirstLineEndIsLf(text);
}

bool ProfileLoad(const std::string& path, std::string* err) {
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

bool ProfileAddSection(std::string_view name) {
  if (!Profile.sectionIndex.try_emplace(LowerKey(name), Profile.sections.size()).second) {
    return false;
  }
  Profile.sections.push_back(ProfileSection{CleanName(name), std::nullopt, {}});
  Profile.currentSection = Profile.sections.size() - 1;
  Profile.currentEntry.reset();
  return true;
}

bool ProfileSelectSection(std::string_view name) {
  auto found = Profile.sectionIndex.find(LowerKey(name));
  if (found == Profile.sectionIndex.end())
    return false;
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
  ProfileSection* section = CurrentSection();
  if (section == nullptr || FindEntry(*section, key))
    return false;
  section->entries.push_back(ProfileEntry{CleanName(key), std::nullopt, std::nullopt});
  Profile.currentEntry = section->entries.size() - 1;
  return true;
}

bool ProfileDeleteEntry(std::string_view key) {
  ProfileSection* section = CurrentSection();
  if (section == nullptr)
    return false;
  std::optional<std::size_t> index = FindEntry(*section, key);
  if (!index)
    return false;
  section->entries.erase(section->entries.begin() + static_cast<std::ptrdiff_t>(*index));
  Profile.currentEntry.reset();
  return true;
}

bool ProfileEntryExists(std::string_view key) {
  ProfileSection* section = CurrentSection();
  return section != nullptr && FindEntry(*section, key).has_value();
}

std::optional<std::string> ProfileGetValue(std::optional<std::string_view> key) {
  ProfileEntry* entry = AddressedEntry(key);
  if (entry == nullptr)
    return std::nullopt;
  return entry->value;
}

bool ProfileSetValue(std::optional<std::string_view> key, std::optional<std::string_view> value) {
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
  ProfileEntry* entry = AddressedEntry(key);
  if (entry == nullptr)
    return false;
  if (!entry->value)
    entry->value.emplace();
  entry->value->append(text);
  return true;
}

bool ProfileSetEntryComment(std::string_view text) {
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
  ProfileEntry* entry = AddressedEntry(key);
  if (entry == nullptr)
    return false;
  if (entry->value) {
    std::string& value = *entry->value;
    std::size_t lastBreak = value.rfind('\n');
    std::size_t lastLine =
        lastBreak == std::string::npos ? value.size() : value.size() - lastBreak - 1;
    if (lastLine + text.size() + 1 >= width) {
      std::string_view rest = text;
      while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
      value += '\n';
      value += rest;
      return true;
    }
  }
  if (!entry->value)
    entry->value.emplace();
  entry->value->append(text);
  return true;
}

}  // namespace zorvik
