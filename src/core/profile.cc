#include "core/profile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "core/address.h"
#include "platform/fs.h"
#include "platform/whole_file.h"

namespace zorvik {

ProfileStore Profile;
bool ProfileLightLoads = false;

namespace {

// Changes whenever the lines of unread sections may have changed (a new
// store, a change written into a section's lines), so that a look at them
// kept from before is known to be stale.
std::uint64_t LinesVersion = 0;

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

ProfileSlot* CurrentSlot() {
  if (!Profile.currentSection)
    return nullptr;
  return &Profile.sections.slots[*Profile.currentSection];
}

// Keeps the section at index as it stands, before its first change since
// ProfileTrackChanges; a section added since needs nothing kept.
void NoteChange(std::size_t index) {
  ProfileChangeLog& log = Profile.changes;
  if (!log.on || index >= log.sections || !log.noted.insert(index).second)
    return;
  ProfileChangeLog::Before& before = log.changed.emplace_back();
  before.index = index;
  before.section = Profile.sections[index];  // makes its record first
  before.slot = Profile.sections.slots[index];
}

void NoteCurrentChange() {
  if (Profile.currentSection)
    NoteChange(*Profile.currentSection);
}

ProfileEntry* CurrentEntry() {
  ProfileSection* section = CurrentSection();
  if (section == nullptr || !Profile.currentEntry)
    return nullptr;
  return &section->entries[*Profile.currentEntry];
}

void MaterializeSplice(ProfileSlot* slot);

// A lazy section's lines, header included, as they stand now. (A section
// changed by a splice gets its lines in editedText first.)
std::string_view SectionBytes(const ProfileSlot& slot) {
  if (slot.spliced)
    MaterializeSplice(const_cast<ProfileSlot*>(&slot));
  if (slot.edited) {
    const ProfileSplice& copy = Profile.sections.splices[slot.edit];
    return std::string_view(Profile.sections.editedText).substr(copy.newBegin, copy.newLength);
  }
  return std::string_view(Profile.sections.text).substr(slot.rawBegin, slot.rawEnd - slot.rawBegin);
}

// The same without the header line.
std::string_view SectionBody(const ProfileSlot& slot) {
  return SectionBytes(slot).substr(slot.headerEnd - slot.rawBegin);
}

std::optional<std::size_t> FindEntry(const ProfileSection& section, std::string_view key) {
  // Keys asked for are nearly always clean already: no copy is made then.
  std::string cleaned;
  std::string_view clean = key;
  const auto control = [](char c) { return IsControl(static_cast<unsigned char>(c)); };
  if (std::any_of(key.begin(), key.end(), control)) {
    cleaned = CleanName(key);
    clean = cleaned;
  }
  for (std::size_t i = 0; i < section.entries.size(); ++i) {
    if (SameNoCase(section.entries[i].key, clean))
      return i;
  }
  return std::nullopt;
}

void SelectSectionAt(std::size_t index) {
  Profile.currentSection = index;
  Profile.peekedKey.reset();
  if (!Profile.sections.slots[index].parsed || Profile.sections[index].entries.empty()) {
    Profile.currentEntry.reset();
  } else {
    Profile.currentEntry = 0;
  }
}

// Masks over eight bytes at a time, exact per byte (no carry runs from one
// byte into the next): the high bit of each byte that is below 0x20, and of
// each that equals c.
constexpr std::uint64_t kByteOnes = 0x0101010101010101ull;
constexpr std::uint64_t kByteHighs = 0x8080808080808080ull;

std::uint64_t BytesBelowSpace(std::uint64_t word) {
  return ~((word & ~kByteHighs) + kByteOnes * 0x60) & ~word & kByteHighs;
}

std::uint64_t BytesEqual(std::uint64_t word, unsigned char c) {
  const std::uint64_t t = word ^ (kByteOnes * c);
  return ~(((t & ~kByteHighs) + ~kByteHighs) | t) & kByteHighs;
}

bool HasControl(std::string_view text) {
  const char* const data = text.data();
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    if ((BytesBelowSpace(word) | BytesEqual(word, 0x7f)) != 0)
      return true;
  }
  for (; i < text.size(); ++i) {
    if (IsControl(static_cast<unsigned char>(data[i])))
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
    if (StartsWithNoCase(Profile.sections.Name(i), clean)) {
      SelectSectionAt(i);
      return true;
    }
  }
  return false;
}

// A current section that a light load left unread is read now; the entry a
// look at its lines found (else its first) becomes the current entry.
void ParseCurrentSection() {
  const ProfileSlot* slot = CurrentSlot();
  if (slot == nullptr || slot->parsed)
    return;
  ProfileParseSection(*Profile.currentSection);
  ProfileSection* section = CurrentSection();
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
// and a lone CR each end one. kCrOnlyBeforeLf: the caller knows every CR of
// text stands before an LF, so that one search per line finds its end.
template <bool kCrOnlyBeforeLf = false>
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
  if constexpr (kCrOnlyBeforeLf) {
    if (end > from && data[end - 1] == '\r')
      --end;
  } else if (const void* cr = std::memchr(data + from, '\r', end - from)) {
    end = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
  }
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

// What a light load needs to know of the bytes of the text it holds.
struct TextBytes {
  bool loneCr = false;   // some CR stands before anything but an LF
  bool control = false;  // a control character other than CR and LF (a tab too)
};

// Looks at eight bytes at a time: a word without a byte below 0x20 or 0x7f,
// the most of a file, costs a few operations, and a word holding line ends
// is told from one holding other control characters without a loop over
// its bytes.
TextBytes LookAtBytes(std::string_view text) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  TextBytes facts;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    const std::uint64_t below = BytesBelowSpace(word);
    const std::uint64_t del = BytesEqual(word, 0x7f);
    if ((below | del) == 0)
      continue;
    const std::uint64_t cr = BytesEqual(word, '\r');
    const std::uint64_t lf = BytesEqual(word, '\n');
    facts.control = facts.control || ((below & ~cr & ~lf) | del) != 0;
    // A CR needs an LF in the byte after it (bytes are in memory order,
    // lowest first); the last byte's next one is the next word's first.
    constexpr std::uint64_t kTop = 0x80ull << 56;
    if ((cr & ~(lf >> 8) & ~kTop) != 0)
      facts.loneCr = true;
    if ((cr & kTop) != 0 && (i + 8 == size || data[i + 8] != '\n'))
      facts.loneCr = true;
  }
  for (; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == '\r') {
      facts.loneCr = facts.loneCr || i + 1 == size || data[i + 1] != '\n';
    } else if (c != '\n' && IsControl(c)) {
      facts.control = true;
    }
  }
  return facts;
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

// The line of a value that starts at *start (without its "\n"); *start
// moves past it. False once the value's last line was taken.
bool NextValueLine(std::string_view value, std::size_t* start, std::string_view* line) {
  if (*start > value.size())
    return false;
  std::size_t end = value.find('\n', *start);
  if (end == std::string_view::npos)
    end = value.size();
  *line = value.substr(*start, end - *start);
  *start = end + 1;
  return true;
}

// A value line as written: control characters dropped, blanks around it
// trimmed. scratch holds it when a control character had to go.
std::string_view PrintableLine(std::string_view line, std::string* scratch) {
  if (HasControl(line)) {
    scratch->clear();
    AppendPrintable(scratch, line);
    line = *scratch;
  }
  return TrimBlanks(line);
}

// The changed value of an entry read from the file, written over its old
// lines (lineBytes, which held readValue): a value line equal to the one
// read at its place keeps its bytes, the others are written anew, the first
// after the key as the sysop spaced it (valueColumn), further ones indented
// like the entry's first continuation line. False (nothing written) when a
// line could not stand on its own.
bool AppendEditedLines(std::string* out, std::string_view lineBytes, std::string_view readValue,
                       std::string_view value, std::size_t valueColumn, std::string_view eol) {
  std::size_t oldAt = 0;
  std::string_view firstText;
  std::string_view firstBytes;
  if (!NextLine(lineBytes, &oldAt, &firstText, &firstBytes))
    return false;
  std::string scratch;
  std::string_view line;
  // An empty line is left out, as the program's own layout does; a line
  // that would read back as a header or a comment needs that layout.
  for (std::size_t at = 0, i = 0; NextValueLine(value, &at, &line); ++i) {
    if (i == 0)
      continue;
    const std::string_view printable = PrintableLine(line, &scratch);
    if (!printable.empty() && !FitsOnOwnLine(printable))
      return false;
  }
  // New lines end like the entry's own first line.
  std::string_view lineEnd = eol;
  if (firstBytes.size() > firstText.size())
    lineEnd = firstBytes.substr(firstText.size());
  constexpr std::string_view kIndent = "                ";
  std::string_view indent = kIndent;
  std::string_view oldText;
  std::string_view oldBytes;
  if (std::size_t second = oldAt; NextLine(lineBytes, &second, &oldText, &oldBytes))
    indent = oldText.substr(0, oldText.find_first_not_of(" \t"));
  // The old lines, the lines read and the new ones, side by side.
  oldAt = 0;
  bool haveOld = NextLine(lineBytes, &oldAt, &oldText, &oldBytes);
  std::size_t readAt = 0;
  std::string_view readLine;
  bool haveRead = NextValueLine(readValue, &readAt, &readLine);
  for (std::size_t at = 0, i = 0; NextValueLine(value, &at, &line); ++i) {
    const std::string_view printable = PrintableLine(line, &scratch);
    const bool keep = haveRead && haveOld && line == readLine;
    const std::string_view kept = oldBytes;
    haveOld = haveOld && NextLine(lineBytes, &oldAt, &oldText, &oldBytes);
    haveRead = haveRead && NextValueLine(readValue, &readAt, &readLine);
    if (i > 0 && printable.empty())
      continue;
    EndOpenLine(out, eol);
    if (keep) {
      *out += kept;
      continue;
    }
    if (i == 0) {
      *out += firstText.substr(0, std::min(valueColumn, firstText.size()));
    } else {
      *out += indent;
    }
    *out += printable;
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
  if (source.read && source.editable && entry.value &&
      AppendEditedLines(out, source.lineBytes, source.readValue.value_or(""), *entry.value,
                        source.valueColumn, eol))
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

namespace {

// The file's text as it is written: bytes made here, and between them views
// of runs of bytes held (the text read, the lines of sections changed
// without reading them), so that a long file is written without a copy of
// itself. made always ends as the text so far does where the line-end rules
// look at it: a held run that ends in the middle of a line (the file's last
// one) leaves its last byte to made. With a writer, the pieces go to the
// file a batch at a time (as many as one writev takes), and only the last
// byte of what was written stays in made; without one, the whole text is
// kept for Join.
class ProfileOutput {
 public:
  explicit ProfileOutput(const PiecesWriter* writer = nullptr) : writer_(writer) {}

  std::string made;

  void AppendHeld(std::string_view bytes, std::string_view eol) {
    if (bytes.empty())
      return;
    EndOpenLine(&made, eol);
    AppendRaw(bytes);
  }

  // Bytes held that continue the text where it stands, in the middle of a
  // line too (the bytes of a splice, the rest of its line).
  void AppendRaw(std::string_view bytes) {
    if (bytes.empty())
      return;
    if (bytes.size() < kViewFrom) {
      made += bytes;
      return;
    }
    Cut();
    const char last = bytes.back();
    if (last == '\n' || last == '\r') {
      pieces_.push_back(bytes);
    } else {
      pieces_.push_back(bytes.substr(0, bytes.size() - 1));
      made += last;
    }
    if (writer_ != nullptr && pieces_.size() >= kBatch)
      (void)Flush();
  }

  void Reserve(std::size_t pieces) {
    pieces_.reserve(writer_ != nullptr ? std::min(pieces, kBatch + 2) : pieces);
  }

  // The file began with a byte-order mark: the text does too, once done.
  void KeepByteOrderMark() { byteOrderMark_ = true; }

  // The end of the text: the rest goes to the writer. False when a write
  // failed.
  bool Finish() {
    if (writer_ == nullptr) {
      PlaceByteOrderMark();
      return true;
    }
    return Flush() && !failed_;
  }

  std::string Join() {
    if (pieces_.empty())
      return std::move(made);
    std::string text;
    const std::vector<std::string_view>& views = Pieces();
    std::size_t size = 0;
    for (std::string_view view : views)
      size += view.size();
    text.reserve(size);
    for (std::string_view view : views)
      text += view;
    return text;
  }

 private:
  // Shorter runs are copied: a view costs a slot of writev.
  static constexpr std::size_t kViewFrom = 64;
  // Pieces written at once: what one writev takes.
  static constexpr std::size_t kBatch = 1024;
  // A piece of made, whose place is known only once made stops growing.
  struct MadePiece {
    std::size_t index;  // in pieces_, which holds its length meanwhile
    std::size_t begin;  // in made
  };
  std::string_view Resolved(std::size_t index) const {
    for (const MadePiece& piece : madePieces_) {
      if (piece.index == index)
        return std::string_view(made).substr(piece.begin, pieces_[index].size());
    }
    return pieces_[index];
  }
  // The bytes made since the last cut become a piece.
  void Cut() {
    if (made.size() > cut_) {
      madePieces_.push_back({pieces_.size(), cut_});
      // Only its length counts until Pieces() points it into made.
      pieces_.push_back(std::string_view(made).substr(cut_));
    }
    cut_ = made.size();
  }

  // The text so far, in order; good while the output and what it holds are.
  const std::vector<std::string_view>& Pieces() {
    Cut();
    for (const MadePiece& piece : madePieces_)
      pieces_[piece.index] = std::string_view(made).substr(piece.begin, pieces_[piece.index].size());
    madePieces_.clear();
    return pieces_;
  }

  // Whether the text so far begins with prefix.
  bool StartsWith(std::string_view prefix) {
    std::string head;
    for (std::size_t i = 0; i < pieces_.size() && head.size() < prefix.size(); ++i)
      head += Resolved(i).substr(0, prefix.size() - head.size());
    if (head.size() < prefix.size())
      head += std::string_view(made).substr(cut_, prefix.size() - head.size());
    return head == prefix;
  }

  // The mark goes first unless the text begins with it already; decided
  // before the text's beginning is written.
  void PlaceByteOrderMark() {
    if (!byteOrderMark_ || StartsWith(kByteOrderMark)) {
      byteOrderMark_ = false;
      return;
    }
    byteOrderMark_ = false;
    Cut();
    for (MadePiece& piece : madePieces_)
      ++piece.index;
    madePieces_.push_back({0, made.size()});
    pieces_.insert(pieces_.begin(), kByteOrderMark);
    made += kByteOrderMark;
    cut_ = made.size();
  }

  // The pieces so far to the writer; made keeps only its last byte.
  bool Flush() {
    PlaceByteOrderMark();
    const std::vector<std::string_view>& pieces = Pieces();
    if (!failed_ && !pieces.empty() && !(*writer_)(pieces))
      failed_ = true;
    pieces_.clear();
    if (made.size() > 1)
      made.erase(0, made.size() - 1);
    cut_ = made.size();
    return !failed_;
  }

  const PiecesWriter* writer_;
  bool byteOrderMark_ = false;
  bool failed_ = false;
  std::vector<std::string_view> pieces_;
  std::vector<MadePiece> madePieces_;
  std::size_t cut_ = 0;
};

void ProfileWrite(ProfileOutput* output) {
  const std::string_view eol = Profile.lfLineEnds ? "\n" : "\r\n";
  const ProfileSectionList& sections = Profile.sections;
  const std::string_view text = sections.text;
  std::string& out = output->made;
  if (Profile.byteOrderMark)
    output->KeepByteOrderMark();
  if (text.empty())
    out.reserve(sections.editedText.size() + 256);
  output->Reserve(sections.size() + 8);
  // Sections never read nor changed that follow each other in the text go
  // back as one run of bytes.
  std::size_t runBegin = 0;
  std::size_t runEnd = 0;
  bool runContinues = false;  // the run goes on from the middle of a line
  auto flushRun = [&]() {
    const std::string_view run = text.substr(runBegin, runEnd - runBegin);
    if (runContinues) {
      output->AppendRaw(run);
    } else {
      output->AppendHeld(run, eol);
    }
    runBegin = runEnd = 0;
    runContinues = false;
  };
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const ProfileSlot& slot = sections.slots[i];
    const bool commentSet = slot.record != ProfileSlot::kNoRecord &&
                            sections[i].comment != sections[i].source.readComment;
    if (slot.lazy && !slot.parsed && !commentSet) {
      // Lines never read go back as they are.
      if (!slot.edited && runEnd == slot.rawBegin && runEnd > runBegin) {
        runEnd = slot.rawEnd;
        continue;
      }
      if (slot.spliced) {
        // The text up to the change, its bytes, and from the rest of the
        // section on a run that sections after it may extend.
        const ProfileSplice& splice = sections.splices[slot.edit];
        if (runEnd != slot.rawBegin || runEnd == runBegin) {
          flushRun();
          runBegin = slot.rawBegin;
        }
        runEnd = splice.at;
        flushRun();
        output->AppendRaw(std::string_view(sections.editedText).substr(splice.newBegin, splice.newLength));
        runBegin = splice.at + splice.length;
        runEnd = slot.rawEnd;
        runContinues = true;
        continue;
      }
      flushRun();
      if (slot.edited) {
        output->AppendHeld(SectionBytes(slot), eol);
      } else {
        runBegin = slot.rawBegin;
        runEnd = slot.rawEnd;
      }
      continue;
    }
    flushRun();
    const ProfileSection& section = sections[i];
    const ProfileSource& source = section.source;
    if (source.read && section.comment == source.readComment) {
      AppendBytes(&out, source.commentBytes, eol);
    } else if (section.comment) {
      AppendComment(&out, *section.comment, eol);
    }
    if (slot.lazy && !slot.parsed && slot.spliced) {
      const ProfileSplice& splice = sections.splices[slot.edit];
      output->AppendHeld(text.substr(slot.rawBegin, splice.at - slot.rawBegin), eol);
      output->AppendRaw(std::string_view(sections.editedText).substr(splice.newBegin, splice.newLength));
      output->AppendRaw(text.substr(splice.at + splice.length, slot.rawEnd - splice.at - splice.length));
      continue;
    }
    if (slot.lazy && !slot.parsed) {
      output->AppendHeld(SectionBytes(slot), eol);
      continue;
    }
    if (slot.lazy) {
      // Of a section read, its header as it stood.
      AppendBytes(&out, SectionBytes(slot).substr(0, slot.headerEnd - slot.rawBegin), eol);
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
  flushRun();
  if (Profile.trailingRead == Profile.trailingComment) {
    AppendBytes(&out, Profile.trailingBytes, eol);
  } else {
    AppendComment(&out, Profile.trailingComment, eol);
  }
}

}  // namespace

std::string ProfileToText() {
  ProfileOutput output;
  ProfileWrite(&output);
  (void)output.Finish();
  return output.Join();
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

// The configuration as a look before the lock read it, kept for the load
// under the lock, which takes these bytes when the file is still the very
// one read (every save replaces it with a new file, so a run that held the
// lock meanwhile and changed it is seen).
struct KeptRead {
  std::string path;
  std::string text;
  FileChangeMark mark;
};
std::optional<KeptRead> Kept;

// The bytes of the file at path (resolved): those kept, when they still are
// its contents, else read now.
std::optional<std::string> ReadConfiguration(const std::string& path, std::string* err) {
  if (Kept) {
    KeptRead kept = std::move(*Kept);
    Kept.reset();
    if (kept.path == path && StillTheFileRead(path, kept.mark))
      return std::move(kept.text);
  }
  return ReadWholeFile(path, err);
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
  Kept.reset();
  ++LinesVersion;
}

std::string_view ProfileSectionList::Name(std::size_t i) const {
  const ProfileSlot& slot = slots[i];
  const std::string& from = slot.nameKept ? names : text;
  return std::string_view(from).substr(slot.nameBegin, slot.nameLength);
}

ProfileSection& ProfileSectionList::Record(std::size_t i) const {
  ProfileSlot& slot = const_cast<ProfileSlot&>(slots[i]);
  if (slot.record == ProfileSlot::kNoRecord) {
    // An unread section shows its name alone until it is read.
    ProfileSection& section = records.emplace_back();
    section.name = std::string(Name(i));
    section.source.read = slot.lazy;
    slot.record = static_cast<std::uint32_t>(records.size() - 1);
  }
  return records[slot.record];
}

namespace {

static_assert(sizeof(ProfileSlot) <= 32, "a slot per section, of many thousands");

// Text longer than this is loaded fully: slots hold 32-bit offsets.
constexpr std::size_t kLightLoadLimit = UINT32_MAX - 1;

std::uint32_t Offset(std::size_t at) {
  return static_cast<std::uint32_t>(at);
}

// A hash of the key that two spellings differing in letter case share: it
// takes eight bytes at a time with the 0x20 bit of each set (which lower-
// cases a letter and leaves others that differ in that bit alike), then
// mixes the bits so that keys alike but for their last digits spread.
std::size_t HashNoCase(std::string_view key) {
  constexpr std::uint64_t kFold = 0x2020202020202020ull;
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t hash = key.size() * kMultiplier;
  for (std::size_t at = 0; at < key.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + at, std::min<std::size_t>(8, key.size() - at));
    hash = (hash ^ (word | kFold)) * kMultiplier;
    hash ^= hash >> 29;
  }
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  hash ^= hash >> 33;
  return static_cast<std::size_t>(hash);
}

// The key a slot is indexed under (lower case when kept, else its name).
std::string_view SlotKey(const ProfileStore& store, std::size_t index) {
  const ProfileSlot& slot = store.sections.slots[index];
  if (slot.keyKept) {
    const std::string_view names = store.sections.names;
    const std::size_t begin = slot.nameBegin + slot.nameLength;
    return names.substr(begin, names.find('\0', begin) - begin);
  }
  return store.sections.Name(index);
}

// The bucket holding key, or the empty one where it would go.
std::uint8_t IndexTag(std::size_t hash) {
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(hash) >> 56);
}

std::size_t IndexBucket(const ProfileStore& store, std::string_view key, std::size_t hash) {
  const std::vector<std::uint32_t>& buckets = store.sectionIndex.buckets;
  const std::vector<std::uint8_t>& tags = store.sectionIndex.tags;
  const std::uint8_t tag = IndexTag(hash);
  const std::size_t mask = buckets.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint32_t held = buckets[at];
    if (held == 0 || (tags[at] == tag && SameNoCase(SlotKey(store, held - 1), key)))
      return at;
  }
}

void IndexPut(std::size_t bucket, std::uint32_t held, std::size_t hash) {
  Profile.sectionIndex.buckets[bucket] = held;
  Profile.sectionIndex.tags[bucket] = IndexTag(hash);
}

void IndexGrow(std::size_t wanted) {
  ProfileSectionIndex& index = Profile.sectionIndex;
  // Filled up to three quarters: a probe run stays short, and the table of
  // a large configuration is half the memory to touch of one filled to half.
  if (!index.buckets.empty() && wanted * 4 <= index.buckets.size() * 3)
    return;
  std::size_t size = 16;
  while (size * 3 < wanted * 4)
    size *= 2;
  std::vector<std::uint32_t> old = std::move(index.buckets);
  index.buckets.assign(size, 0);
  index.tags.assign(size, 0);
  for (std::uint32_t held : old) {
    if (held == 0)
      continue;
    const std::string_view key = SlotKey(Profile, held - 1);
    const std::size_t hash = HashNoCase(key);
    IndexPut(IndexBucket(Profile, key, hash), held, hash);
  }
}

bool StartsAsNodeSection(std::string_view name) {
  return StartsWithNoCase(name, "downlink ") || StartsWithNoCase(name, "uplink ");
}

// Adds the last slot to the index under its name; false (slot dropped) when
// a section of that name exists. A node section whose address reads is
// indexed by the address in full form.
bool IndexLastSlot() {
  ProfileSectionList& sections = Profile.sections;
  const std::size_t index = sections.slots.size() - 1;
  const std::string_view name = sections.Name(index);
  if (StartsAsNodeSection(name)) {
    const std::string key = ProfileSectionKey(name);
    if (!SameNoCase(key, name)) {
      ProfileSlot& slot = sections.slots[index];
      if (!slot.nameKept) {
        // The key follows the name: a name in the text is copied first.
        slot.nameKept = true;
        slot.nameBegin = Offset(sections.names.size());
        sections.names += name;
      }
      slot.keyKept = true;
      sections.names += key;
      sections.names += '\0';
    }
  }
  IndexGrow(Profile.sectionIndex.count + 1);
  const std::string_view key = SlotKey(Profile, index);
  const std::size_t hash = HashNoCase(key);
  const std::size_t bucket = IndexBucket(Profile, key, hash);
  if (Profile.sectionIndex.buckets[bucket] != 0) {
    const ProfileSlot& slot = sections.slots[index];
    if (slot.nameKept)
      sections.names.resize(slot.nameBegin);
    sections.slots.pop_back();
    return false;
  }
  IndexPut(bucket, Offset(index + 1), hash);
  ++Profile.sectionIndex.count;
  return true;
}

}  // namespace

std::optional<std::size_t> ProfileFindSection(const ProfileStore& store, std::string_view name) {
  if (store.sectionIndex.buckets.empty())
    return std::nullopt;
  auto& memo = store.lookups.names;
  const auto known = memo.find(name);
  if (known != memo.end() &&
      (known->second.held != 0 || known->second.count == store.sectionIndex.count)) {
    if (known->second.held == 0)
      return std::nullopt;
    return known->second.held - 1;
  }
  const std::string key = ProfileSectionKey(name);
  const std::uint32_t held = store.sectionIndex.buckets[IndexBucket(store, key, HashNoCase(key))];
  // A run asks for a few names again and again; a walk over every section
  // by name would only fill the memo.
  constexpr std::size_t kMemoLimit = 4096;
  if (known != memo.end()) {
    known->second = {held, store.sectionIndex.count};
  } else {
    if (memo.size() >= kMemoLimit)
      memo.clear();
    memo.emplace(std::string(name), ProfileLookupMemo::Answer{held, store.sectionIndex.count});
  }
  if (held == 0)
    return std::nullopt;
  return held - 1;
}

bool ProfileLoadLight(const std::string& path, std::string* err) {
  std::optional<std::string> contents = ReadConfiguration(ResolvePath(path), err);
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
  Profile.lineCursorLine +=
      CountLineEnds(Profile.sections.text, Profile.lineCursorOffset, offset);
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

namespace {

// Calls found(start, next, name, inText) for each header line of all as the
// reader sees one (a line whose first character other than a blank, a tab
// or a control character is "["): start where its line starts, next where
// the line after it starts, name the section name it gives. inText: name is
// a view into all; else a cleaned copy, good during the call. Stops when
// found returns false.
template <typename Found>
void ForEachHeader(std::string_view all, bool byteOrderMark, Found found) {
  std::size_t bracket = all.find('[');
  while (bracket != std::string_view::npos) {
    const std::size_t start = HeaderLineStart(all, bracket, byteOrderMark);
    std::size_t lineEnd = bracket;
    while (lineEnd < all.size() && all[lineEnd] != '\n' && all[lineEnd] != '\r')
      ++lineEnd;
    if (start == std::string_view::npos) {
      bracket = all.find('[', bracket + 1);
      continue;
    }
    std::size_t next = lineEnd;
    if (next < all.size())
      next += all[next] == '\r' && next + 1 < all.size() && all[next + 1] == '\n' ? 2 : 1;
    bracket = all.find('[', next);
    std::string_view line = all.substr(start, lineEnd - start);
    if (start == 0 && byteOrderMark)
      line.remove_prefix(kByteOrderMark.size());
    // As the reader takes a header: the first and last character go.
    if (HasControl(line)) {
      std::string cleaned;
      for (char c : line) {
        if (c == '\t' || !IsControl(static_cast<unsigned char>(c)))
          cleaned += c;
      }
      const std::string_view trimmed = TrimBlanks(cleaned);
      const std::string name =
          trimmed.size() >= 2 ? CleanName(trimmed.substr(1, trimmed.size() - 2)) : std::string();
      if (!found(start, next, std::string_view(name), false))
        return;
      continue;
    }
    const std::string_view trimmed = TrimBlanks(line);
    const std::string_view name =
        trimmed.size() >= 2 ? trimmed.substr(1, trimmed.size() - 2) : line.substr(0, 0);
    if (!found(start, next, name, true))
      return;
  }
}

}  // namespace

void ProfileLoadLightFromText(std::string text) {
  if (text.size() > kLightLoadLimit) {
    ProfileLoadFromText(text);
    return;
  }
  ResetProfile();
  ProfileSectionList& sections = Profile.sections;
  sections.text = std::move(text);
  const std::string_view all = sections.text;
  Profile.lfLineEnds = FirstLineEndIsLf(all);
  Profile.byteOrderMark = all.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  // Lines changed without reading their section end as the lines of the
  // text do, or in the file's own line end: no lone CR comes in with them.
  const TextBytes bytes = LookAtBytes(all);
  Profile.crOnlyBeforeLf = !bytes.loneCr;
  Profile.plainText = !bytes.control;
  ProfileSlot pseudo;
  pseudo.lazy = true;
  pseudo.parsed = false;
  pseudo.nameKept = true;
  pseudo.nameLength = Offset(kPseudoSectionName.size());
  sections.names = std::string(kPseudoSectionName);
  // Room for every "[" as a header, so that neither list grows on the way.
  std::size_t headers = 0;
  for (std::size_t at = all.find('['); at != std::string_view::npos; at = all.find('[', at + 1))
    ++headers;
  sections.slots.reserve(headers + 1);
  IndexGrow(headers + 1);
  sections.slots.push_back(pseudo);
  (void)IndexLastSlot();
  ForEachHeader(all, Profile.byteOrderMark,
                [&](std::size_t start, std::size_t next, std::string_view name, bool inText) {
                  ProfileSlot slot;
                  slot.lazy = true;
                  slot.parsed = false;
                  slot.rawBegin = Offset(start);
                  slot.headerEnd = Offset(next);
                  if (inText) {
                    slot.nameBegin = Offset(static_cast<std::size_t>(name.data() - all.data()));
                  } else {
                    slot.nameKept = true;
                    slot.nameBegin = Offset(sections.names.size());
                    sections.names += name;
                  }
                  slot.nameLength = Offset(name.size());
                  sections.slots.push_back(slot);
                  // A second header of a name stays among the lines of the
                  // section before it, where reading it keeps it as comment
                  // lines.
                  if (IndexLastSlot())
                    sections.slots[sections.slots.size() - 2].rawEnd = Offset(start);
                  return true;
                });
  sections.slots.back().rawEnd = Offset(all.size());
  ProfileParseSection(0);
  SelectSectionAt(0);
}

void ProfileParseSection(std::size_t index) {
  if (index >= Profile.sections.size() || Profile.sections.slots[index].parsed)
    return;
  if (Profile.sections.slots[index].spliced)
    MaterializeSplice(&Profile.sections.slots[index]);
  Profile.sections.slots[index].parsed = true;
  const std::optional<std::size_t> savedSection = Profile.currentSection;
  const std::optional<std::size_t> savedEntry = Profile.currentEntry;
  Profile.currentSection = index;
  Profile.currentEntry.reset();
  // Reading a section changes nothing in it: its entries are no edits.
  const bool tracked = Profile.changes.on;
  Profile.changes.on = false;
  ProfileSection& section = Profile.sections[index];
  const ProfileSlot slot = Profile.sections.slots[index];
  section.source.read = true;
  if (index > 0)
    section.source.line = LineNumberAt(slot.rawBegin);
  ProfileReader reader(section.source.line);
  ForEachLine(SectionBody(slot), [&reader](std::string_view line, std::string_view bytes) {
    reader.ReadLine(line, bytes);
  });
  reader.FinishSection(&section);
  Profile.changes.on = tracked;
  Profile.currentSection = savedSection;
  Profile.currentEntry = savedEntry;
}

void ProfileParseAll() {
  bool parsedAny = false;
  for (std::size_t i = 0; i < Profile.sections.size(); ++i) {
    parsedAny = parsedAny || !Profile.sections.slots[i].parsed;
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
  if (index >= Profile.sections.size() || Profile.sections.slots[index].parsed)
    return std::string_view();
  return SectionBytes(Profile.sections.slots[index]);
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
// The first character of line that is neither a blank nor a tab, or npos.
// (A loop of its own: the general search of a set costs a call per byte.)
std::size_t FirstNotBlankOrTab(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ' ' && line[i] != '\t')
      return i;
  }
  return std::string_view::npos;
}

// Where an entry line's key ends: the first blank, tab or "=", or npos.
std::size_t KeySeparator(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '=')
      return i;
  }
  return std::string_view::npos;
}

template <bool kCrOnlyBeforeLf>
ProfileLookup LookUpLinesIn(std::string_view lines, std::string_view key, RawEntry* raw) {
  std::string cleanedKey;
  if (HasControl(key)) {
    cleanedKey = CleanName(key);
    key = cleanedKey;
  }
  raw->value.clear();
  raw->ownLines = true;
  bool found = false;
  bool anyEntry = false;
  bool passedOver = false;  // a line not of the entry since it was found
  std::size_t at = 0;
  std::string_view line;
  std::string_view bytes;
  // The held text's lines end in LF or CR LF, nearly always: one search
  // per line then finds their ends.
  while (NextLine<kCrOnlyBeforeLf>(lines, &at, &line, &bytes)) {
    const std::size_t first = FirstNotBlankOrTab(line);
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
    const std::size_t separator = KeySeparator(line);
    if (separator == std::string_view::npos) {
      passedOver = true;
      continue;  // one word: no entry
    }
    if (found)
      break;
    anyEntry = true;
    // A control character dropped from the key could make it another key;
    // one in the value matters only to the entry looked for.
    if (HasControl(line.substr(0, separator)))
      return ProfileLookup::Unclear;
    const std::string_view lineKey = TrimBlanks(line.substr(0, separator));
    if (SameNoCase(lineKey, key)) {
      if (HasControl(line))
        return ProfileLookup::Unclear;
      found = true;
      passedOver = false;
      raw->value.assign(TrimBlanks(line.substr(separator + 1)));
      raw->key = lineKey;
      raw->offset = at - bytes.size();
      raw->length = bytes.size();
      const std::size_t valueStart = line.find_first_not_of(' ', separator + 1);
      raw->valueColumn = valueStart == std::string_view::npos ? line.size() : valueStart;
    }
  }
  return found ? ProfileLookup::Found : ProfileLookup::Absent;
}

// Whether a key can be looked for by the walk over plain lines: one that
// no entry line's key could be once reading has cleaned it (a control
// character) or that holds a separator is left to LookUpLinesIn.
bool PlainKey(std::string_view key) {
  for (char c : key) {
    if (c == ' ' || c == '=' || IsControl(static_cast<unsigned char>(c)))
      return false;
  }
  return !key.empty();
}

// LookUpLinesIn for lines that hold no control character (no tab either)
// and whose CRs all stand before an LF, for several keys in one walk: each
// raws[i] and results[i] as LookUpLinesIn would give them for keys[i]
// alone. Such lines never leave a look unclear, and their first byte tells
// what they are: a blank (a continuation, or a blank or comment line), ";"
// (a comment), "[" (a header: the section's lines end) or a key.
void LookUpPlainLines(std::string_view lines, const std::string_view* keys, std::size_t count,
                      RawEntry* raws, ProfileLookup* results) {
  for (std::size_t i = 0; i < count; ++i) {
    results[i] = ProfileLookup::Absent;
    raws[i].value.clear();
    raws[i].ownLines = true;
  }
  std::size_t left = count;
  RawEntry* open = nullptr;  // the entry found last, while lines may continue it
  bool passedOver = false;   // a line not of it since
  const char* const data = lines.data();
  const std::size_t size = lines.size();
  for (std::size_t at = 0; at < size;) {
    const std::size_t lineStart = at;
    const void* lf = std::memchr(data + at, '\n', size - at);
    std::size_t end = lf == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(lf) - data);
    at = lf == nullptr ? size : end + 1;
    if (end > lineStart && data[end - 1] == '\r')
      --end;
    const std::string_view line(data + lineStart, end - lineStart);
    if (line.empty() || line.front() == ';') {
      passedOver = true;
      continue;
    }
    if (line.front() == '[')
      break;
    if (line.front() == ' ') {
      const std::size_t first = line.find_first_not_of(' ');
      if (first == std::string_view::npos || line[first] == ';') {
        passedOver = true;
        continue;
      }
      if (line[first] == '[')
        break;
      if (open == nullptr)
        continue;
      open->value += '\n';
      open->value += TrimBlanks(line.substr(first));
      open->ownLines = open->ownLines && !passedOver;
      open->length = at - open->offset;
      continue;
    }
    if (open != nullptr) {
      // An entry line ends the open entry; a word alone does not.
      if (KeySeparator(line) == std::string_view::npos) {
        passedOver = true;
        continue;
      }
      open = nullptr;
    }
    if (left == 0)
      break;
    // A key is the line's first word; wanted keys hold no separator, so
    // one that the line begins with, followed by a separator, is its key.
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t length = keys[i].size();
      if (results[i] == ProfileLookup::Found || line.size() <= length ||
          (line[length] != ' ' && line[length] != '=') ||
          !SameNoCase(line.substr(0, length), keys[i]))
        continue;
      const std::size_t separator = length;
      const std::string_view lineKey = line.substr(0, separator);
      RawEntry& raw = raws[i];
      results[i] = ProfileLookup::Found;
      --left;
      open = &raw;
      passedOver = false;
      raw.value.assign(TrimBlanks(line.substr(separator + 1)));
      raw.key = lineKey;
      raw.offset = lineStart;
      raw.length = at - lineStart;
      const std::size_t valueStart = line.find_first_not_of(' ', separator + 1);
      raw.valueColumn = valueStart == std::string_view::npos ? line.size() : valueStart;
      break;
    }
  }
}

// The look at a section's lines: over plain lines (plain: the text they
// come from has no control character but CR and LF, every CR before an LF)
// the walk for several keys, else the general one.
ProfileLookup LookUpLines(std::string_view lines, std::string_view key, RawEntry* raw,
                          bool crOnlyBeforeLf = false, bool plain = false) {
  if (plain && crOnlyBeforeLf && PlainKey(key)) {
    ProfileLookup found;
    LookUpPlainLines(lines, &key, 1, raw, &found);
    return found;
  }
  return crOnlyBeforeLf ? LookUpLinesIn<true>(lines, key, raw)
                        : LookUpLinesIn<false>(lines, key, raw);
}

// What the last look at an unread section's lines found, so that the
// change that usually follows it (link's look at Downlinks, then the
// append) does not walk the lines again: the entries of up to
// kProfileViewKeys keys.
struct LastLookUp {
  bool valid = false;
  std::uint64_t version = 0;
  std::size_t slot = 0;
  std::size_t count = 0;
  std::string keys[kProfileViewKeys];
  bool found[kProfileViewKeys] = {};
  RawEntry raws[kProfileViewKeys];

  // The entry of key found by the last look at slot's lines as they stand
  // now; null when that look did not find it or was not about it.
  const RawEntry* Known(std::size_t at, std::string_view key) const {
    if (!valid || version != LinesVersion || slot != at)
      return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
      if (found[i] && keys[i] == key)
        return &raws[i];
    }
    return nullptr;
  }
};
LastLookUp LastFound;

// Looks at the lines of the unread section index for keys; what it finds
// stays in LastFound. Results as LookUpLines gives them, per key.
void LookUpUnparsedKeys(std::size_t index, const std::string_view* keys, std::size_t count,
                        ProfileLookup* results) {
  LastLookUp& last = LastFound;
  last.valid = false;
  const std::string_view body = SectionBody(Profile.sections.slots[index]);
  bool allPlain = Profile.plainText && Profile.crOnlyBeforeLf;
  for (std::size_t i = 0; i < count; ++i)
    allPlain = allPlain && PlainKey(keys[i]);
  if (allPlain) {
    LookUpPlainLines(body, keys, count, last.raws, results);
  } else {
    for (std::size_t i = 0; i < count; ++i)
      results[i] = LookUpLines(body, keys[i], &last.raws[i], Profile.crOnlyBeforeLf);
  }
  last.valid = true;
  last.version = LinesVersion;
  last.slot = index;
  last.count = count;
  for (std::size_t i = 0; i < count; ++i) {
    if (last.keys[i] != keys[i])
      last.keys[i].assign(keys[i]);
    last.found[i] = results[i] == ProfileLookup::Found;
  }
}

}  // namespace

namespace {

// ProfileLookUpUnparsed; when kept, the entry found stays known for a
// change that follows (and value gets a copy of its value).
ProfileLookup LookUpUnparsed(std::size_t index, std::string_view key, std::string* value,
                             bool kept) {
  if (index >= Profile.sections.size() || Profile.sections.slots[index].parsed)
    return ProfileLookup::Unclear;
  ProfileLookup found;
  LookUpUnparsedKeys(index, &key, 1, &found);
  if (found != ProfileLookup::Found)
    return found;
  // A copy: the look's buffer keeps its room for the next one.
  *value = LastFound.raws[0].value;
  if (!kept)
    LastFound.valid = false;
  return found;
}

}  // namespace

ProfileLookup ProfileLookUpUnparsed(std::size_t index, std::string_view key, std::string* value) {
  return LookUpUnparsed(index, key, value, false);
}

ProfileLookup ProfileLookUpUnparsed(std::size_t index, std::string_view key,
                                    std::string_view* value) {
  if (index >= Profile.sections.size() || Profile.sections.slots[index].parsed)
    return ProfileLookup::Unclear;
  ProfileLookup found;
  LookUpUnparsedKeys(index, &key, 1, &found);
  if (found == ProfileLookup::Found)
    *value = LastFound.raws[0].value;
  return found;
}

void ProfileViewValues(std::initializer_list<std::string_view> keys,
                       std::optional<std::string_view>* values) {
  const std::size_t count = std::min(keys.size(), kProfileViewKeys);
  for (std::size_t i = 0; i < count; ++i)
    values[i].reset();
  const ProfileSlot* slot = CurrentSlot();
  if (slot == nullptr)
    return;
  if (!slot->parsed) {
    ProfileLookup results[kProfileViewKeys];
    LookUpUnparsedKeys(*Profile.currentSection, keys.begin(), count, results);
    bool unclear = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (results[i] == ProfileLookup::Found)
        values[i] = LastFound.raws[i].value;
      unclear = unclear || results[i] == ProfileLookup::Unclear;
    }
    if (!unclear)
      return;
    // Lines only reading them can settle: the section is read.
    LastFound.valid = false;
    ParseCurrentSection();
  }
  const ProfileSection* section = CurrentSection();
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<std::size_t> entry = FindEntry(*section, keys.begin()[i]);
    if (entry && section->entries[*entry].value)
      values[i] = *section->entries[*entry].value;
  }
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
  std::optional<std::string> contents = ReadConfiguration(ResolvePath(path), err);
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
  if (!target)
    return false;
  // Runs of the text held go to the file straight from where they are, a
  // batch at a time.
  return WriteFileAtomicProduced(*target, [](const PiecesWriter& writer) {
    ProfileOutput output(&writer);
    ProfileWrite(&output);
    return output.Finish();
  });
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
  ProfileSectionList& sections = Profile.sections;
  const std::string clean = CleanName(name);
  ProfileSlot slot;
  slot.nameKept = true;
  slot.nameBegin = Offset(sections.names.size());
  slot.nameLength = Offset(clean.size());
  sections.names += clean;
  sections.slots.push_back(slot);
  if (!IndexLastSlot())
    return false;
  // Made, so read: the slot stands after the last one of the file.
  sections.slots.back().record = Offset(sections.records.size());
  sections.records.emplace_back().name = clean;
  if (sections.size() >= 2 && sections.slots[sections.size() - 2].lazy) {
    // The comment lines that end the file stay at its end, after the new
    // section, as a full load keeps them.
    ProfileParseSection(sections.size() - 2);
    NoteChange(sections.size() - 2);
    ProfileSection& last = sections[sections.size() - 2];
    const bool trailingAsRead = Profile.trailingRead == Profile.trailingComment;
    Profile.trailingBytes = last.tailBytes + Profile.trailingBytes;
    Profile.trailingComment = last.tailComment + Profile.trailingComment;
    if (trailingAsRead)
      Profile.trailingRead = Profile.trailingComment;
    last.tailBytes.clear();
    last.tailComment.clear();
  }
  Profile.currentSection = Profile.sections.size() - 1;
  Profile.currentEntry.reset();
  return true;
}

namespace {

// Puts the comment of entry index of section before the next entry, or
// (for the last entry) before the next section's header or at the end of
// the file. Bytes read from the file move with it unchanged.
void KeepCommentOf(std::size_t sectionIndex, std::size_t index) {
  ProfileSection& section = Profile.sections[sectionIndex];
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
  if (Profile.sections.slots[sectionIndex].lazy) {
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
  if (sectionIndex + 1 < Profile.sections.size()) {
    NoteChange(sectionIndex + 1);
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
  const std::optional<std::size_t> found = ProfileFindSection(Profile, name);
  if (!found)
    return false;
  ProfileParseSection(*found);
  SelectSectionAt(*found);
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
  const std::size_t index = *Profile.currentSection;
  NoteChange(index);
  if (Profile.sections.slots[index].lazy && index > 0) {
    // The comment lines before a header lie among the lines of the section
    // before it: they are what is replaced.
    ProfileParseSection(index - 1);
    NoteChange(index - 1);
    Profile.sections[index - 1].tailBytes.clear();
    Profile.sections[index - 1].tailComment.clear();
    section = CurrentSection();
  }
  section->comment = std::string(text);
  return true;
}

std::optional<std::string> ProfileCurrentSectionName() {
  if (!Profile.currentSection)
    return std::nullopt;
  return std::string(Profile.sections.Name(*Profile.currentSection));
}

bool ProfileAddEntry(std::string_view key) {
  ParseCurrentSection();
  ProfileSection* section = CurrentSection();
  if (section == nullptr || FindEntry(*section, key))
    return false;
  NoteCurrentChange();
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
  NoteCurrentChange();
  // The sysop's comment lines above the entry stay in the file: they go to
  // the entry after it, or after the section's last entry.
  KeepCommentOf(*Profile.currentSection, *index);
  section->entries.erase(section->entries.begin() + static_cast<std::ptrdiff_t>(*index));
  Profile.currentEntry.reset();
  return true;
}

bool ProfileEntryExists(std::string_view key) {
  if (const ProfileSlot* slot = CurrentSlot(); slot != nullptr && !slot->parsed) {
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
  if (const ProfileSlot* slot = CurrentSlot(); key && slot != nullptr && !slot->parsed) {
    // A look at the section's lines, without reading it.
    std::string value;
    switch (LookUpUnparsed(*Profile.currentSection, *key, &value, true)) {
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
// Room in editedText for length more bytes. The first change reserves
// room for many (address space only, touched as it fills), so that a walk
// that changes many areas never copies the bytes changed so far to a
// larger buffer. False when the bytes would pass what slots can address.
bool ReserveEdited(std::size_t length) {
  std::string& edited = Profile.sections.editedText;
  if (edited.size() + length > kLightLoadLimit)
    return false;
  if (edited.capacity() < edited.size() + length)
    edited.reserve(std::max({edited.size() + length, 2 * edited.capacity(),
                             Profile.sections.text.size()}));
  return true;
}

// The change of lineBytes (at offset at of the held text) into lines, as
// the splice of the few bytes that differ: the bytes both begin and end
// with stay where they are.
bool SpliceChange(ProfileSlot* slot, std::size_t at, std::string_view lineBytes,
                  std::string_view lines) {
  ProfileSectionList& sections = Profile.sections;
  const std::size_t most = std::min(lineBytes.size(), lines.size());
  std::size_t head = 0;
  while (head < most && lineBytes[head] == lines[head])
    ++head;
  std::size_t tail = 0;
  while (tail < most - head &&
         lineBytes[lineBytes.size() - 1 - tail] == lines[lines.size() - 1 - tail])
    ++tail;
  const std::string_view fresh = lines.substr(head, lines.size() - head - tail);
  if (!ReserveEdited(fresh.size()))
    return false;
  if (sections.splices.empty())
    sections.splices.reserve(sections.slots.size());
  ProfileSplice splice;
  splice.at = Offset(at + head);
  splice.length = Offset(lineBytes.size() - head - tail);
  splice.newBegin = Offset(sections.editedText.size());
  splice.newLength = Offset(fresh.size());
  sections.editedText.append(fresh);
  slot->edit = Offset(sections.splices.size());
  sections.splices.push_back(splice);
  slot->edited = true;
  slot->spliced = true;
  return true;
}

void MaterializeSplice(ProfileSlot* slot) {
  ProfileSectionList& sections = Profile.sections;
  const ProfileSplice splice = sections.splices[slot->edit];
  const std::string_view text = sections.text;
  const std::size_t length = slot->rawEnd - slot->rawBegin - splice.length + splice.newLength;
  // The lines of a section that lie in the held text fit where its offsets
  // reach, and the room is there before the copy begins.
  (void)ReserveEdited(length);
  std::string& edited = sections.editedText;
  const std::size_t begin = edited.size();
  edited.append(text.substr(slot->rawBegin, splice.at - slot->rawBegin));
  edited.append(edited.data() + splice.newBegin, splice.newLength);
  edited.append(text.substr(splice.at + splice.length, slot->rawEnd - splice.at - splice.length));
  sections.splices[slot->edit] = ProfileSplice{
      slot->rawBegin, slot->rawEnd - slot->rawBegin, Offset(begin), Offset(edited.size() - begin)};
  slot->spliced = false;
  // The lines stand elsewhere now: views of them from a look are stale.
  ++LinesVersion;
}

// Changes the value of key in the current section without reading it, where
// the section is unread and the entry stands on lines of its own: its lines
// are written anew as a write-back of the read section would write them,
// and the section's other lines stay as they are. False (nothing changed)
// when the section must be read for the change.
template <typename Change>
bool ChangeUnread(std::optional<std::string_view> key, Change change) {
  ProfileSlot* slot = CurrentSlot();
  // While changes are tracked, a section is read before it changes, so that
  // its entries can be told from what they were.
  if (!key || slot == nullptr || slot->parsed || Profile.changes.on)
    return false;
  const std::size_t index = *Profile.currentSection;
  // Kept between calls: a walk that changes many areas makes no allocation
  // per change.
  static std::optional<std::string> value;
  static std::string lines;
  const RawEntry* known = LastFound.Known(index, *key);
  if (known == nullptr) {
    ProfileLookup found;
    const std::string_view wanted = *key;
    LookUpUnparsedKeys(index, &wanted, 1, &found);
    if (found != ProfileLookup::Found)
      return false;
    known = &LastFound.raws[0];
  }
  const RawEntry& raw = *known;
  if (!raw.ownLines)
    return false;
  value = raw.value;
  change(&value);
  if (!value)
    return false;
  const std::string_view body = SectionBody(*slot);
  const std::string_view lineBytes = body.substr(raw.offset, raw.length);
  lines.clear();
  if (*value == raw.value) {
    lines = lineBytes;
  } else if (!AppendEditedLines(&lines, lineBytes, raw.value, *value, raw.valueColumn,
                                Profile.lfLineEnds ? "\n" : "\r\n")) {
    return false;
  }
  const std::size_t headerLength = slot->headerEnd - slot->rawBegin;
  const std::size_t rawOffset = raw.offset;
  const std::size_t rawLength = raw.length;
  // As after a change of a read section, the entry is the current one.
  std::string changedKey(raw.key);
  if (!slot->edited) {
    // The first change of a section's lines: a splice of the bytes that
    // differ.
    if (!SpliceChange(slot, slot->headerEnd + rawOffset, lineBytes, lines))
      return false;
  } else {
    // A section changed before: its new lines go after the others changed
    // so far; its old ones are looked at again once the room is there.
    const std::size_t length = body.size() + headerLength - rawLength + lines.size();
    if (!ReserveEdited(length))
      return false;
    std::string& edited = Profile.sections.editedText;
    const std::string_view old = SectionBytes(*slot);
    const std::size_t begin = edited.size();
    edited.append(old.substr(0, headerLength + rawOffset));
    edited.append(lines);
    edited.append(old.substr(headerLength + rawOffset + rawLength));
    Profile.sections.splices[slot->edit] = ProfileSplice{
        slot->rawBegin, slot->rawEnd - slot->rawBegin, Offset(begin), Offset(edited.size() - begin)};
  }
  Profile.peekedKey = std::move(changedKey);
  ++LinesVersion;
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
  NoteCurrentChange();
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
  NoteCurrentChange();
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
  NoteCurrentChange();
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
  NoteCurrentChange();
  AppendWrappedText(&entry->value, text, width);
  return true;
}

void ProfileTrackChanges() {
  ProfileChangeLog& log = Profile.changes;
  log = ProfileChangeLog{};
  log.on = true;
  log.sections = Profile.sections.size();
  log.namesLength = Profile.sections.names.size();
  log.currentSection = Profile.currentSection;
  log.currentEntry = Profile.currentEntry;
  log.peekedKey = Profile.peekedKey;
  log.trailingComment = Profile.trailingComment;
  log.trailingBytes = Profile.trailingBytes;
  log.trailingRead = Profile.trailingRead;
}

void ProfileStopTracking() {
  Profile.changes = ProfileChangeLog{};
}

std::vector<ProfileSectionChange> ProfileChangedSections() {
  const ProfileChangeLog& log = Profile.changes;
  std::vector<ProfileSectionChange> changes;
  if (!log.on)
    return changes;
  for (const ProfileChangeLog::Before& before : log.changed)
    changes.push_back({before.index, &before.section});
  std::sort(changes.begin(), changes.end(),
            [](const ProfileSectionChange& a, const ProfileSectionChange& b) {
              return a.index < b.index;
            });
  for (std::size_t i = log.sections; i < Profile.sections.size(); ++i)
    changes.push_back({i, nullptr});
  return changes;
}

void ProfileUndoChanges() {
  if (!Profile.changes.on)
    return;
  ProfileChangeLog log = std::move(Profile.changes);
  Profile.changes = ProfileChangeLog{};
  ProfileSectionList& sections = Profile.sections;
  for (ProfileChangeLog::Before& before : log.changed) {
    sections.slots[before.index] = before.slot;
    sections.records[before.slot.record] = std::move(before.section);
  }
  if (sections.slots.size() > log.sections) {
    // The sections added since go, and with them their keys in the index
    // and every remembered look-up. (Their records stay behind, unused.)
    sections.slots.resize(log.sections);
    sections.names.resize(log.namesLength);
    // The index is made anew the way it grows: a table that holds every
    // slot left and no room has each of them put in place again.
    ProfileSectionIndex& index = Profile.sectionIndex;
    std::vector<std::uint32_t> held(sections.slots.size());
    for (std::size_t i = 0; i < held.size(); ++i)
      held[i] = Offset(i + 1);
    index.buckets = std::move(held);
    index.count = sections.slots.size();
    IndexGrow(index.count);
    Profile.lookups.names.clear();
  }
  Profile.currentSection = log.currentSection;
  Profile.currentEntry = log.currentEntry;
  Profile.peekedKey = std::move(log.peekedKey);
  Profile.trailingComment = std::move(log.trailingComment);
  Profile.trailingBytes = std::move(log.trailingBytes);
  Profile.trailingRead = std::move(log.trailingRead);
  ++LinesVersion;
}

std::optional<std::string> ProfilePeekValue(const std::string& path, std::string_view section,
                                            std::string_view key) {
  const std::string resolved = ResolvePath(path);
  FileChangeMark mark;
  std::optional<std::string> text = ReadWholeFileMarked(resolved, &mark);
  if (!text)
    return std::nullopt;
  // The bytes stay for the load that follows, which takes them if the file
  // is still the same then.
  auto keep = [&]() { Kept = KeptRead{resolved, std::move(*text), mark}; };
  const std::string_view all = *text;
  const bool byteOrderMark = all.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  const std::string wanted = ProfileSectionKey(section);
  // The first header of the name is the one in force; its entries end at
  // the next header line, where the look stops.
  std::optional<std::size_t> body;
  ForEachHeader(all, byteOrderMark,
                [&](std::size_t, std::size_t next, std::string_view name, bool) {
                  const bool same = StartsAsNodeSection(name) ? ProfileSectionKey(name) == wanted
                                                              : SameNoCase(name, wanted);
                  if (same)
                    body = next;
                  return !same;
                });
  if (!body) {
    keep();
    return std::nullopt;
  }
  RawEntry raw;
  switch (LookUpLines(all.substr(*body), key, &raw)) {
    case ProfileLookup::Found:
      keep();
      return std::move(raw.value);
    case ProfileLookup::Absent:
      keep();
      return std::nullopt;
    case ProfileLookup::Unclear:
      break;
  }
  // Lines only reading them can settle: read as a command would.
  ProfileLoadLightFromText(std::move(*text));
  std::optional<std::string> value;
  if (ProfileSelectSection(section))
    value = ProfileGetValue(key);
  ResetProfile();
  return value;
}

}  // namespace zorvik
