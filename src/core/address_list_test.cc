#include "core/address_list.h"

#include <gtest/gtest.h>

#include "core/address.h"

namespace zorvik {
namespace {

TEST(AddressListTest, AppendPutsOneBlankBetween) {
  EXPECT_EQ(AppendAddressToList("2:240/1.0", "2:240/2.0"), "2:240/1.0 2:240/2.0");
}

TEST(AddressListTest, RemoveKeepsTheOthersInTheirLayout) {
  struct Case {
    const char* list;
    const char* address;
    const char* expected;
  } cases[] = {
      {"2:240/1.0 2:240/2.0 2:240/3.0", "2:240/2.0", "2:240/1.0 2:240/3.0"},
      {"2:240/1.0 2:240/2.0 2:240/3.0", "2:240/1.0", "2:240/2.0 2:240/3.0"},
      {"2:240/1.0 2:240/2.0 2:240/3.0", "2:240/3.0", "2:240/1.0 2:240/2.0"},
      {"2:240/1.0", "2:240/1.0", ""},
      {"12:240/1.0 2:240/1.0", "2:240/1.0", "12:240/1.0"},   // the longer one stays
      {"2:240/1.0 2:240/10.0", "2:240/10.0", "2:240/1.0"},
      {"2:240/1.0 2:240/10.0", "2:240/100.0", "2:240/1.0 2:240/10.0"},  // absent
      {"2:240/1.0\n2:240/2.0", "2:240/2.0", "2:240/1.0\n"},  // continuation line
      {"2:240/1.0\n2:240/2.0", "2:240/1.0", "\n2:240/2.0"},
      {"2:240/1.0 2:240/1.0", "2:240/1.0", "2:240/1.0"},     // first occurrence only
      {"", "2:240/1.0", ""},
      // One node in any spelling: the word as written goes.
      {"2:240/1 2:240/2.0", "2:240/1.0", "2:240/2.0"},
      {"2:240/1.0@fidonet 2:240/2", "2:240/1", "2:240/2"},
      {"2:240/1.0 2:240/2@FidoNet", "2:240/2.0@fidonet", "2:240/1.0"},
      {"2:240/10 2:240/1O.0", "2:240/10.0", "2:240/1O.0"},  // a letter O is no zero
  };
  for (const Case& c : cases)
    EXPECT_EQ(RemoveAddressFromList(c.list, c.address), c.expected) << c.list << " - " << c.address;
}

TEST(AddressListTest, ContainsAddressComparesTheNodeNotTheSpelling) {
  struct Case {
    const char* list;
    const char* address;
    bool expected;
  } cases[] = {
      {"2:240/10", "2:240/10.0", true},
      {"2:240/10.0", "2:240/10", true},
      {"2:240/1 2:240/10@fidonet", "2:240/10.0", true},
      {"2:240/1\n\t2:240/10.0", "2:240/10@othernet", true},  // 4D: the domain is no part
      {"2:240/10.1", "2:240/10", false},                    // a point is another node
      {"2:240/100 12:240/10", "2:240/10", false},
      {"2:24O/10.0", "2:240/10.0", false},
      {"2:240/1x", "2:240/1", false},
      {"FILES 2:240/1", "files", true},  // a word that is no address: letter case ignored
      {"", "2:240/1", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ContainsAddress(c.list, c.address), c.expected) << c.list << " - " << c.address;
}

// The list is walked word by word against the address read once, each
// word only as far as it agrees: every spelling below is judged as reading
// the word in full judges it.
TEST(AddressListTest, ContainsAddressAgreesWithReadingEachWordInFull) {
  const char* const words[] = {
      "2:240/5",     "2:240/5.0",      "02:0240/005.00", "2:240/5@fidonet", "2:240/5.0@x.y",
      "2:240/5@",    "2:240/5@a@b",    "2:240/5@a:b",    "2:240/5@a/b",     "2:240/5.",
      "2:240/5.0.0", "2:240/5.1",      "2:240/50",       "2:240/05",        "2:2400/5",
      "22:240/5",    "2:240/",         ":240/5",         "2:/5",            "2:240:5/1",
      "2/240:5",     "2:240/5x",       "2:240/5.0x",     "2:240/000005",    "2:240/65541",
      "2:240/5.65536", "x2:240/5",     "2:240/5/6",      "2:240.1/5",       "2::240/5",
  };
  const char* const addresses[] = {"2:240/5", "2:240/5.0", "2:240/5.1", "2:240/50.0",
                                   "2:240/5@fidonet", "2:240/5.", "NOTANADDRESS"};
  for (const char* address : addresses) {
    FidoAddress wanted;
    const bool isAddress = ParseNodeAddress(address, &wanted);
    for (const char* word : words) {
      FidoAddress read;
      const bool expected = std::string_view(word) == address ||
                            (isAddress && ParseNodeAddress(word, &read) && read == wanted);
      EXPECT_EQ(ContainsAddress(std::string("2:1/1 ") + word + "\n 3:1/1", address), expected)
          << word << " - " << address;
    }
  }
}

}  // namespace
}  // namespace zorvik
