/*
 * Tests the ALLFILES and NEWFILES renderers and ParseListingText. The fixture sets the zone to UTC
 * and the clock to one hour after a fixed noon, so file dates and the "Made" stamp come out the
 * same on every host. The first test compares the whole ALLFILES text byte for byte. The second
 * checks that NEWFILES keeps only recent files and the areas holding them. The third checks how a
 * BBS listing is split into entries.
 */
#include "listing/file_lists.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "listing/listing_gather.h"

namespace zorvik {
namespace {

// 2026-03-07 12:00:00 UTC.
constexpr std::time_t kNoon = 1772884800;
constexpr std::time_t kDay = 86400;

class FileListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The zone is set before tzset so that local-time formatting gives 13:00 whatever zone the
    // host runs in.
    setenv("TZ", "UTC", 1);
    tzset();
    node_.name = "Test Node";
    node_.address = "2:240/1";
    // One hour past kNoon, so the header shows 13:00 and files dated kNoon count as recent.
    node_.now = kNoon + 3600;
  }
  ListingNode node_;
};

TEST_F(FileListsTest, ListsEveryAreaInTheBbsLayout) {
  std::vector<ListedArea> areas(2);
  areas[0].tag = "FILES";
  areas[0].description = "General files";
  areas[0].files = {
      {"NEWS.ZIP", 1234, kNoon, "The news of the week, with a description long enough to be "
                                "wrapped onto a second line\nand a line of its own"},
      {"A_VERY_LONG_NAME.TAR.GZ", 20480, kNoon - 10 * kDay, "Long\x1b[2Jname"},
      {"EMPTY.TXT", 0, kNoon, ""},
  };
  areas[1].tag = "EMPTY";
  const std::string text = RenderAllFilesText(node_, areas);
  const std::string rule(79, '=');
  const std::string dash(79, '-');
  // The sizes in this expected text are traced as follows. 20480 bytes shows as 20.0K, and the
  // total 1234 + 20480 + 0 = 21714 shows as 21.2K. The escape byte of the description becomes a
  // blank, and the 23-letter name stands on a line of its own.
  EXPECT_EQ(text,
            rule + "\r\n"
            " All files of Test Node, 2:240/1\r\n"
            " Made 2026-03-07 13:00\r\n" +
            rule + "\r\n"
            "\r\n"
            " Area FILES - General files\r\n" +
            dash + "\r\n"
            "NEWS.ZIP        1234 03-07-26  The news of the week, with a description long\r\n"
            "                               enough to be wrapped onto a second line\r\n"
            "                               and a line of its own\r\n"
            "A_VERY_LONG_NAME.TAR.GZ\r\n"
            "               20.0K 02-25-26  Long [2Jname\r\n"
            "EMPTY.TXT          0 03-07-26\r\n" +
            dash + "\r\n"
            " 3 files, 21.2K\r\n"
            "\r\n"
            " Area EMPTY\r\n" +
            dash + "\r\n"
            " No files.\r\n" +
            dash + "\r\n"
            " 0 files, 0 bytes\r\n"
            "\r\n" +
            rule + "\r\n"
            " Total: 3 files, 21.2K in 2 areas\r\n");
}

TEST_F(FileListsTest, NewFilesListHoldsOnlyAreasWithNewFiles) {
  std::vector<ListedArea> areas(2);
  areas[0].tag = "OLD";
  areas[0].files = {{"OLD.ZIP", 10, kNoon - 30 * kDay, "old"}};
  areas[1].tag = "NEW";
  // Files 8 and 30 days old fall outside the seven days the header names, so only NEW.ZIP is
  // listed.
  areas[1].files = {{"OLD2.ZIP", 10, kNoon - 8 * kDay, "old"}, {"NEW.ZIP", 10, kNoon, "new"}};
  const std::string text = RenderNewFilesText(node_, areas);
  EXPECT_NE(text.find(" Files of the last 7 days of Test Node"), std::string::npos);
  EXPECT_EQ(text.find("Area OLD"), std::string::npos);
  EXPECT_EQ(text.find("OLD2.ZIP"), std::string::npos);
  EXPECT_NE(text.find("NEW.ZIP           10 03-07-26  new\r\n"), std::string::npos);
  // A count of one takes the singular "file" and "area".
  EXPECT_NE(text.find(" Total: 1 file, 10 bytes in 1 area\r\n"), std::string::npos);
}

TEST_F(FileListsTest, ReadsEntriesWithTheirContinuationLines) {
  const std::string listing =
      "; a comment line of the BBS\r\n"
      "   indented text without an entry\r\n"
      "NEWS.ZIP  The news\r\n"
      "          | second line\r\n"
      "\t+ third line\r\n"
      "BARE.ZIP\r\n"
      "---------- a header\r\n"
      "    not a continuation of the header\r\n"
      "CUT.ZIP before\x1a" "after\r\n"
      "\x1a" "END.ZIP ignored\r\n";
  // The comment line and the indented text come before any entry, so they yield nothing. The "|"
  // and "+" marks of continuation lines are dropped. The Ctrl-Z byte cuts CUT.ZIP's line and ends
  // the reading, so END.ZIP never appears.
  const std::vector<ListingEntry> entries = ParseListingText(listing);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "NEWS.ZIP");
  EXPECT_EQ(entries[0].description, "The news\nsecond line\nthird line");
  EXPECT_EQ(entries[1].name, "BARE.ZIP");
  EXPECT_EQ(entries[1].description, "");
  EXPECT_EQ(entries[2].name, "CUT.ZIP");
  EXPECT_EQ(entries[2].description, "before");
}

}  // namespace
}  // namespace zorvik
