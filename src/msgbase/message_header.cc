// The 238-byte header record, packed stamps, the FidoNet date text and the
// Squish name hash: the pieces both base formats share.
#include <cstdio>

#include "msgbase/byte_order.h"
#include "msgbase/msgbase.h"

namespace zorvik {

namespace {

// Indexed by tm_mon; FormatFidoDate maps a month outside 0 to 11 to index 0.
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Eight bytes of four little-endian words, which is why the destination starts 8 bytes after the
// origin at 148.
void PutAddress(std::uint8_t* p, FidoAddress a) {
  PutU16(p, a.zone);
  PutU16(p + 2, a.net);
  PutU16(p + 4, a.node);
  PutU16(p + 6, a.point);
}

FidoAddress GetAddress(const std::uint8_t* p) {
  return FidoAddress{GetU16(p), GetU16(p + 2), GetU16(p + 4), GetU16(p + 6)};
}

// Copies all N bytes, including any after a terminating zero, so a fixed-width field comes back
// exactly as it was stored.
template <std::size_t N>
void PutChars(std::uint8_t* p, const std::array<char, N>& field) {
  for (std::size_t i = 0; i < N; ++i)
    p[i] = static_cast<std::uint8_t>(field[i]);
}

template <std::size_t N>
void GetChars(const std::uint8_t* p, std::array<char, N>* field) {
  for (std::size_t i = 0; i < N; ++i)
    (*field)[i] = static_cast<char>(p[i]);
}

}  // namespace

// The name fields take bytes 4 to 148 (36, 36 and 72 wide), the reply links fill 178 up to the
// unique id at 214, and the date text runs from 218 to the end.
std::array<std::uint8_t, kMessageHeaderSize> EncodeMessageHeader(const MessageHeader& h) {
  std::array<std::uint8_t, kMessageHeaderSize> out{};
  std::uint8_t* p = out.data();
  PutU32(p + 0, h.attributes);
  PutChars(p + 4, h.fromName);
  PutChars(p + 40, h.toName);
  PutChars(p + 76, h.subject);
  PutAddress(p + 148, h.origAddress);
  PutAddress(p + 156, h.destAddress);
  PutStamp(p + 164, h.writtenStamp);
  PutStamp(p + 168, h.arrivedStamp);
  // The signed offset is stored in two's complement; decoding casts it back to int16.
  PutU16(p + 172, static_cast<std::uint16_t>(h.utcOffset));
  PutU32(p + 174, h.replyToLink);
  for (std::size_t i = 0; i < h.replyLinks.size(); ++i)
    PutU32(p + 178 + 4 * i, h.replyLinks[i]);
  PutU32(p + 214, h.uniqueId);
  PutChars(p + 218, h.fidoDate);
  return out;
}

MessageHeader DecodeMessageHeader(const std::uint8_t* p) {
  MessageHeader h;
  h.attributes = GetU32(p + 0);
  GetChars(p + 4, &h.fromName);
  GetChars(p + 40, &h.toName);
  GetChars(p + 76, &h.subject);
  h.origAddress = GetAddress(p + 148);
  h.destAddress = GetAddress(p + 156);
  h.writtenStamp = GetStamp(p + 164);
  h.arrivedStamp = GetStamp(p + 168);
  h.utcOffset = static_cast<std::int16_t>(GetU16(p + 172));
  h.replyToLink = GetU32(p + 174);
  for (std::size_t i = 0; i < h.replyLinks.size(); ++i)
    h.replyLinks[i] = GetU32(p + 178 + 4 * i);
  h.uniqueId = GetU32(p + 214);
  GetChars(p + 218, &h.fidoDate);
  return h;
}

// For example, 2001-01-01 00:00:37 gives years 21, a date of (21 << 9) | (1 << 5) | 1 and a time
// of 18. Odd seconds lose their last second to the halving.
PackedStamp PackStamp(const std::tm& t) {
  // Years before 1980 cannot be expressed; they are clamped rather than
  // wrapped into a date far in the future.
  int years = t.tm_year + 1900 - 1980;
  if (years < 0)
    years = 0;
  // Seven bits hold the year, so 2108 and later all become 127.
  if (years > 127)
    years = 127;
  PackedStamp s;
  s.date = static_cast<std::uint16_t>((t.tm_mday & 0x1F) | (((t.tm_mon + 1) & 0x0F) << 5) |
                                      (years << 9));
  s.time = static_cast<std::uint16_t>(((t.tm_sec / 2) & 0x1F) | ((t.tm_min & 0x3F) << 5) |
                                      ((t.tm_hour & 0x1F) << 11));
  return s;
}

std::string FormatFidoDate(const std::tm& t) {
  int month = t.tm_mon;
  if (month < 0 || month > 11)
    month = 0;
  // This keeps the year in 0 to 99 even for negative tm_year: 101 gives 1 and -5 gives 95.
  const int year = ((t.tm_year % 100) + 100) % 100;
  const auto twoDigits = [](int value) { return value >= 0 && value <= 99; };
  // Any value outside two digits takes the snprintf path, where %.2d may print more digits or a
  // sign.
  if (twoDigits(t.tm_mday) && twoDigits(t.tm_hour) && twoDigits(t.tm_min) &&
      twoDigits(t.tm_sec)) {
    // The usual case, without printf: every reply carries one.
    std::string text = "00 Jan 00  00:00:00";
    const auto put = [&text](std::size_t at, int value) {
      text[at] = static_cast<char>('0' + value / 10);
      text[at + 1] = static_cast<char>('0' + value % 10);
    };
    put(0, t.tm_mday);
    // The month goes in at positions 3 to 5, and the year at 7.
    text.replace(3, 3, kMonthNames[month]);
    put(7, year);
    put(11, t.tm_hour);
    put(14, t.tm_min);
    put(17, t.tm_sec);
    return text;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2d %s %.2d  %.2d:%.2d:%.2d", t.tm_mday, kMonthNames[month],
                ((t.tm_year % 100) + 100) % 100, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::uint32_t SquishNameHash(std::string_view toName) {
  // A variant of Weinberger's hash: the top nibble is ORed back, not XORed,
  // and never cleared, exactly as existing bases were written.
  std::uint32_t h = 0;
  // Reading stops at the first zero byte, so padding after a name does not change the hash.
  for (char ch : toName) {
    std::uint32_t c = static_cast<unsigned char>(ch);
    if (c == 0)
      break;
    if (c >= 'A' && c <= 'Z')
      c += 32;
    // For example, "ab" gives 97, then 97 * 16 + 98 = 1650.
    h = (h << 4) + c;
    std::uint32_t g = h & 0xF0000000u;
    if (g != 0)
      h |= g >> 24;
  }
  // The mask clears the top bit, so the result never exceeds 0x7FFFFFFF.
  return h & 0x7FFFFFFFu;
}

}  // namespace zorvik
