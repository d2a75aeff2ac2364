#include "core/address_list.h"

#include <gtest/gtest.h>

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
  };
  for (const Case& c : cases)
    EXPECT_EQ(RemoveAddressFromList(c.list, c.address), c.expected) << c.list << " - " << c.address;
}

}  // namespace
}  // namespace zorvik
