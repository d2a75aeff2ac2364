/*
 * Converts raw record text for the web. WebText turns control bytes into spaces and, when the
 * whole text is not valid UTF-8, maps each byte of 0x80 and above through a code page 437 table.
 * HtmlEscape then replaces the five HTML-special characters. The URL helpers percent-encode every
 * byte outside the unreserved set within each segment, and join segments under a base with one
 * slash each. AreaPageName and AssignPageNames derive area page file names that are unique within
 * one call, and HumanSize formats byte counts in binary units.
 */
#include "listing/web_text.h"

#include <cinttypes>
#include <cstdio>
#include <set>

#include "listing/web_model.h"

namespace zorvik {

namespace {

// The upper half of code page 437, the character set of most FidoNet text.
constexpr const char* kCp437High[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

// The length of the UTF-8 sequence starting at text[i], or 0 when none
// starts there (a stray continuation byte, an overlong form, a surrogate,
// a code point above U+10FFFF, a cut-off sequence).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  // Reads bytes as unsigned; the caller keeps i below text.size(), as IsValidUtf8 does.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t point = 0;
  if (lead < 0x80) return 1;
  // Leaves out 0xC0 and 0xC1, since they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    point = (point << 6) | (byte(i + k) & 0x3F);
  }
  // Rejects overlong three- and four-byte forms, code points above U+10FFFF and UTF-16 surrogates;
  // E0 80 80, for example, decodes to 0 and is refused.
  if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) || point > 0x10FFFF ||
      (point >= 0xD800 && point <= 0xDFFF))
    return 0;
  return length;
}

// One bad sequence anywhere makes the whole text count as not UTF-8; empty text counts as valid.
bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// The unreserved characters of RFC 3986, which may appear in a URL path without encoding.
bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string PercentEncoded(char c) {
  char encoded[4];
  // "%%" writes a literal percent sign, giving three characters such as "%2F".
  std::snprintf(encoded, sizeof encoded, "%%%02X", static_cast<unsigned char>(c));
  return encoded;
}

}  // namespace

std::string WebText(std::string_view raw, bool keepLineEnds) {
  // Decided once for the whole text, so a text is either kept as UTF-8 or converted entirely,
  // never a mix of both.
  const bool utf8 = IsValidUtf8(raw);
  std::string text;
  text.reserve(raw.size());
  for (char c : raw) {
    const auto code = static_cast<unsigned char>(c);
    // Only '\n' is kept; '\r' and the other control bytes still become spaces.
    if (code == '\n' && keepLineEnds) {
      text += '\n';
    } else if (code < 0x20 || code == 0x7F) {
      text += ' ';
    } else if (code >= 0x80 && !utf8) {
      text += kCp437High[code - 0x80];
    } else {
      text += c;
    }
  }
  return text;
}

std::string HtmlEscape(std::string_view raw, bool keepLineEnds) {
  std::string escaped;
  // Escaping both quote characters makes the result usable inside attribute values as well as in
  // element text.
  for (char c : WebText(raw, keepLineEnds)) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string UrlSegment(std::string_view raw) {
  // A segment made only of dots, such as "..", is encoded completely so it cannot act as a path
  // step; an empty segment stays empty.
  const bool onlyDots = !raw.empty() && raw.find_first_not_of('.') == std::string_view::npos;
  std::string segment;
  for (char c : raw) segment += IsUnreserved(c) && !onlyDots ? std::string(1, c) : PercentEncoded(c);
  return segment;
}

std::string JoinUrl(std::string_view base, const std::vector<std::string_view>& segments) {
  std::string url(base);
  while (!url.empty() && url.back() == '/') url.pop_back();
  for (std::string_view segment : segments) url += "/" + UrlSegment(segment);
  return url;
}

// Uppercase letters are folded to lowercase, so tags that differ only in case give the same name;
// AssignPageNames resolves such clashes.
std::string AreaPageName(std::string_view tag) {
  std::string name = "area-";
  for (char c : tag) {
    if (c >= 'A' && c <= 'Z') {
      name += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      name += c;
    } else {
      name += '_';
    }
  }
  return name + ".html";
}

void AssignPageNames(std::vector<ListedArea>* areas) {
  std::set<std::string> used;
  for (ListedArea& area : *areas) {
    const std::string name = AreaPageName(area.tag);
    // Drops the 5 characters of ".html" to get the stem for the numbered variants.
    const std::string stem = name.substr(0, name.size() - 5);
    area.pageName = name;
    // Tries -2, -3 and so on until a name is not yet used; areas earlier in the list keep their
    // names.
    for (int number = 2; used.count(area.pageName) != 0; ++number)
      area.pageName = stem + "-" + std::to_string(number) + ".html";
    used.insert(area.pageName);
  }
}

std::string HumanSize(std::uint64_t bytes) {
  // Below 10240 the exact byte count is printed without a unit.
  if (bytes < 10 * 1024) return std::to_string(bytes);
  const char* units = "KMGT";
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  // Stops at T (unit 3), so even larger sizes are still printed in T.
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  // Below 100 one decimal is printed, e.g. 10240 bytes is "10.0K"; from 100 on none, e.g. 300 GiB
  // is "300G".
  if (value < 100.0) {
    std::snprintf(text, sizeof text, "%.1f%c", value, units[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.0f%c", value, units[unit]);
  }
  return text;
}

}  // namespace zorvik
