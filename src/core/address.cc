#include "core/address.h"

#include <charconv>
#include <climits>

namespace zorvik {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The white space the C library's decimal conversion skips.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Conversion into a 16-bit field keeps the value modulo 65536 (unsigned
// conversion is defined that way).
std::uint16_t Field(long value) {
  return static_cast<std::uint16_t>(value);
}

// Converts the number at the start of text; *rest gets what follows its
// digits (the whole text when it has none).
std::uint16_t LeadingNumber(std::string_view text, std::string_view* rest) {
  std::size_t end = 0;
  long value = ParseDecimal(text, &end);
  *rest = text.substr(end);
  return Field(value);
}

}  // namespace

long ParseDecimal(std::string_view text, std::size_t* end) {
  std::size_t pos = 0;
  while (pos < text.size() && IsSpace(text[pos]))
    ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos >= text.size() || !IsDigit(text[pos])) {
    if (end != nullptr)
      *end = 0;
    return 0;
  }
  // Accumulate as a negative number so that LONG_MIN fits; out-of-range
  // values saturate as the C library's conversion does.
  long value = 0;
  bool overflow = false;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
    int digit = text[pos] - '0';
    if (!overflow) {
      if (value < (LONG_MIN + digit) / 10) {
        overflow = true;
      } else {
        value = value * 10 - digit;
      }
    }
  }
  if (end != nullptr)
    *end = pos;
  if (overflow)
    return negative ? LONG_MIN : LONG_MAX;
  if (negative)
    return value;
  return value == LONG_MIN ? LONG_MAX : -value;
}

std::string FormatAddress(FidoAddress address) {
  if (address.zone == 0)
    return std::string();
  std::string result = FormatAddressFull(address);
  if (address.point == 0)
    result.resize(result.rfind('.'));
  return result;
}

// Written into one buffer (it is formatted for every downlink of every
// file forwarded): four numbers of at most five digits and three marks.
std::string FormatAddressFull(FidoAddress address) {
  char text[4 * 5 + 3];
  char* const end = text + sizeof text;
  char* at = std::to_chars(text, end, address.zone).ptr;
  *at++ = ':';
  at = std::to_chars(at, end, address.net).ptr;
  *at++ = '/';
  at = std::to_chars(at, end, address.node).ptr;
  *at++ = '.';
  at = std::to_chars(at, end, address.point).ptr;
  return std::string(text, at);
}

namespace {

// The part of an address text before its "@domain".
std::string_view WithoutDomain(std::string_view text) {
  std::size_t at = text.find('@');
  return at == std::string_view::npos ? text : text.substr(0, at);
}

// All digits, at least one, and below 65536.
bool StrictNumber(std::string_view text, std::uint16_t* out) {
  if (text.empty() || text.size() > 5)
    return false;
  unsigned long value = 0;
  for (char c : text) {
    if (!IsDigit(c))
      return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value > 65535)
    return false;
  *out = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

bool ParseNodeAddress(std::string_view text, FidoAddress* out, std::string* domain) {
  std::string_view address = text;
  std::string_view domainPart;
  if (std::size_t at = text.find('@'); at != std::string_view::npos) {
    address = text.substr(0, at);
    domainPart = text.substr(at + 1);
    if (domainPart.empty() || domainPart.find_first_of("@ \t:/") != std::string_view::npos)
      return false;
  }
  std::size_t colon = address.find(':');
  std::size_t slash = address.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon)
    return false;
  std::size_t dot = address.find('.', slash);
  FidoAddress result;
  if (!StrictNumber(address.substr(0, colon), &result.zone) ||
      !StrictNumber(address.substr(colon + 1, slash - colon - 1), &result.net)) {
    return false;
  }
  std::string_view nodePart = address.substr(slash + 1);
  if (dot != std::string_view::npos) {
    nodePart = address.substr(slash + 1, dot - slash - 1);
    if (!StrictNumber(address.substr(dot + 1), &result.point))
      return false;
  }
  if (!StrictNumber(nodePart, &result.node))
    return false;
  *out = result;
  if (domain != nullptr)
    *domain = std::string(domainPart);
  return true;
}

bool SameNodeAddress(std::string_view a, std::string_view b) {
  FidoAddress first;
  FidoAddress second;
  return ParseNodeAddress(a, &first) && ParseNodeAddress(b, &second) && first == second;
}

bool ParseAddress(std::string_view fullText, FidoAddress* out) {
  // A domain may hold dots of its own ("@fido.net"): it is no point part.
  std::string_view text = WithoutDomain(fullText);
  if (text.empty())
    return false;
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0)
    return false;
  std::string_view zonePart = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  if (rest.empty())
    return false;

  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0)
    return false;
  std::string_view netPart = rest.substr(0, slash);
  rest = rest.substr(slash + 1);
  if (rest.empty())
    return false;

  std::string_view nodePart = rest;
  std::string_view pointPart;
  if (text.find('.') != std::string_view::npos) {
    std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0)
      return false;
    nodePart = rest.substr(0, dot);
    pointPart = rest.substr(dot + 1);
    if (pointPart.empty())
      return false;
  }

  out->zone = Field(ParseDecimal(zonePart));
  out->net = Field(ParseDecimal(netPart));
  out->node = Field(ParseDecimal(nodePart));
  out->point = pointPart.empty() ? 0 : Field(ParseDecimal(pointPart));
  return true;
}

bool ParseAddressRelative(std::string_view text, FidoAddress* out, FidoAddress base) {
  // An empty or blank word is no address, though the rules below would read
  // it as node 0 of the base's net.
  std::size_t firstNonBlank = 0;
  while (firstNonBlank < text.size() && IsSpace(text[firstNonBlank]))
    ++firstNonBlank;
  if (firstNonBlank == text.size())
    return false;

  FidoAddress result = base;
  std::string_view rest = text;
  if (rest.find(':') != std::string_view::npos) {
    if (rest.front() == ':')
      return false;
    result.zone = LeadingNumber(rest, &rest);
    if (rest.empty() || rest.front() != ':')
      return false;
    rest.remove_prefix(1);
  }
  if (rest.find('/') != std::string_view::npos) {
    if (rest.front() == '/')
      return false;
    result.net = LeadingNumber(rest, &rest);
    if (rest.empty() || rest.front() != '/')
      return false;
    rest.remove_prefix(1);
  }
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    result.node = base.node;
    result.point = LeadingNumber(rest, &rest);
    if (!rest.empty())
      return false;
    *out = result;
    return true;
  }
  result.node = LeadingNumber(rest, &rest);
  if (rest.empty()) {
    result.point = 0;
  } else if (rest.front() == '.') {
    rest.remove_prefix(1);
    result.point = LeadingNumber(rest, &rest);
  } else {
    return false;
  }
  *out = result;
  return true;
}

}  // namespace zorvik
