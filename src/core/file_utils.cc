/*
 * Bridges the DOS-shaped file services to the platform layer. Packed stamps are computed from
 * local calendar fields. A directory search reads the whole listing into shared state that the
 * record then steps through. Text files are loaded or written with CR LF translation done in
 * memory rather than by the stream. Loading and creating end the process on failure; the other
 * calls return a failure value. ModTimeOlderThan goes through PackFileTime and UnpackFileTime, so
 * its date test follows the same 1980 to 2107 clamp as stored stamps.
 */
#include "core/file_utils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/format_text.h"
#include "core/log.h"
#include "platform/clock.h"
#include "platform/crc32.h"

namespace zorvik {

// Snapshot of one search: the matching entries as listed when the search began, and the index
// DirSearchNext hands out next. Records that copy the handle advance the same index.
struct DirSearchState {
  std::vector<DirEntry> entries;
  std::size_t next = 0;
};

namespace {

constexpr char kInputNotFound[] = "Eingabedatei \"%s\" nicht gefunden...\n\n";
constexpr char kNoMemory[] = "Zu wenig Speicher um Datei %s zu bearbeiten !\n";
constexpr char kReadError[] = "Lesefehler in Datei %s !\n";
constexpr char kCannotCreateOutput[] = "Ausgabedatei \"%s\" kann nicht angelegt werden..\n\n";

// The "end at once" exits skip the normal process exit, so other open files
// are not flushed; standard output is flushed first so the message is seen
// also when it goes to a pipe or a file.
[[noreturn]] void ExitAtOnce() {
  std::fflush(stdout);
  std::_Exit(1);
}

void FillRecord(const DirEntry& entry, DirSearchRecord* record) {
  PackedFileTime packed = PackFileTime(entry.modTime);
  record->size = entry.size;
  record->attributes = entry.attributes;
  record->time = packed.time;
  record->date = packed.date;
  record->name = entry.name;
}

}  // namespace

// Years outside 1980 to 2107 do not fit in seven bits counted from 1980, so they are clamped
// rather than wrapped. Example: 2024-02-29 13:45:37 gives time (13<<11)|(45<<5)|18 and date
// (44<<9)|(2<<5)|29.
PackedFileTime PackFileTime(std::time_t t) {
  std::tm local = LocalTime(t);
  int year = local.tm_year + 1900;
  if (year < 1980) return PackedFileTime{0, (1 << 5) | 1};
  if (year > 2107) {
    return PackedFileTime{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  }
  PackedFileTime packed;
  // A leap second (tm_sec 60) is held to 59 before halving, so the seconds field stays at most 29.
  packed.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                           (std::min(local.tm_sec, 59) / 2));
  packed.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                           local.tm_mday);
  return packed;
}

std::optional<std::time_t> UnpackFileTime(PackedFileTime packed) {
  // Seconds above 58 come only from the raw values 30 and 31, which PackFileTime never writes; a
  // day above 31 cannot occur in five bits.
  int seconds = (packed.time & 0x1F) * 2;
  int minutes = (packed.time >> 5) & 0x3F;
  int hours = packed.time >> 11;
  int day = packed.date & 0x1F;
  int month = (packed.date >> 5) & 0x0F;
  int year = 1980 + (packed.date >> 9);
  if (seconds > 58 || minutes > 59 || hours > 23 || day < 1 || month < 1 || month > 12) {
    return std::nullopt;
  }
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hours;
  local.tm_min = minutes;
  local.tm_sec = seconds;
  return MakeLocalTime(local);
}

int GetCurrentDrive() { return 0; }

void SetCurrentDrive(int /*drive*/) {}

int GetFileTime(const std::string& path, PackedFileTime* packed) {
  auto modTime = FileModTime(path);
  if (!modTime) return -1;
  *packed = PackFileTime(*modTime);
  return 0;
}

int SetFileTime(const std::string& path, PackedFileTime packed) {
  auto moment = UnpackFileTime(packed);
  if (!moment) return -1;
  return SetFileModTime(path, *moment) ? 0 : -1;
}

std::uint64_t DiskFreeBytes(int /*drive*/) { return FreeDiskBytes(".").value_or(0); }

int DirSearchFirst(const std::string& pattern, std::uint32_t attributeMask,
                   DirSearchRecord* record) {
  // Any earlier search held by the record is dropped first, so a failed start leaves no stale
  // matches for DirSearchNext.
  record->searchHandle.reset();
  const bool hasDir = pattern.find('/') != std::string::npos;
  const std::string dir = hasDir ? DirName(pattern) : ".";
  const std::string namePattern = BaseName(pattern);
  if (namePattern.empty()) return -1;
  auto entries = ListDirectory(dir, namePattern, attributeMask);
  if (!entries || entries->empty()) return -1;
  auto state = std::make_shared<DirSearchState>();
  state->entries = std::move(*entries);
  record->searchHandle = std::move(state);
  return DirSearchNext(record);
}

int DirSearchNext(DirSearchRecord* record) {
  DirSearchState* state = record->searchHandle.get();
  if (state == nullptr) return -1;
  if (state->next >= state->entries.size()) {
    // Releasing the state here makes every later call return -1 through the null check above.
    record->searchHandle.reset();
    return -1;
  }
  FillRecord(state->entries[state->next++], record);
  return 0;
}

TextFileBuffer LoadTextFile(const std::string& name) {
  TextFileBuffer file;
  // Binary mode lets the CR LF pairs reach the loop below unchanged, and lets fileLength count
  // every byte of the file.
  file.stream = OpenFile(name, "rb");
  if (!file.stream) {
    ReportError(FormatText(kInputNotFound, name.c_str()));
    // Only this failure leaves through std::exit, which flushes and closes the streams; the later
    // failures use ExitAtOnce.
    std::exit(1);
  }
  std::FILE* stream = file.stream.get();
  file.handle = fileno(stream);
  if (std::fseek(stream, 0, SEEK_END) != 0) {
    ReportError(FormatText(kReadError, name.c_str()));
    ExitAtOnce();
  }
  long length = std::ftell(stream);
  if (length < 0) {
    ReportError(FormatText(kReadError, name.c_str()));
    ExitAtOnce();
  }
  file.fileLength = length;
  if (static_cast<std::uint64_t>(length) > file.text.max_size()) {
    ReportError(FormatText(kNoMemory, name.c_str()));
    ExitAtOnce();
  }
  if (std::fseek(stream, 0, SEEK_SET) != 0) {
    ReportError(FormatText(kReadError, name.c_str()));
    ExitAtOnce();
  }
  std::string raw(static_cast<std::size_t>(length), '\0');
  std::size_t got = std::fread(raw.data(), 1, raw.size(), stream);
  if (got < raw.size() && std::ferror(stream)) {
    ReportError(FormatText(kReadError, name.c_str()));
    ExitAtOnce();
  }
  raw.resize(got);
  // Text mode: each CR LF pair reads as one LF.
  file.text.reserve(raw.size());
  // A CR is dropped only when an LF follows it; a lone CR, or one at the very end, stays. Example:
  // the 27 bytes "AREA1 one\r\nAREA2 two\r\nlast\n" become 25 characters.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    file.text.push_back(raw[i]);
  }
  file.bytesRead = static_cast<std::int64_t>(file.text.size());
  return file;
}

TextFileBuffer CreateOutputFile(const std::string& name) {
  TextFileBuffer file;
  file.stream = OpenFile(name, "w+b");
  if (!file.stream) {
    ReportError(FormatText(kCannotCreateOutput, name.c_str()));
    ExitAtOnce();
  }
  return file;
}

bool WriteTextFileText(TextFileBuffer& file, std::string_view text) {
  if (!file.stream) return false;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An LF already preceded by CR is written as it stands, so "A\nB\r\n" becomes "A\r\nB\r\n" and
    // no CR is ever doubled.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return std::fwrite(out.data(), 1, out.size(), file.stream.get()) == out.size();
}

bool CloseTextFile(TextFileBuffer& file) {
  bool ok = true;
  if (file.stream) ok = CloseChecked(file.stream);
  file.handle = -1;
  file.text.clear();
  file.text.shrink_to_fit();
  return ok;
}

// A file that cannot be read and an empty file both give 0, so the result alone does not tell them
// apart.
std::uint32_t FileCrc32(const std::string& name) { return Crc32OfFile(name).value_or(0); }

bool EnterDirectory(const std::string& path) {
  if (path.empty()) return false;
  if (path.front() == '/' && !ChangeDirectory("/")) return false;
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string component = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (component.empty() || component == ".") continue;
    // An existing level is entered without trying to create it; a level is created and then
    // entered only when entering fails.
    if (ChangeDirectory(component)) continue;
    // A ".." that cannot be entered is not created. The walk stops at the level reached so far.
    if (component == "..") return false;
    if (MakeDirectory(component) != FsResult::Ok) return false;
    if (!ChangeDirectory(component)) return false;
  }
  return true;
}

std::optional<std::string> ReadWholeTextFile(const std::string& name) {
  auto contents = ReadWholeFile(name);
  if (!contents) return std::nullopt;
  // Removing LF keeps the CR of each CR LF pair. Ctrl-Z is removed anywhere in the text, not only
  // at its end.
  std::erase_if(*contents, [](char c) { return c == '\n' || c == '\x1a'; });
  return contents;
}

bool FileOlderThan(const std::string& name, std::time_t moment) {
  const std::optional<std::time_t> modTime = FileModTime(name);
  return modTime && ModTimeOlderThan(*modTime, moment);
}

bool ModTimeOlderThan(std::time_t modTime, std::time_t moment) {
  const PackedFileTime packed = PackFileTime(modTime);
  // Time 0 with the file's own packed date is 00:00:00 of that day. Example: a file of 2025-03-09
  // 23:59:58 against 2025-03-09 10:00:00 has a day start of 2025-03-09 00:00:00. That lies before
  // the moment, so the result is true.
  PackedFileTime midnight{0, packed.date};
  auto dayStart = UnpackFileTime(midnight);
  if (!dayStart) return false;
  return *dayStart < moment;
}

}  // namespace zorvik
