// Node addresses, and the decimal conversion their parts are read with.
//
// FidoAddress is the four-part zone:net/node.point address. Numbers taken
// from text are stored modulo 65536. The short text form ("2:240/1", with
// ".5" only for a point) is used in logs and on the console; the full form
// ("2:240/1.0") names the node sections of ZORVIK.CFG and fills node lists.
//
// The word-list helpers (ContainsWord, StrFindNoCase) are in core/text.h,
// which this header includes for the callers that use both.
#ifndef ZORVIK_CORE_ADDRESS_H_
#define ZORVIK_CORE_ADDRESS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace zorvik {

struct FidoAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;

  friend bool operator==(const FidoAddress&, const FidoAddress&) = default;
};

// Short form "%d:%d/%d" plus ".%d" for a point; empty when the zone is 0.
std::string FormatAddress(FidoAddress address);

// Full form "%d:%d/%d.%d", the point always written.
std::string FormatAddressFull(FidoAddress address);

// The strict form zone:net/node[.point]. Returns false (and leaves *out
// unspecified) when the text is not an address. A domain ("@fidonet") after
// the address is passed over.
[[nodiscard]] bool ParseAddress(std::string_view text, FidoAddress* out);

// A node address as ZORVIK.CFG and TIC lines write it: zone:net/node, an
// optional ".point" and an optional "@domain", each number only digits and
// below 65536. Stricter than ParseAddress, which reads "2:240/1O" as node 1:
// here that fails, as do "2:240-1" and "2:240/1.". *domain (when given)
// receives the domain without its "@", empty when there is none.
[[nodiscard]] bool ParseNodeAddress(std::string_view text, FidoAddress* out,
                                    std::string* domain = nullptr);

// True when both texts read as node addresses (ParseNodeAddress) and name
// the same node: "2:240/10", "2:240/10.0" and "2:240/10@fidonet" are one.
bool SameNodeAddress(std::string_view a, std::string_view b);

// zone:net/node[.point], net/node[.point], node[.point] or .point; parts left
// out come from base. An empty or blank text fails.
[[nodiscard]] bool ParseAddressRelative(std::string_view text, FidoAddress* out,
                                        FidoAddress base);

// Standard decimal conversion: leading white space, optional sign, digits up
// to the first non-digit, 0 when there are none. *end (if given) receives the
// index just past the digits, or 0 when no digits were found.
long ParseDecimal(std::string_view text, std::size_t* end = nullptr);

}  // namespace zorvik

#endif  // ZORVIK_CORE_ADDRESS_H_
