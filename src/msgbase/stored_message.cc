/*
 * Converts between the stored form of a message (a fixed header, then control lines, then text)
 * and MessageHeader/StoredMessage. ParseStoredMessage reads the header fields and, when a packed
 * stamp fails the validity test, falls back on ParseFidoDate's reading of the date text. It then
 * collects the leading control block, takes INTL, FMPT and TOPT out of it to complete zones and
 * points, and scans the text for address kludges the block lacked. EncodeStoredHeader writes a
 * header, reusing a previous header's bytes for fields it leaves alone; BuildStoredMessage uses it
 * for a fresh header and appends generated address kludges, the caller's control items and the
 * text.
 */
#include "msgbase/stored_message.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "msgbase/byte_order.h"

namespace zorvik {

namespace {

constexpr char kSoh = '\x01';

// Offsets in the 190-byte header.
constexpr std::size_t kFromOffset = 0;
constexpr std::size_t kToOffset = 36;
constexpr std::size_t kSubjectOffset = 72;
constexpr std::size_t kDateTextOffset = 144;
constexpr std::size_t kTimesReadOffset = 164;
constexpr std::size_t kDestNodeOffset = 166;
constexpr std::size_t kOrigNodeOffset = 168;
constexpr std::size_t kCostOffset = 170;
constexpr std::size_t kOrigNetOffset = 172;
constexpr std::size_t kDestNetOffset = 174;
constexpr std::size_t kWrittenOffset = 176;
constexpr std::size_t kArrivedOffset = 180;
constexpr std::size_t kReplyToOffset = 184;
constexpr std::size_t kAttributeOffset = 186;
constexpr std::size_t kNextReplyOffset = 188;

const std::uint8_t* Bytes(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// A zero-terminated field of a stored header: the last byte is forced to
// zero, control characters in the text become blanks, nothing after the
// first zero is kept.
template <std::size_t N>
void ReadTextField(std::string_view file, std::size_t offset, std::size_t size,
                   std::array<char, N>* field, bool blankControls) {
  field->fill('\0');
  // Stops after size-1 or N characters, whichever comes first, so a 36-byte field with no zero
  // yields at most 35 characters.
  for (std::size_t i = 0; i + 1 < size && i < N; ++i) {
    char c = file[offset + i];
    if (c == '\0')
      break;
    // Callers blank controls in the names and subject only; the date text is copied as stored.
    if (blankControls && static_cast<unsigned char>(c) < 0x20)
      c = ' ';
    (*field)[i] = c;
  }
}

template <std::size_t N>
void WriteTextField(std::string* out, std::size_t offset, std::size_t size,
                    const std::array<char, N>& field) {
  std::string text = HeaderText(field);
  // The whole field is zero-filled first and then at most size-1 characters are copied, so its
  // last byte is always zero; a 40-character name in a 36-byte field keeps its first 35.
  if (text.size() > size - 1)
    text.resize(size - 1);
  out->replace(offset, size, size, '\0');
  out->replace(offset, text.size(), text);
}

// The stamp validity test of the classic readers: a stamp outside it was not
// written by a stamp-aware program and the date text is used instead.
bool StampLooksValid(PackedStamp s) {
  // An all-zero stamp counts as missing.
  if (s.date == 0 && s.time == 0)
    return false;
  // Date bits: day in 0-4, month in 5-8, and years from bit 9 up, which must be at least 7. Time
  // bits: hour from bit 11, minute in 5-10. Seconds are not checked.
  int day = s.date & 0x1F;
  int month = (s.date >> 5) & 0x0F;
  int years = s.date >> 9;
  int hour = s.time >> 11;
  int minute = (s.time >> 5) & 0x3F;
  return day != 0 && month >= 1 && month <= 12 && years >= 7 && hour <= 23 && minute <= 59;
}

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n' || c == '\x8D';
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The value after a kludge keyword ("FMPT 3" -> "3"), or nullopt when line is
// not that kludge.
std::optional<std::string_view> KludgeValue(std::string_view line, std::string_view keyword) {
  if (!StartsWith(line, keyword))
    return std::nullopt;
  std::string_view rest = line.substr(keyword.size());
  // The keyword must end the line or be followed by a blank or a colon, so "FMPTX 3" is not FMPT,
  // while "AREA:X" gives "X".
  if (!rest.empty() && rest.front() != ' ' && rest.front() != ':')
    return std::nullopt;
  if (!rest.empty() && rest.front() == ':')
    rest.remove_prefix(1);
  return TrimBlanks(rest);
}

// Applies "INTL dz:dn/df oz:on/of" when its net/node pairs are the header's;
// otherwise the message was routed through a gate and INTL is left alone.
bool ApplyIntl(std::string_view value, MessageHeader* h) {
  // Example: "1:2/3 1:4/5" splits at the first blank into dest 1:2/3 and orig 1:4/5; only when the
  // header's dest is 2/3 and its orig is 4/5 are the zones copied, and nothing but the zones
  // changes.
  std::size_t blank = value.find(' ');
  if (blank == std::string_view::npos)
    return false;
  FidoAddress dest, orig;
  if (!ParseAddress(TrimBlanks(value.substr(0, blank)), &dest) ||
      !ParseAddress(TrimBlanks(value.substr(blank + 1)), &orig)) {
    return false;
  }
  if (dest.net != h->destAddress.net || dest.node != h->destAddress.node ||
      orig.net != h->origAddress.net || orig.node != h->origAddress.node) {
    return false;
  }
  h->destAddress.zone = dest.zone;
  h->origAddress.zone = orig.zone;
  return true;
}

std::uint16_t PointValue(std::string_view value) {
  // The parsed number is cast to 16 bits, so values above 65535 wrap.
  return static_cast<std::uint16_t>(ParseDecimal(value));
}

// The items of control information "\x01A\x01B", up to the first zero.
std::vector<std::string_view> ControlItems(std::string_view control) {
  std::size_t zero = control.find('\0');
  if (zero != std::string_view::npos)
    control = control.substr(0, zero);
  std::vector<std::string_view> items;
  std::size_t pos = 0;
  while (pos < control.size()) {
    std::size_t next = control.find(kSoh, pos);
    if (next == std::string_view::npos)
      next = control.size();
    // Empty pieces between adjacent SOH bytes are dropped; "\x01A\x01\x01B" gives "A" and "B".
    if (next > pos)
      items.push_back(control.substr(pos, next - pos));
    pos = next + 1;
  }
  return items;
}

bool HasKludge(const std::vector<std::string_view>& items, std::string_view keyword) {
  for (std::string_view item : items) {
    if (KludgeValue(item, keyword))
      return true;
  }
  return false;
}

}  // namespace

PackedStamp ParseFidoDate(std::string_view text) {
  static constexpr const char* kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                              "jul", "aug", "sep", "oct", "nov", "dec"};
  std::size_t zero = text.find('\0');
  if (zero != std::string_view::npos)
    text = text.substr(0, zero);
  text = TrimBlanks(text);
  // The SEAdog form begins with a weekday name.
  if (!text.empty() && ((text[0] | 0x20) >= 'a' && (text[0] | 0x20) <= 'z')) {
    std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos)
      return {};
    text = TrimBlanks(text.substr(blank));
  }
  std::size_t end = 0;
  long day = ParseDecimal(text, &end);
  if (end == 0)
    return {};
  text = TrimBlanks(text.substr(end));
  if (text.size() < 3)
    return {};
  int month = -1;
  // Month names compare case-insensitively on their first three letters; the loop does not break,
  // but the names differ, so at most one matches.
  for (int m = 0; m < 12; ++m) {
    bool same = true;
    for (int i = 0; i < 3; ++i) {
      if ((text[i] | 0x20) != kMonths[m][i])
        same = false;
    }
    if (same)
      month = m;
  }
  if (month < 0)
    return {};
  text = text.substr(3);
  long year = ParseDecimal(text, &end);
  if (end == 0)
    return {};
  text = text.substr(end);
  if (year < 0)
    return {};
  // Two-digit years pivot at 80: 95 gives 1995 and 07 gives 2007.
  if (year < 100)
    year += year >= 80 ? 1900 : 2000;
  long hour = ParseDecimal(text, &end);
  long minute = 0, second = 0;
  // Without a colon after the hour, the time is taken as midnight; "12:30" leaves seconds at 0.
  if (end != 0 && end < text.size() && text[end] == ':') {
    text = text.substr(end + 1);
    minute = ParseDecimal(text, &end);
    if (end != 0 && end < text.size() && text[end] == ':') {
      second = ParseDecimal(text.substr(end + 1));
    }
  } else {
    hour = 0;
  }
  // Any part out of range gives an empty stamp, e.g. "32 Jan 95" or "1 Jan 1979".
  if (day < 1 || day > 31 || year < 1980 || year > 2107 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59) {
    return {};
  }
  std::tm t{};
  t.tm_mday = static_cast<int>(day);
  t.tm_mon = month;
  t.tm_year = static_cast<int>(year - 1900);
  t.tm_hour = static_cast<int>(hour);
  t.tm_min = static_cast<int>(minute);
  t.tm_sec = static_cast<int>(second);
  return PackStamp(t);
}

std::optional<StoredMessage> ParseStoredMessage(std::string_view file, std::uint16_t defaultZone) {
  // Only a file shorter than the fixed header fails; later oddities are tolerated and leave fields
  // empty or at their defaults.
  if (file.size() < kStoredHeaderSize)
    return std::nullopt;
  const std::uint8_t* p = Bytes(file);
  StoredMessage out;
  MessageHeader& h = out.header;
  ReadTextField(file, kFromOffset, 36, &h.fromName, true);
  ReadTextField(file, kToOffset, 36, &h.toName, true);
  ReadTextField(file, kSubjectOffset, 72, &h.subject, true);
  ReadTextField(file, kDateTextOffset, 20, &h.fidoDate, false);

  std::uint16_t timesRead = GetU16(p + kTimesReadOffset);
  std::uint16_t cost = GetU16(p + kCostOffset);
  h.destAddress = {defaultZone, GetU16(p + kDestNetOffset), GetU16(p + kDestNodeOffset), 0};
  h.origAddress = {defaultZone, GetU16(p + kOrigNetOffset), GetU16(p + kOrigNodeOffset), 0};
  // Some writers keep the origin point in timesRead, its complement in cost.
  if (timesRead != 0 && timesRead == static_cast<std::uint16_t>(~cost)) {
    h.origAddress.point = timesRead;
  }
  // Parsed once and used as the fallback for both stamps.
  PackedStamp fromText = ParseFidoDate(HeaderText(h.fidoDate));
  h.writtenStamp = GetStamp(p + kWrittenOffset);
  if (!StampLooksValid(h.writtenStamp))
    h.writtenStamp = fromText;
  h.arrivedStamp = GetStamp(p + kArrivedOffset);
  if (!StampLooksValid(h.arrivedStamp))
    h.arrivedStamp = fromText;
  h.replyToLink = GetU16(p + kReplyToOffset);
  h.attributes = GetU16(p + kAttributeOffset);
  h.replyLinks[0] = GetU16(p + kNextReplyOffset);

  // The leading control block: lines that begin with SOH, or "AREA:" that
  // some tossers store without it. Line ends after a control line are
  // swallowed, so blank lines between block and text are not text.
  std::size_t pos = kStoredHeaderSize;
  auto skipLineEnds = [&] {
    while (pos < file.size() && IsLineEnd(file[pos]))
      ++pos;
  };
  skipLineEnds();
  std::vector<std::string_view> lines;
  // A line starting with "AREA:" is kept whole, while a SOH line drops its SOH. Each line ends at
  // a line-end character or a zero, and a zero at the start of a line ends the block because it
  // fails this test.
  while (pos < file.size() && (file[pos] == kSoh || StartsWith(file.substr(pos), "AREA:"))) {
    std::size_t begin = file[pos] == kSoh ? pos + 1 : pos;
    std::size_t end = begin;
    while (end < file.size() && !IsLineEnd(file[end]) && file[end] != '\0')
      ++end;
    lines.push_back(file.substr(begin, end - begin));
    pos = end;
    skipLineEnds();
  }
  // textStart is the first byte after the block and the line ends that follow it.
  out.textStart = pos;

  std::uint32_t length = 0;
  bool intl = false;
  bool fmpt = false;
  bool topt = false;
  for (std::string_view line : lines) {
    // Every control line adds its length plus one, including address kludges removed below, and
    // controlLength adds one more. Lines of 8 and 6 characters give 9+7+1 = 17; no lines give 0.
    length += static_cast<std::uint32_t>(line.size()) + 1;
    // An INTL whose pairs do not match the header stays in control and does not set intl, so a
    // later one can still apply; FMPT and TOPT are always removed.
    if (auto v = KludgeValue(line, "INTL"); v && ApplyIntl(*v, &h)) {
      intl = true;
      continue;
    }
    if (auto v = KludgeValue(line, "FMPT")) {
      h.origAddress.point = PointValue(*v);
      fmpt = true;
      continue;
    }
    if (auto v = KludgeValue(line, "TOPT")) {
      h.destAddress.point = PointValue(*v);
      topt = true;
      continue;
    }
    // Remaining lines, AREA included, are stored in control with a SOH in front.
    out.control += kSoh;
    out.control += line;
  }
  out.controlLength = lines.empty() ? 0 : length + 1;

  // Some tossers (crashmail among them) store the address kludges after the
  // text; zones and points not given in the leading block come from there.
  // They stay in the text.
  const std::size_t textEnd = std::min(file.find('\0', pos), file.size());
  for (std::size_t at = file.find(kSoh, pos); at < textEnd; at = file.find(kSoh, at + 1)) {
    // Only a SOH at the start of a line counts; a SOH in mid-line is skipped.
    if (at != pos && !IsLineEnd(file[at - 1]))
      continue;
    std::size_t end = at + 1;
    while (end < textEnd && !IsLineEnd(file[end]))
      ++end;
    std::string_view line = file.substr(at + 1, end - at - 1);
    // The first kludge of each kind that the leading block did not supply wins; an INTL that does
    // not match leaves intl false, so a later one is tried.
    if (auto v = KludgeValue(line, "INTL"); v && !intl) {
      intl = ApplyIntl(*v, &h);
    } else if (auto from = KludgeValue(line, "FMPT"); from && !fmpt) {
      h.origAddress.point = PointValue(*from);
      fmpt = true;
    } else if (auto to = KludgeValue(line, "TOPT"); to && !topt) {
      h.destAddress.point = PointValue(*to);
      topt = true;
    }
  }
  return out;
}

std::string EncodeStoredHeader(const MessageHeader& h, std::string_view previous,
                               const MessageHeader& previousHeader) {
  // Starting from the previous header's bytes keeps the fields this function never writes,
  // timesRead and cost among them; without a previous header they are zero.
  bool rewrite = previous.size() >= kStoredHeaderSize;
  std::string out(kStoredHeaderSize, '\0');
  if (rewrite)
    out.assign(previous.substr(0, kStoredHeaderSize));
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());

  // Unchanged texts keep their stored bytes (a rewrite that sets one bit
  // changes one byte).
  if (!rewrite || HeaderText(h.fromName) != HeaderText(previousHeader.fromName)) {
    WriteTextField(&out, kFromOffset, 36, h.fromName);
  }
  if (!rewrite || HeaderText(h.toName) != HeaderText(previousHeader.toName)) {
    WriteTextField(&out, kToOffset, 36, h.toName);
  }
  if (!rewrite || HeaderText(h.subject) != HeaderText(previousHeader.subject)) {
    WriteTextField(&out, kSubjectOffset, 72, h.subject);
  }
  if (!rewrite || HeaderText(h.fidoDate) != HeaderText(previousHeader.fidoDate)) {
    WriteTextField(&out, kDateTextOffset, 20, h.fidoDate);
  }
  PutU16(p + kDestNodeOffset, h.destAddress.node);
  PutU16(p + kOrigNodeOffset, h.origAddress.node);
  PutU16(p + kOrigNetOffset, h.origAddress.net);
  PutU16(p + kDestNetOffset, h.destAddress.net);
  // Stamps compare as packed values; an equal stamp keeps its stored bytes untouched.
  if (!rewrite || h.writtenStamp != previousHeader.writtenStamp) {
    PutStamp(p + kWrittenOffset, h.writtenStamp);
  }
  if (!rewrite || h.arrivedStamp != previousHeader.arrivedStamp) {
    PutStamp(p + kArrivedOffset, h.arrivedStamp);
  }
  // Links and attributes are cast to 16 bits, so any higher bits are dropped.
  PutU16(p + kReplyToOffset, static_cast<std::uint16_t>(h.replyToLink));
  PutU16(p + kAttributeOffset, static_cast<std::uint16_t>(h.attributes));
  PutU16(p + kNextReplyOffset, static_cast<std::uint16_t>(h.replyLinks[0]));
  return out;
}

std::string BuildStoredMessage(const MessageHeader& h, std::string_view text,
                               std::string_view control, std::uint16_t defaultZone,
                               bool echomail) {
  // An empty previous header makes every field freshly written.
  std::string out = EncodeStoredHeader(h, {}, MessageHeader{});
  std::vector<std::string_view> items = ControlItems(control);
  char line[96];
  const FidoAddress& o = h.origAddress;
  const FidoAddress& d = h.destAddress;
  // INTL is generated only for netmail, when either zone differs from defaultZone and the caller's
  // control has none. For example, 2:5/6 writing to 1:3/4 with defaultZone 1 emits "INTL 1:3/4
  // 2:5/6", destination first.
  const bool needIntl = o.zone != defaultZone || d.zone != defaultZone;
  if (!echomail && needIntl && !HasKludge(items, "INTL")) {
    std::snprintf(line, sizeof line, "\x01INTL %u:%u/%u %u:%u/%u\r", d.zone, d.net, d.node, o.zone,
                  o.net, o.node);
    out += line;
  }
  if (!echomail && o.point != 0 && !HasKludge(items, "FMPT")) {
    // The literal is split so the hex escape ends after 01; in "\x01FMPT" the F would be read as
    // one more hex digit.
    std::snprintf(line, sizeof line,
                  "\x01"
                  "FMPT %u\r",
                  o.point);
    out += line;
  }
  if (!echomail && d.point != 0 && !HasKludge(items, "TOPT")) {
    std::snprintf(line, sizeof line, "\x01TOPT %u\r", d.point);
    out += line;
  }
  // Each caller item ends in CR and follows the generated kludges; the text is appended with no
  // separator.
  for (std::string_view item : items) {
    // An area line is stored the way tossers write it, without SOH.
    if (!StartsWith(item, "AREA:"))
      out += kSoh;
    out += item;
    out += '\r';
  }
  out += text;
  return out;
}

}  // namespace zorvik
