/*
 * Reads TIC text into a TicRecord and writes TIC text from one. Parsing keeps the first value of
 * each single-valued keyword, collects every Seenby, Ldesc and Path line, and keeps other
 * well-formed lines in otherLines; it then cuts From to four parts, takes Fullname when Lfile is
 * absent, drops empty or non-plain values and reports whether the six required items are there.
 * TicWrite rebuilds the text in a fixed order with this node's From, Path line, added Seenby lines
 * and password, and TicFileText turns its LF ends into CR LF. The overloads without a record work
 * on the global CurrentTic; further helpers read addresses from Seenby and Path lines and check,
 * match, shorten and compare file names.
 */
#include "tic/tic_file.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "platform/clock.h"
#include "platform/crc32.h"
#include "platform/fs.h"

namespace zorvik {

// The record used by the TicRead, TicWrite and TicClear overloads that take no record.
TicRecord CurrentTic;

namespace {

enum class LoadResult { Ok, Unreadable, TooLarge };

// Reads at most kTicMaxFileBytes + 1 bytes, so that an oversized file is
// recognised without loading it and without trusting a size taken earlier.
LoadResult LoadTicText(const std::string& path, std::string* text) {
  // Appends to *text, which the caller passes empty.
  UniqueFile file = OpenFile(path, "rb");
  if (!file)
    return LoadResult::Unreadable;
  char chunk[16384];
  // Stops reading once the text exceeds the limit; the last chunk may carry it past, which is how
  // an oversized file is seen.
  while (text->size() <= kTicMaxFileBytes) {
    std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    if (got == 0)
      break;
    text->append(chunk, got);
  }
  // Checked after the loop, because fread returns 0 both at the end of the file and on a read
  // error.
  if (std::ferror(file.get()))
    return LoadResult::Unreadable;
  if (text->size() > kTicMaxFileBytes)
    return LoadResult::TooLarge;
  return LoadResult::Ok;
}

// A line matches a keyword when it starts with the keyword and one blank;
// that is what keeps "Areadesc" from matching "Area" and "Ldesc" "Desc".
bool MatchesKeyword(std::string_view line, std::string_view keyword) {
  // For "Area" (4 characters), "Areadesc X" fails because its fifth character is 'd', and a bare
  // "Area" fails because the line must be longer than the keyword. Only a blank separates; a tab
  // does not.
  return line.size() > keyword.size() && line[keyword.size()] == ' ' &&
         EqualsNoCase(line.substr(0, keyword.size()), keyword);
}

// A pointer to member lets one table say which optional field of TicRecord a keyword fills;
// kLineLists uses the same shape for its line lists.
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

// These fields collect whole lines, keyword included, each ended by '\n'.
constexpr SingleField kLineLists[] = {
    {"Seenby", &TicRecord::seenbyLines},
    {"Ldesc", &TicRecord::longDescLines},
    {"Path", &TicRecord::pathLines},
};

// Keywords read into fields of their own, or dropped on purpose: none of
// them is sent on as received. Lfile and Fullname are written again as
// Lfile; Magic names a request at the sender, To is for this node, and
// Created is every writer's own.
constexpr std::string_view kNotPassedOn[] = {"Lfile", "Fullname", "To", "Magic", "Created"};

// The first word of a line: what a keyword would be.
std::string_view FirstWord(std::string_view line) {
  // Without a blank the whole line is the word.
  return line.substr(0, line.find(' '));
}

// A line worth sending on: it begins with a keyword (a letter, then letters,
// digits, '-' or '_') and holds no control character but a tab.
bool PassableLine(std::string_view line) {
  // "X-Crc 1234" passes; "1abc x" fails on its first character, and a line holding an inner CR
  // fails as a control character.
  const std::string_view word = FirstWord(line);
  if (word.empty() || !std::isalpha(static_cast<unsigned char>(word.front()))) return false;
  for (unsigned char c : word) {
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  }
  for (unsigned char c : line) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

void SetFirst(std::optional<std::string>* field, std::string_view line, std::string_view keyword) {
  // A later line with the same keyword is ignored. The value is everything after the keyword and
  // its one blank, further blanks included.
  if (!*field && MatchesKeyword(line, keyword)) *field = std::string(line.substr(keyword.size() + 1));
}

void ParseLine(std::string_view line, TicRecord* record, std::optional<std::string>* fullname) {
  const std::string_view word = FirstWord(line);
  // A line whose first word is a known keyword never reaches otherLines, even when it is not read
  // into a field, such as a bare "Area".
  bool known = false;
  for (const SingleField& single : kSingleFields) {
    if (!EqualsNoCase(word, single.keyword))
      continue;
    known = true;
    // record->*single.field reaches the member the table row names.
    SetFirst(&(record->*single.field), line, single.keyword);
  }
  for (const SingleField& list : kLineLists) {
    if (!EqualsNoCase(word, list.keyword))
      continue;
    known = true;
    if (!MatchesKeyword(line, list.keyword))
      continue;
    std::optional<std::string>& lines = record->*list.field;
    // The optional is created at the first line, so a present value means at least one line was
    // seen.
    if (!lines)
      lines.emplace();
    lines->append(line);
    lines->push_back('\n');
  }
  // These keywords are only marked known here; the ones read are taken by the SetFirst calls
  // below.
  for (std::string_view dropped : kNotPassedOn) {
    known = known || EqualsNoCase(word, dropped);
  }
  SetFirst(&record->lfile, line, "Lfile");
  SetFirst(fullname, line, "Fullname");
  SetFirst(&record->to, line, "To");
  // Sha256 is in no table, so its line is both kept in its field and, when passable, added to
  // otherLines.
  SetFirst(&record->sha256, line, "Sha256");
  if (!known && PassableLine(line)) {
    record->otherLines.append(line);
    record->otherLines.push_back('\n');
  }
}

// From names the sender, looked up as a 4D [UPLINK] section: the domain of a
// 5D or FQFA address is cut off.
void CutToFourParts(std::optional<std::string>* value) {
  // "2:240/5@fidonet" and "fidonet#2:240/5" both become "2:240/5"; in the '#' form the domain
  // comes first.
  if (!*value)
    return;
  const std::size_t hash = (*value)->find('#');
  if (hash != std::string::npos)
    (*value)->erase(0, hash + 1);
  const std::size_t at = (*value)->find('@');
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
  // A plain name here is one TicPlainFileName accepts.
  if (!*value)
    return;
  if (!TicPlainFileName(**value))
    value->reset();
}

// Indexed with % 7 and % 12 below, so a field out of range cannot read past them.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "UTC+0100", "UTC-0500", "UTC+0530": the zone of the local time beside it.
std::string UtcOffsetText(std::time_t now) {
  // An offset of -18000 seconds gives 300 minutes and "UTC-0500"; 19800 gives 330 minutes and
  // "UTC+0530".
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
  // The result views the value's own characters, so the value must outlive it. "  1234\r" gives
  // "1234".
  if (!value)
    return {};
  std::string_view text = *value;
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// An absent value still writes the keyword, a blank and the line end.
void AppendLine(std::string* out, std::string_view keyword,
                const std::optional<std::string>& value) {
  out->append(keyword);
  out->push_back(' ');
  if (value)
    out->append(*value);
  out->push_back('\n');
}

}  // namespace

// "fidonet#2:240/5" and "2:240/5@fidonet" both give domain "fidonet"; "a#2:240/5@b", with two
// domains, is no address. The domain is written only when the address parses.
bool ParseTicAddress(std::string_view text, FidoAddress* out, std::string* domain) {
  std::string_view domainText;
  if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
    domainText = text.substr(0, hash);
    text.remove_prefix(hash + 1);
  }
  if (const std::size_t at = text.find('@'); at != std::string_view::npos) {
    if (!domainText.empty()) return false;  // two domains: no address
    domainText = text.substr(at + 1);
    text = text.substr(0, at);
  }
  if (!ParseAddress(text, out)) return false;
  if (domain) *domain = std::string(domainText);
  return true;
}

namespace {

// The words behind the keyword of every line of lines; firstOnly takes the
// first word of each line alone.
template <typename Visit>
void ForEachLineWord(std::string_view lines, bool firstOnly, Visit visit) {
  while (!lines.empty()) {
    // The last line may lack '\n'; min turns npos into the text's end.
    const std::size_t end = std::min(lines.find('\n'), lines.size());
    std::string_view line = lines.substr(0, end);
    lines.remove_prefix(std::min(end + 1, lines.size()));
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    line.remove_prefix(blank + 1);
    while (!line.empty()) {
      const std::size_t start = line.find_first_not_of(" \t");
      if (start == std::string_view::npos) break;
      line.remove_prefix(start);
      const std::size_t stop = std::min(line.find_first_of(" \t"), line.size());
      visit(line.substr(0, stop));
      if (firstOnly) break;
      line.remove_prefix(stop);
    }
  }
}

std::vector<FidoAddress> AddressesOf(std::string_view lines, bool firstOnly) {
  std::vector<FidoAddress> addresses;
  ForEachLineWord(lines, firstOnly, [&addresses](std::string_view word) {
    FidoAddress address;
    // Words that do not parse as an address are left out.
    if (ParseTicAddress(word, &address)) addresses.push_back(address);
  });
  return addresses;
}

}  // namespace

std::vector<FidoAddress> TicSeenbyAddresses(std::string_view seenbyLines) {
  return AddressesOf(seenbyLines, false);
}

// A Path line has one address, followed by its time stamp, so only the first word counts.
std::vector<FidoAddress> TicPathAddresses(std::string_view pathLines) {
  return AddressesOf(pathLines, true);
}

bool TicSeenbyHolds(std::string_view seenbyLines, std::string_view addressText) {
  FidoAddress wanted;
  // Text that is no address is looked for as a plain word.
  if (!ParseTicAddress(addressText, &wanted)) return ContainsWord(seenbyLines, addressText);
  bool found = false;
  ForEachLineWord(seenbyLines, false, [&](std::string_view word) {
    FidoAddress address;
    // Compared as parsed addresses rather than as text; no domain is asked for, so domains play no
    // part.
    found = found || (ParseTicAddress(word, &address) && address == wanted);
  });
  return found;
}

bool TicComplete(const TicRecord& record) {
  return record.file && record.from && record.password && record.area && record.pathLines &&
         record.seenbyLines;
}

// The names come in this fixed order, so the report is the same for the same record.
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
  // Cleared first, so empty or incomplete input leaves no earlier values behind.
  TicClear(record);
  if (text.empty())
    return false;
  std::string cleaned(text);
  // Bytes 0 and 0x1A become blanks, so they split words like a blank and are not rejected as
  // control characters by PassableLine.
  for (char& c : cleaned) {
    if (c == '\0' || c == '\x1a')
      c = ' ';
  }
  std::string_view rest(cleaned);
  std::optional<std::string> fullname;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without LF is read as it stands.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // CR LF line ends lose their CR, so a value does not end in one.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (!line.empty())
      ParseLine(line, record, &fullname);
  }
  // Done before DropIfEmpty, so a From of only "@domain" ends up empty and is dropped.
  CutToFourParts(&record->from);
  // Lfile wins over Fullname whatever their order in the text.
  if (!record->lfile) record->lfile = std::move(fullname);
  DropIfEmpty(&record->file);
  DropIfEmpty(&record->from);
  DropIfEmpty(&record->password);
  DropIfEmpty(&record->area);
  // A File or Replaces that would name a path is dropped, so the lookups beside the TIC and in the
  // area stay in those directories; a dropped File also makes the record incomplete.
  DropIfNotPlainName(&record->file);
  DropIfNotPlainName(&record->replaces);
  DropIfNotPlainName(&record->lfile);
  // declaredSize keeps the received Size text, which TicDeclaredSize reads.
  record->declaredSize = record->size;
  // Always present after parsing, empty when there were no Ldesc lines.
  if (!record->longDescLines)
    record->longDescLines.emplace();
  // The record stays filled even when false is returned, so the caller can report what is missing.
  return TicComplete(*record);
}

bool TicRead(const std::string& path, TicRecord* record) {
  TicClear(record);
  std::string text;
  // An unreadable or oversized file gives false and an empty record.
  if (LoadTicText(path, &text) != LoadResult::Ok)
    return false;
  return TicParse(text, record);
}

bool TicRead(const std::string& path) {
  return TicRead(path, &CurrentTic);
}

// Gives "Path <address> <seconds> <Wdy Mon dd hh:mm:ss yyyy> UTC+hhmm", the seconds being now as a
// number.
std::string TicOwnPathLine(FidoAddress fromAddress, std::time_t now) {
  const std::tm local = LocalTime(now);
  // Every downlink's TIC of a file, and the files of one second, carry the
  // same stamp: it is formatted once per second (and zone, which a test
  // may change).
  struct Stamp {
    std::time_t now = 0;
    long utcOffset = 0;
    std::string text;
  };
  // Each thread keeps its own stamp, formatted again only when the second or the UTC offset
  // changes.
  thread_local Stamp stamp;
  if (stamp.text.empty() || stamp.now != now || stamp.utcOffset != local.tm_gmtoff) {
    char date[64];
    // %2d pads a one-digit day with a blank, as in "Mon Jan  5".
    std::snprintf(date, sizeof date, "%s %s %2d %02d:%02d:%02d %d", kWeekdays[local.tm_wday % 7],
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, local.tm_year + 1900);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%" PRId64, static_cast<std::int64_t>(now));
    stamp.now = now;
    stamp.utcOffset = local.tm_gmtoff;
    stamp.text.clear();
    stamp.text += ' ';
    stamp.text += seconds;
    stamp.text += ' ';
    stamp.text += date;
    stamp.text += ' ';
    stamp.text += UtcOffsetText(now);
  }
  std::string line = "Path ";
  line += FormatAddress(fromAddress);
  line += stamp.text;
  return line;
}

// Writes in a fixed order: the created-by line, File, Lfile, Replaces, Desc, Ldesc lines, Area,
// Areadesc, Size, Crc, other lines, Origin, From, To, Path lines with this node's own line last,
// Seenby lines and Pw. From and Pw always come from the arguments, not the record. omitLongText
// drops Ldesc and Areadesc; omitSeenby drops the received Seenby lines but not addedSeenbyLines.
std::string TicWrite(const TicRecord& record, FidoAddress fromAddress,
                     std::string_view addedSeenbyLines, std::string_view password,
                     bool omitLongText, bool omitSeenby, std::time_t now,
                     const TicWriteExtras& extras) {
  std::string out;
  // Only a size estimate; the string still grows when the guess is too small.
  out.reserve(512 + record.otherLines.size() + (record.pathLines ? record.pathLines->size() : 0) +
              (record.seenbyLines ? record.seenbyLines->size() : 0) + addedSeenbyLines.size());
  out.append(kTicCreatedByLine);
  out.push_back('\n');
  AppendLine(&out, "File", record.file);
  if (record.lfile)
    AppendLine(&out, "Lfile", record.lfile);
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
  // Unknown lines are passed on only when the caller asks for it.
  if (extras.passOtherLines)
    out.append(record.otherLines);
  AppendLine(&out, "Origin", record.origin);
  AppendLine(&out, "From", FormatAddress(fromAddress));
  if (extras.to)
    AppendLine(&out, "To", FormatAddress(*extras.to));
  if (record.pathLines)
    out.append(*record.pathLines);
  out.append(TicOwnPathLine(fromAddress, now));
  out.push_back('\n');
  if (!omitSeenby && record.seenbyLines)
    out.append(*record.seenbyLines);
  // Appended as given, so each added line must end in '\n' or it runs into the Pw line.
  out.append(addedSeenbyLines);
  AppendLine(&out, "Pw", std::string(password));
  return out;
}

std::string TicWrite(FidoAddress fromAddress, std::string_view addedSeenbyLines,
                     std::string_view password, bool omitLongText, bool omitSeenby) {
  return TicWrite(CurrentTic, fromAddress, addedSeenbyLines, password, omitLongText, omitSeenby,
                  Now());
}

// "A\nB\r\nC" becomes "A\r\nB\r\nC\r\n": a CR is added only where none precedes the LF, and an
// unfinished last line gets CR LF. Empty input gives "\r\n".
std::string TicFileText(std::string_view ticText) {
  std::string out;
  out.reserve(ticText.size() + ticText.size() / 16 + 2);
  // A line at a time: the text up to its LF, then CR LF unless a CR is there.
  std::size_t start = 0;
  for (std::size_t end; (end = ticText.find('\n', start)) != std::string_view::npos;
       start = end + 1) {
    out.append(ticText.substr(start, end - start));
    // end == 0 keeps the index from going below the text's start.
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
  // The colon catches drive names, and both slash kinds catch directory parts.
  return !name.empty() && name.find_first_of(":\\/") == std::string_view::npos && name != "." &&
         name != "..";
}

// Up to 19 digits always fit in 64 bits; a sign, an inner blank or a 20th digit gives no size. "
// 1234 " gives 1234.
std::optional<std::uint64_t> TicDeclaredSize(const TicRecord& record) {
  const std::string_view text = Trimmed(record.declaredSize);
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

bool TicHasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

// Matches without regard to ASCII case; '?' takes any one character. For "*.zip" against
// "a.b.zip", the '*' first takes nothing, and each failed attempt restarts one name character
// later until it has taken "a.b".
bool TicNameMatches(std::string_view pattern, std::string_view name) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Greedy match with one back-track point: the last '*' seen.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starName = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool TicPatternTooWide(std::string_view pattern) {
  // True for a pattern made only of stars, question marks, dots and blanks, such as "*.*" or the
  // empty pattern; "*.ZIP" is not too wide.
  return pattern.find_first_not_of("*?. ") == std::string_view::npos;
}

// Decides whether candidate could be a mailer's renaming of original, ignoring ASCII case.
// "FILE.ZIP.1" counts as a suffix form, and "FILE.ZI1" or "FILE.Z01" count as the extension form;
// any letters or digits serve as the counter, so "FILE.ZAB" is accepted too.
bool IsMailerRename(std::string_view original, std::string_view candidate) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto same = [&lower](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  };
  auto counter = [](std::string_view text) {
    for (unsigned char c : text) {
      if (!std::isalnum(c)) return false;
    }
    return !text.empty();
  };
  if (original.empty() || same(original, candidate)) return false;
  // postfix: NAME.EXT.<digits>
  if (candidate.size() > original.size() + 1 && same(candidate.substr(0, original.size()), original) &&
      candidate[original.size()] == '.') {
    const std::string_view number = candidate.substr(original.size() + 1);
    if (number.find_first_not_of("0123456789") == std::string_view::npos) return true;
  }
  // extension: the same length, its last one or two characters a counter.
  const std::size_t dot = original.rfind('.');
  // The extension form needs the same length, the last dot at the same place and the same text up
  // to that dot.
  if (dot == std::string_view::npos || candidate.size() != original.size() ||
      candidate.rfind('.') != dot || !same(candidate.substr(0, dot + 1), original.substr(0, dot + 1))) {
    return false;
  }
  const std::size_t extension = original.size() - dot - 1;
  // Tries one changed character first, then two; for "FILE.Z01", keeping seven characters fails on
  // '0' and keeping six succeeds.
  for (std::size_t replaced = 1; replaced <= std::min<std::size_t>(2, extension); ++replaced) {
    const std::size_t keep = original.size() - replaced;
    if (same(candidate.substr(0, keep), original.substr(0, keep)) &&
        counter(candidate.substr(keep))) {
      return true;
    }
  }
  return false;
}

// Skips blanks and tabs and an optional "0x", then reads hex digits up to the first other
// character; "0x1A2b" gives 6699, and text with no digits gives 0. A value too large for 64 bits
// gives UINT64_MAX.
std::uint64_t TicCrcValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
  std::uint64_t value = 0;
  for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
    const char c = text[i];
    // OR-ing 0x20 lowers an ASCII letter, so 'A' and 'a' both give 10.
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    // Tested before the shift, so value * 16 cannot wrap.
    if (value > (UINT64_MAX >> 4)) return UINT64_MAX;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

namespace {

bool Is83Char(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) !=
                                std::string_view::npos;
}

}  // namespace

// The first dot splits the name, so "A.B.C" fails: '.' is not allowed in the extension. The stem
// needs 1 to 8 characters, the extension at most 3, and a dot with nothing after it, as in
// "README.", fails.
bool TicIs83Name(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view stem = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (stem.empty() || stem.size() > 8 || extension.size() > 3) return false;
  if (dot != std::string_view::npos && extension.empty()) return false;
  for (unsigned char c : stem) {
    if (!Is83Char(c)) return false;
  }
  for (unsigned char c : extension) {
    if (!Is83Char(c)) return false;
  }
  return true;
}

// A name that is not already 8.3 gets up to four upper-cased ASCII letters or digits of its stem,
// four hex digits from the CRC-32 of the whole name, and up to three such characters of its last
// extension. "Long File Name.tar.gz" gives "LONG", the four hex digits and ".GZ". A leading dot,
// as in ".profile", belongs to the stem and gives no extension.
std::string TicShortName(std::string_view name) {
  if (TicIs83Name(name)) return std::string(name);
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = name.substr(0, dot == 0 ? std::string_view::npos : dot);
  const std::string_view extension =
      dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
  auto upper = [](unsigned char c) { return static_cast<char>(std::toupper(c)); };
  std::string shortName;
  for (unsigned char c : stem) {
    if (shortName.size() == 4) break;
    if (std::isalnum(c) && c < 0x80) shortName += upper(c);
  }
  char hash[9];
  std::snprintf(hash, sizeof hash, "%08X", static_cast<unsigned>(Crc32(name)));
  // hash + 4 skips the high four of the eight digits and keeps the low 16 bits of the CRC.
  shortName.append(hash + 4, 4);
  std::string ext;
  for (unsigned char c : extension) {
    if (ext.size() == 3) break;
    if (std::isalnum(c) && c < 0x80) ext += upper(c);
  }
  if (!ext.empty()) shortName += "." + ext;
  return shortName;
}

bool TicUsableLongName(std::string_view name) {
  // Blanks, control characters and DEL are refused like a leading dot, a path part or more than
  // 255 characters.
  if (!TicPlainFileName(name) || name.size() > 255 || name.front() == '.') return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

void TicClear(TicRecord* record) {
  *record = TicRecord{};
}

void TicClear() {
  TicClear(&CurrentTic);
}

}  // namespace zorvik
