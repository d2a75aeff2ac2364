/*
 * Checks the address readers and writers with tables of text and expected result. The lenient
 * ParseAddress, the relative reader and ParseDecimal take what they can from the front of the
 * text. ParseNodeAddress, used on ZORVIK.CFG and TIC lines, accepts only a whole address with an
 * optional domain. Each parse outcome is turned into an optional and then into text, so a wrong
 * success and a wrong failure show the same way in a test message.
 */
#include "core/address.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace zorvik {
namespace {

// The failing outcome, named so that each table row reads as text followed by its result.
constexpr std::optional<FidoAddress> kFails = std::nullopt;

// The address is looked at only when the reader reports success; on failure the helper returns
// nullopt.
std::optional<FidoAddress> Strict(std::string_view text) {
  FidoAddress address;
  if (!ParseAddress(text, &address))
    return std::nullopt;
  return address;
}

// Same as Strict, but the parts missing from text are taken from base.
std::optional<FidoAddress> Relative(std::string_view text, FidoAddress base) {
  FidoAddress address;
  if (!ParseAddressRelative(text, &address, base))
    return std::nullopt;
  return address;
}

// The full form writes point 0 too ("2:240/1.0"), so a point that is lost or added shows in the
// message. A failure becomes "(fails)", so a single string comparison covers both outcomes.
std::string Show(const std::optional<FidoAddress>& address) {
  return address ? FormatAddressFull(*address) : "(fails)";
}

TEST(ParseAddressTest, StrictForms) {
  struct Case {
    const char* text;
    std::optional<FidoAddress> expected;
  } cases[] = {
      {"2:240/1", FidoAddress{2, 240, 1, 0}},
      {"2:240/1.5", FidoAddress{2, 240, 1, 5}},
      {"2:240/1x", FidoAddress{2, 240, 1, 0}},       // the rest of a part is ignored
      {" 2: 240/ 1. 5", FidoAddress{2, 240, 1, 5}},  // leading white space per part
      {"2:240/65537", FidoAddress{2, 240, 1, 0}},    // modulo 65536
      {"2:240/-1", FidoAddress{2, 240, 65535, 0}},
      {"2:240/99999999999999999999", FidoAddress{2, 240, 65535, 0}},  // saturates, no UB
      {"2:240", kFails},
      {"240/1", kFails},
      {"2:240/1.", kFails},
      {"2:240/", kFails},
      {"2:/1", kFails},
      {":240/1", kFails},
      {"2:", kFails},
      {"", kFails},
      {"2:240/.5", kFails},
      {"2:24.0/1", kFails},  // a dot elsewhere demands a point part after the node
  };
  // The input text goes into each message, so a failing row can be found among the others.
  for (const Case& c : cases) {
    EXPECT_EQ(Show(Strict(c.text)), Show(c.expected)) << c.text;
  }
}

// The form ZORVIK.CFG and TIC lines write: every part digits, nothing after.
TEST(ParseNodeAddressTest, ReadsOnlyWholeAddresses) {
  // Only the successful rows compare address and domain; the failing rows carry empty
  // placeholders.
  struct Case {
    const char* text;
    bool ok;
    FidoAddress expected;
    const char* domain;
  } cases[] = {
      {"2:240/10", true, {2, 240, 10, 0}, ""},
      {"2:240/10.0", true, {2, 240, 10, 0}, ""},
      {"2:240/10.7", true, {2, 240, 10, 7}, ""},
      {"2:240/10@fidonet", true, {2, 240, 10, 0}, "fidonet"},
      {"2:240/10.3@fido.net", true, {2, 240, 10, 3}, "fido.net"},
      {"65535:0/0", true, {65535, 0, 0, 0}, ""},
      {"2:240-1", false, {}, ""},
      {"2:24O/10", false, {}, ""},  // letter O for a zero
      {"2:240/1x", false, {}, ""},
      {"2:240/10.", false, {}, ""},
      {"2:240/10@", false, {}, ""},
      {"2:240", false, {}, ""},
      {"240/10", false, {}, ""},
      {"65536:1/1", false, {}, ""},
      {" 2:240/10", false, {}, ""},
      {"2:240/10 ;", false, {}, ""},
      {"", false, {}, ""},
  };
  for (const Case& c : cases) {
    FidoAddress address;
    // The domain starts as a value no row expects. A success without a domain ("2:240/10" expects
    // "") must therefore clear it and not leave it untouched.
    std::string domain = "unset";
    EXPECT_EQ(ParseNodeAddress(c.text, &address, &domain), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address, c.expected) << c.text;
      EXPECT_EQ(domain, c.domain) << c.text;
    }
  }
  // Two texts are one node when the point 0 and the domain are ignored. A text that is not a whole
  // address ("2:240/1x") never matches.
  EXPECT_TRUE(SameNodeAddress("2:240/10", "2:240/10.0@fidonet"));
  EXPECT_FALSE(SameNodeAddress("2:240/10", "2:240/10.1"));
  EXPECT_FALSE(SameNodeAddress("2:240/1x", "2:240/1"));
  // The lenient reader passes a domain over, dots and all.
  FidoAddress lenient;
  ASSERT_TRUE(ParseAddress("2:240/10@fido.net", &lenient));
  EXPECT_EQ(lenient, (FidoAddress{2, 240, 10, 0}));
}

TEST(ParseAddressTest, RelativeToBase) {
  // The base node is 0, so a bare number fills the node and the zone and net come from the base.
  // In "2:240" the 240 is read as the node: zone 2 given, net 240 from the base, giving 2:240/240.
  const FidoAddress base{2, 240, 0, 0};
  struct Case {
    const char* text;
    std::optional<FidoAddress> expected;
  } cases[] = {
      {"5", FidoAddress{2, 240, 5, 0}},
      {".7", FidoAddress{2, 240, 0, 7}},
      {"241/3", FidoAddress{2, 241, 3, 0}},
      {"1:2/3.4", FidoAddress{1, 2, 3, 4}},
      {"5.7x", FidoAddress{2, 240, 5, 7}},     // after the point anything is ignored
      {"2:240", FidoAddress{2, 240, 240, 0}},  // zone given, net from base
      {"3:7", FidoAddress{3, 240, 7, 0}},
      {"65541", FidoAddress{2, 240, 5, 0}},
      {".7x", kFails},
      {":5", kFails},
      {"/5", kFails},
      {"5x", kFails},
      {"2x:240/1", kFails},
      {"241x/3", kFails},
      {"", kFails},
      {"  ", kFails},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(Relative(c.text, base)), Show(c.expected)) << c.text;
  }
  // A point alone keeps the base's node.
  EXPECT_EQ(Show(Relative(".3", FidoAddress{2, 240, 9, 1})), "2:240/9.3");
}

// Zone 0 formats as an empty string. The short form drops a point of 0, while the full form always
// writes it.
TEST(FormatAddressTest, ShortAndFullForms) {
  EXPECT_EQ(FormatAddress({2, 240, 1, 0}), "2:240/1");
  EXPECT_EQ(FormatAddress({2, 240, 1, 5}), "2:240/1.5");
  EXPECT_EQ(FormatAddress({0, 240, 1, 5}), "");
  EXPECT_EQ(FormatAddress({65535, 65535, 65535, 65535}), "65535:65535/65535.65535");
  EXPECT_EQ(FormatAddressFull({2, 240, 1, 0}), "2:240/1.0");
  EXPECT_EQ(FormatAddressFull({65535, 65535, 65535, 65535}), "65535:65535/65535.65535");
}

// The conversion is strtol-like. end is the index just past the digits and is 0 when no digit was
// read. For example, "-" reads a sign but gives end 0, and "  \t-17x" gives -17 with end 6. Values
// too large saturate at LONG_MAX or LONG_MIN.
TEST(ParseDecimalTest, StandardConversion) {
  struct Case {
    const char* text;
    long value;
    std::size_t end;
  } cases[] = {
      {"42", 42, 2},
      {"  \t-17x", -17, 6},
      {"+5", 5, 2},
      {"x", 0, 0},
      {"", 0, 0},
      {"-", 0, 0},
      {" ", 0, 0},
      {"007.5", 7, 3},
      {"99999999999999999999", LONG_MAX, 20},
      {"-99999999999999999999", LONG_MIN, 21},
  };
  for (const Case& c : cases) {
    // end starts at a value no row expects, so a conversion that leaves it unset fails the row.
    std::size_t end = 99;
    EXPECT_EQ(ParseDecimal(c.text, &end), c.value) << c.text;
    EXPECT_EQ(end, c.end) << c.text;
  }
}

}  // namespace
}  // namespace zorvik
