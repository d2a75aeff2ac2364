/*
 * Tests the announcement code from the entry layout to the message bases. FormatAnnounceEntry is
 * checked for its columns, wrapping and length cap, and AnnounceCollect for what it records.
 * ComposeAnnouncement is checked for block order, totals and numbered parts; the kept-record
 * encoding for a round trip and for how it counts broken lines. WriteAnnouncements runs against
 * real Msg and Squish bases in a temporary directory. The announce list, settings, profile and
 * Errorlevel are process-wide, so each test resets them first, then loads a configuration,
 * collects files and finally calls WriteAnnouncements.
 */
#include "messages/announce.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "messages/kept_announcements.h"
#include "msgbase/msgbase.h"
#include "platform/file_lock.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::string Blanks(std::size_t n) {
  return std::string(n, ' ');
}
// The 24 columns before a description: name in 12, two blanks, size in 8.
std::string Prefix(const std::string& name, const std::string& size) {
  // Builds the 24 columns that precede a description: a blank, the name padded to 12, two blanks,
  // the size right-aligned in 8, and a blank. For example, Prefix("A.ZIP", "1") gives a blank,
  // A.ZIP, 7 blanks, two blanks, 7 blanks, then "1 ".
  return " " + name + Blanks(12 - name.size()) + "  " + Blanks(8 - size.size()) + size + " ";
}
// The separator under a block head and above its totals line: a blank, 77 dashes and CR, 79
// characters in all.
const std::string kRule = " " + std::string(77, '-') + "\r";
// The tear and origin lines that close every part; the origin text and address come from Layout()
// below.
const std::string kClosing = "\r--- Zorvik/2 1.07 beta.2k\r * Origin: My BBS (2:240/1000)\r";

// The fields are given in declaration order. The key stays empty, so these entries are held in
// memory only, and the group defaults to FILES for the area-mode tests.
AnnounceEntry Entry(std::string name, std::int64_t size, std::string desc, std::string area,
                    std::vector<std::string> tags, std::string group = "FILES") {
  return AnnounceEntry{std::move(name), size,           std::move(desc), std::move(group),
                       std::move(area), std::move(tags),   {}};
}

// Leaves the remaining settings at their defaults: area mode, MaxMsgLen 8000, and no header or
// footer.
AnnounceLayout Layout(std::string tag = "NEWS") {
  AnnounceLayout layout;
  layout.announceTag = std::move(tag);
  layout.subject = "New files";
  layout.origin = "My BBS";
  layout.akaText = "2:240/1000";
  return layout;
}

// A line holds up to 54 description characters, or 55 when the 55th is a blank or a break. A
// longer line falls back to its last blank, which stays at the line's end; with no usable blank it
// is cut hard after 55.
TEST(FormatAnnounceEntryTest, WrapsDescriptionsIntoTheDescriptionColumn) {
  const std::string prefix = Prefix("NEWS.ZIP", "1234");
  const std::string indent = Blanks(24);
  struct Case {
    const char* what;
    std::string description;
    std::string expected;
  } cases[] = {
      {"empty still ends the line", "", prefix + "\r"},
      {"short", "Daily news", prefix + "Daily news\r"},
      {"cut back to the last blank, which stays", std::string(50, 'a') + " " + std::string(10, 'b'),
       prefix + std::string(50, 'a') + " \r" + indent + std::string(10, 'b') + "\r"},
      {"blank as 55th character: line takes 55", std::string(54, 'a') + " b",
       prefix + std::string(54, 'a') + " \r" + indent + "b\r"},
      {"long word cut hard after 55", std::string(60, 'x'),
       prefix + std::string(55, 'x') + "\r" + indent + std::string(5, 'x') + "\r"},
      {"a blank as first character does not stop the hard cut", " " + std::string(60, 'x'),
       prefix + " " + std::string(54, 'x') + "\r" + indent + std::string(6, 'x') + "\r"},
      {"exactly 54 fit on one line", std::string(54, 'a'), prefix + std::string(54, 'a') + "\r"},
      {"line feeds become CR, CR LF is one break, a final break adds no line",
       "one\ntwo\r\nthree\n", prefix + "one\r" + indent + "two\r" + indent + "three\r"},
      {"a break as 55th character ends the line", std::string(54, 'a') + "\nb",
       prefix + std::string(54, 'a') + "\r" + indent + "b\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatAnnounceEntry("NEWS.ZIP", 1234, c.description), c.expected) << c.what;
  }
  // A 16-character name overruns its 12-column field and pushes the size column right instead of
  // being cut.
  EXPECT_EQ(FormatAnnounceEntry("LONGNAME1234.ZIP", 7, "x"),
            " LONGNAME1234.ZIP  " + Blanks(7) + "7 x\r");
  // Ten digits do not fit the 8-column size field and are shown whole; the 64-bit size keeps the
  // value positive.
  EXPECT_EQ(FormatAnnounceEntry("BIG.ISO", 3000000000LL, "x"),
            " BIG.ISO" + Blanks(5) + "  3000000000 x\r");
}

// A zero byte and the control bytes 0x01, 0x1b and 0x7f each become a single blank, so the byte
// count of the description is unchanged.
TEST(FormatAnnounceEntryTest, KeepsWithinItsLengthAndShowsZeroBytesAsBlanks) {
  EXPECT_EQ(FormatAnnounceEntry("A.ZIP", 1, std::string("x\0y", 3)), Prefix("A.ZIP", "1") + "x y\r");
  // ^A would start a kludge line in the reader, an escape a terminal command.
  EXPECT_EQ(FormatAnnounceEntry("A.ZIP", 1, "\x01MSGID x\x1b[2J\x7f"),
            Prefix("A.ZIP", "1") + " MSGID x [2J \r");
  // Thirty thousand description lines: the lines that fit, each whole.
  std::string manyLines;
  for (int i = 0; i < 30000; ++i)
    manyLines += "line\n";
  // Each line here is 24 columns, "line" and CR, 29 characters. 68 lines make 1972, and a 69th
  // would pass 2000, so the entry stops after the last whole line.
  const std::string entry = FormatAnnounceEntry("A.ZIP", 1, manyLines, 2000);
  EXPECT_LE(entry.size(), 2000u);
  EXPECT_GT(entry.size(), 2000u - 30);
  EXPECT_EQ(entry.substr(entry.size() - 6), " line\r");
  // A name of thousands of characters is cut short, the entry still ends with CR.
  const std::string longName = FormatAnnounceEntry(std::string(5000, 'n'), 1, "d", 100);
  // With a 100-character limit there is no room for the size or the description: a blank, 98 name
  // characters and the closing CR fill it.
  EXPECT_EQ(longName, " " + std::string(98, 'n') + "\r");
}

TEST(AnnounceCollectTest, CutsTheDescriptionAtMaxDescLen) {
  ResetSettings();
  ResetAnnouncements();
  MainSettings.maxDescLen = 300;
  // The 1 MiB description is cut to the 300 set just above. The settings are reset afterwards
  // because MainSettings is shared by the later tests.
  EXPECT_EQ(AnnounceCollect("A.ZIP", "1", std::string(1 << 20, 'd'), "G", "FILES", "NEWS"), 1);
  EXPECT_EQ(AnnounceEntries()[0].description, std::string(300, 'd'));
  ResetSettings();
  ResetAnnouncements();
}

TEST(AnnounceCollectTest, RecordsOnlyFilesOfAreasWithGroup) {
  ResetAnnouncements();
  // An empty group and a group of blanks and tabs both return 0, so these files are not recorded
  // at all.
  EXPECT_EQ(AnnounceCollect("A.ZIP", "10\n", "a", "", "FILES", "NEWS"), 0);
  EXPECT_EQ(AnnounceCollect("A.ZIP", "10\n", "a", " \t ", "FILES", "NEWS"), 0);
  // The size text may end with LF, leading blanks of the group are dropped, and the Announce value
  // is split into words at blanks and tabs.
  EXPECT_EQ(AnnounceCollect("B.ZIP", "1234\n", "b", "  G1", "FILES", " NEWS \t LOCAL "), 1);
  ASSERT_EQ(AnnounceEntries().size(), 1u);
  const AnnounceEntry& entry = AnnounceEntries()[0];
  EXPECT_EQ(entry.fileName, "B.ZIP");
  EXPECT_EQ(entry.size, 1234);
  EXPECT_EQ(entry.group, "G1");
  EXPECT_EQ(entry.announceTags, (std::vector<std::string>{"NEWS", "LOCAL"}));
  ResetAnnouncements();
  EXPECT_TRUE(AnnounceEntries().empty());
}

TEST(ComposeAnnouncementTest, AreaModeListsMatchingFilesUnderTheirArea) {
  const std::vector<AnnounceBlockSource> blocks = {{"FILES", "File area"}, {"OTHER", " "}};
  const std::vector<AnnounceEntry> entries = {
      Entry("NEWS.ZIP", 1234, "Daily news", "FILES", {"LOCAL", "news"}),
      Entry("SKIP.ZIP", 1, "other tag", "FILES", {"LOCAL"}),
      Entry("MORE.ZIP", 100, "More", "other", {"NEWS"}),
  };
  // The area tag "other" and the tag word "news" still match, so matching is case-insensitive.
  // SKIP.ZIP is left out because it lacks the NEWS word.
  const std::vector<AnnouncePart> parts = ComposeAnnouncement(Layout(), blocks, entries);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].subject, "New files");
  // Without a header the body opens with " \r". Each block shows its head, rule, entries, rule and
  // a byte and file count, and the grand Total follows the last block. A single part keeps the
  // plain subject.
  const std::string expected =
      " \r"
      " Area : FILES" +
      Blanks(10) + " File area" + Blanks(44) + "\r" + kRule + Prefix("NEWS.ZIP", "1234") +
      "Daily news\r" + kRule + Blanks(13) +
      "      1234 Bytes in 1 File(s)\r\r"
      " Area : OTHER" +
      Blanks(10) + " " + Blanks(53) + "\r" + kRule + Prefix("MORE.ZIP", "100") + "More\r" + kRule +
      Blanks(13) +
      "       100 Bytes in 1 File(s)\r\r"
      " Total : 1334 Byte(s) in 2 File(s)\r\r" +
      kClosing;
  EXPECT_EQ(parts[0].body, expected);
}

TEST(ComposeAnnouncementTest, GroupModeHasOneBlockPerGroupWithABlankName) {
  AnnounceLayout layout = Layout();
  layout.groupMode = true;
  layout.header = "Header line";
  layout.footer = "Footer line\r";
  const std::vector<AnnounceBlockSource> blocks = {
      {"EMPTY", "Nothing here"}, {"UTILS", "Utilities"}, {"GAMES", "Games"}};
  const std::vector<AnnounceEntry> entries = {
      Entry("G.ZIP", 5, "game", "AREA1", {"NEWS"}, "games"),
      Entry("U.ZIP", 7, "util", "AREA2", {"NEWS"}, "UTILS"),
  };
  // In group mode, entries are placed under GROUP sections, again case-insensitively, as "games"
  // shows. The EMPTY block has no entries and is left out, and the blocks follow configuration
  // order rather than entry order.
  const std::vector<AnnouncePart> parts = ComposeAnnouncement(layout, blocks, entries);
  ASSERT_EQ(parts.size(), 1u);
  // The group block head leaves the name column blank. The header gets a CR added, while the
  // footer, which already ends with CR, gets none.
  const std::string expected =
      "Header line\r"
      " Group : " +
      Blanks(14) + " Utilities" + Blanks(44) + "\r" + kRule + Prefix("U.ZIP", "7") + "util\r" +
      kRule + Blanks(13) + "         7 Bytes in 1 File(s)\r\r" + " Group : " + Blanks(14) +
      " Games" + Blanks(48) + "\r" + kRule + Prefix("G.ZIP", "5") + "game\r" + kRule + Blanks(13) +
      "         5 Bytes in 1 File(s)\r\r" +
      " Total : 12 Byte(s) in 2 File(s)\r\r"
      "Footer line\r" +
      kClosing;
  EXPECT_EQ(parts[0].body, expected);
}

TEST(ComposeAnnouncementTest, LongListingsAreSplitIntoNumberedParts) {
  AnnounceLayout layout = Layout();
  // Opening and block head take 159 characters, each entry 33: two entries
  // fit below 200, the second one closes the part.
  layout.maxMsgLen = 200;
  layout.footer = "FOOT\r";
  // 65 characters, so the subject is cut to 60 before " (n)" is appended to each part.
  layout.subject = std::string(58, 's') + "TOOLONG";
  const std::vector<AnnounceBlockSource> blocks = {{"FILES", "d"}};
  const std::vector<AnnounceEntry> entries = {
      Entry("A.ZIP", 1, "Desc one", "FILES", {"NEWS"}),
      Entry("B.ZIP", 2, "Desc two", "FILES", {"NEWS"}),
      Entry("C.ZIP", 4, "Desc thr", "FILES", {"NEWS"}),
  };
  const std::vector<AnnouncePart> parts = ComposeAnnouncement(layout, blocks, entries);
  ASSERT_EQ(parts.size(), 2u);
  const std::string subject60 = std::string(58, 's') + "TO";
  EXPECT_EQ(parts[0].subject, subject60 + " (1)");
  EXPECT_EQ(parts[1].subject, subject60 + " (2)");

  const std::string head = " Area : FILES" + Blanks(10) + " d" + Blanks(52) + "\r" + kRule;
  // The first part closes after B.ZIP with its own block count (3 bytes, 2 files), the "(...)"
  // marker, the footer and the closing, but no grand Total.
  EXPECT_EQ(parts[0].body, " \r" + head + Prefix("A.ZIP", "1") + "Desc one\r" +
                               Prefix("B.ZIP", "2") + "Desc two\r" + kRule + Blanks(13) +
                               "         3 Bytes in 2 File(s)\r\r(...)\r\rFOOT\r" + kClosing);
  // The second part repeats the block head, and only this last part carries the Total over all
  // three files.
  EXPECT_EQ(parts[1].body, " \r" + head + Prefix("C.ZIP", "4") + "Desc thr\r" + kRule + Blanks(13) +
                               "         4 Bytes in 1 File(s)\r\r" +
                               " Total : 7 Byte(s) in 3 File(s)\r\rFOOT\r" + kClosing);
}

// Huge descriptions, whatever reaches the layout, make parts of bounded size
// that together list every file once.
TEST(ComposeAnnouncementTest, HugeDescriptionsStillMakeBoundedParts) {
  AnnounceLayout layout = Layout();
  layout.maxMsgLen = 2000;
  std::string ldesc;
  for (int i = 0; i < 30000; ++i)
    ldesc += "Ldesc line\r\n";
  const std::vector<AnnounceEntry> entries = {
      Entry("HUGE.ZIP", 1, std::string(1 << 20, 'x'), "FILES", {"NEWS"}),
      Entry("LINES.ZIP", 2, ldesc, "FILES", {"NEWS"}),
      Entry("SMALL.ZIP", 4, "small", "FILES", {"NEWS"}),
  };
  const std::vector<AnnouncePart> parts = ComposeAnnouncement(layout, {{"FILES", "d"}}, entries);
  ASSERT_EQ(parts.size(), 2u);
  std::vector<std::size_t> listed;
  for (const AnnouncePart& part : parts) {
    EXPECT_LE(part.body.size(), 2 * layout.maxMsgLen) << part.subject;
    listed.insert(listed.end(), part.entries.begin(), part.entries.end());
  }
  // Every file appears exactly once, in the original order, across the two parts.
  EXPECT_EQ(listed, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_NE(parts[1].body.find(" Total : 7 Byte(s) in 3 File(s)"), std::string::npos);
}

TEST(ComposeAnnouncementTest, EntriesAreSelectedByTheWordsOfTheAnnounceTag) {
  const std::vector<AnnounceBlockSource> blocks = {{"FILES", " "}};
  const std::vector<AnnounceEntry> entries = {Entry("A.ZIP", 1, "a", "FILES", {"NEWS", "LOCAL"})};
  // Tags are compared as whole words and without regard to case: "local" matches LOCAL, but "NEW"
  // does not match NEWS.
  EXPECT_EQ(ComposeAnnouncement(Layout("NEWS"), blocks, entries).size(), 1u);
  EXPECT_EQ(ComposeAnnouncement(Layout("local"), blocks, entries).size(), 1u);
  EXPECT_EQ(ComposeAnnouncement(Layout("OTHER"), blocks, entries).size(), 0u);
  EXPECT_EQ(ComposeAnnouncement(Layout("NEW"), blocks, entries).size(), 0u);
}

// ---- WriteAnnouncements over real message bases -------------------------------

std::vector<std::pair<std::string, std::string>> ReadArea(const std::string& path,
                                                          MsgBaseType type) {
  // Returns (subject, text) pairs for messages 1 to HighestNumber, skipping numbers that cannot be
  // opened or read. An area that cannot be opened yields an empty list.
  std::vector<std::pair<std::string, std::string>> messages;
  MsgBaseStartup(MsgBaseSettings{});
  auto area = MsgBaseOpenArea(path, kOpenCreate, type);
  if (!area)
    return messages;
  for (std::uint32_t n = 1; n <= area->HighestNumber(); ++n) {
    auto message = area->OpenMessage(MessageOpenMode::ReadWrite, n);
    if (!message)
      continue;
    MessageHeader header;
    std::string text;
    // The text is read with a 1 MiB limit, which is far above any part these tests produce.
    if (!message->Read(&header, 0, 1 << 20, &text, 0, nullptr))
      continue;
    if (type == MsgBaseType::Msg) {
      EXPECT_EQ(text.back(), '\0');  // a stored message ends its text with a zero
      text.pop_back();
    }
    messages.emplace_back(HeaderText(header.subject), text);
  }
  return messages;
}

// Checks two things. Records whose fields hold tabs, CR, LF, a zero byte, a backslash and high
// bytes still take one line each and decode to the same fields. A line that cannot be decoded is
// counted and passed over.
TEST(KeptAnnouncementsTest, RecordsSurviveAnyBytesAndBrokenLinesArePassedOver) {
  std::vector<KeptAnnouncement> kept = {
      {"Announce NEWS", "/msg/news", Entry("A.ZIP", 12, "plain", "FILES", {"NEWS", "LOCAL"})},
      {"Announce X", "$/sq/x",
       Entry("B\tC.ZIP", 3000000000LL, std::string("tab\tcr\rlf\nzero\0back\\slash\x01\xff", 27),
             "AREA", {}, " ")},
  };
  const std::string text = EncodeKeptAnnouncements(kept);
  // Two records make exactly two LF characters, so no field byte leaks a raw line feed into the
  // file.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  std::size_t bad = 99;
  const std::vector<KeptAnnouncement> back = DecodeKeptAnnouncements(text, &bad);
  EXPECT_EQ(bad, 0u);
  ASSERT_EQ(back.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back[i].section, kept[i].section);
    EXPECT_EQ(back[i].target, kept[i].target);
    const AnnounceEntry& e = back[i].entry;
    EXPECT_EQ(e.fileName, kept[i].entry.fileName);
    EXPECT_EQ(e.size, kept[i].entry.size);
    EXPECT_EQ(e.description, kept[i].entry.description);
    EXPECT_EQ(e.group, kept[i].entry.group);
    EXPECT_EQ(e.areaTag, kept[i].entry.areaTag);
    EXPECT_EQ(e.announceTags, kept[i].entry.announceTags);
  }
  // Three bad lines (too few fields, a size that is not a number, an unknown escape) surround one
  // good line. Only the good line is decoded, and bad counts the other three.
  const std::string broken = "too\tfew\r\n" + text.substr(0, text.find('\n') + 1) +
                             "a\tb\tc\td\te\tnotanumber\tg\th\r\nbad\\q\tescape\r\n";
  EXPECT_EQ(DecodeKeptAnnouncements(broken, &bad).size(), 1u);
  EXPECT_EQ(bad, 3u);
}

class WriteAnnouncementsTest : public ::testing::Test {
 protected:
  // The echotoss log and HoldDir point into the temporary directory, so every test starts without
  // a log and with an empty hold directory.
  void SetUp() override {
    ResetProfile();
    ResetSettings();
    ResetRunState();
    ResetAnnouncements();
    MainSettings.sysopName = "Joe Sysop";
    MainSettings.mainAddressText = "2:240/1000";
    MainSettings.mainAddress = {2, 240, 1000, 0};
    MainSettings.defaultOrigin = "Default origin";
    MainSettings.defaultSubject = "New files";
    MainSettings.echoTossFile = dir_.Sub("echotoss.log");
    MainSettings.holdDir = dir_.Sub("hold");
    test::MakeDirs(dir_.Sub("hold"));
    // A short Squish lock wait lets the locked-base test give up quickly. TearDown restores the
    // default because the setting is process-wide.
    SetSquishLockWait(300);
  }
  void TearDown() override { SetSquishLockWait(kDefaultSquishLockWaitMilliseconds); }
  void LoadConfig(const std::string& text) {
    WriteFile(dir_.Sub("ZORVIK.CFG"), text);
    ASSERT_TRUE(ProfileLoad(dir_.Sub("ZORVIK.CFG")));
  }
  TempDir dir_;
};

TEST_F(WriteAnnouncementsTest, AreaPairsWriteEveryPartIntoEveryBaseAndTheEchotossLog) {
  test::MakeDirs(dir_.Sub("sq"));
  // The indented line adds a second AREA pair to the same section. Its $-prefixed path is read
  // back as a Squish base below.
  LoadConfig(
      "[Announce NEWS]\n"
      "AREA FILES " +
      dir_.Sub("msg") + "\n ANNOUNCE $" + dir_.Sub("sq/ann") +
      "\n"
      "Origin My BBS\n"
      "Subject Fresh files\n"
      "MaxMsgLen 2000\n"
      "[AREA FILES]\nDesc Files\n");
  // 80 entries of about 33 characters each pass MaxMsgLen 2000, so the listing is split into two
  // parts.
  for (int i = 0; i < 80; ++i) {
    (void)AnnounceCollect("F" + std::to_string(i) + ".ZIP", "100\n", "A file", "G", "FILES",
                          "NEWS");
  }
  WriteAnnouncements();

  const auto msgs = ReadArea(dir_.Sub("msg"), MsgBaseType::Msg);
  const auto squish = ReadArea(dir_.Sub("sq/ann"), MsgBaseType::Squish);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs, squish);
  EXPECT_EQ(msgs[0].first, "Fresh files (1)");
  EXPECT_EQ(msgs[1].first, "Fresh files (2)");
  EXPECT_NE(msgs[0].second.find("(...)\r\r"), std::string::npos);
  EXPECT_EQ(msgs[0].second.find(" Total : "), std::string::npos);
  EXPECT_NE(msgs[1].second.find(" Total : 8000 Byte(s) in 80 File(s)\r\r"), std::string::npos);
  EXPECT_NE(msgs[1].second.find(" * Origin: My BBS (2:240/1000)\r"), std::string::npos);
  // For each part, every AREA pair's echo tag is logged once, in pair order and with CR LF line
  // ends: FILES, ANNOUNCE, FILES, ANNOUNCE.
  EXPECT_EQ(ReadFile(dir_.Sub("echotoss.log")), "FILES\r\nANNOUNCE\r\nFILES\r\nANNOUNCE\r\n");
  EXPECT_EQ(Errorlevel & kErrorlevelAnnounce, kErrorlevelAnnounce);
}

TEST_F(WriteAnnouncementsTest, SkipsSectionsWithoutTargetOrWithAnIllegalAka) {
  // NOTARGET has neither PATH nor AREA, BADAKA's Aka is not a full address, and no collected file
  // carries the EMPTY tag. None of the three sections writes anything.
  LoadConfig(
      "[Announce NOTARGET]\nSubject x\n"
      "[Announce BADAKA]\nPATH " +
      dir_.Sub("bad") +
      "\nAka 2:240\n"
      "[Announce EMPTY]\nPATH " +
      dir_.Sub("empty") +
      "\n"
      "[AREA FILES]\n");
  (void)AnnounceCollect("A.ZIP", "1\n", "a", "G", "FILES", "NOTARGET BADAKA");
  WriteAnnouncements();
  EXPECT_TRUE(ReadArea(dir_.Sub("bad"), MsgBaseType::Msg).empty());
  EXPECT_TRUE(ReadArea(dir_.Sub("empty"), MsgBaseType::Msg).empty());
  EXPECT_FALSE(test::FileExists(dir_.Sub("echotoss.log")));
  EXPECT_EQ(Errorlevel, 0);
}

TEST_F(WriteAnnouncementsTest, HeaderAndFooterFilesLoseTheirLineFeeds) {
  WriteFile(dir_.Sub("head.txt"), "Top\r\nSecond\x1a");
  WriteFile(dir_.Sub("foot.txt"), "Bye\r\n");
  MainSettings.defaultFooter = dir_.Sub("foot.txt");
  // Without an echotoss file nothing is logged. The section's footer falls back to the default one
  // set just above.
  MainSettings.echoTossFile.reset();
  LoadConfig("[Announce NEWS]\nPATH " + dir_.Sub("msg") + "\nHEADER " + dir_.Sub("head.txt") +
             "\n[Announce OTHER]\nPATH " + dir_.Sub("other") + "\nHEADER " + dir_.Sub("none") +
             "\n[AREA FILES]\n");
  (void)AnnounceCollect("A.ZIP", "1\n", "a", "G", "FILES", "NEWS OTHER");
  WriteAnnouncements();
  const auto news = ReadArea(dir_.Sub("msg"), MsgBaseType::Msg);
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(news[0].first, "New files");
  // CR LF becomes CR and the Ctrl-Z is dropped from the header file.
  EXPECT_EQ(news[0].second.rfind("Top\rSecond\r Area : FILES", 0), 0u) << news[0].second;
  EXPECT_NE(news[0].second.find("Bye\r\r--- Zorvik"), std::string::npos);
  // A HEADER whose file is missing means no header, not the default one.
  const auto other = ReadArea(dir_.Sub("other"), MsgBaseType::Msg);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].second.rfind(" \r Area : FILES", 0), 0u);
}

// A base another program keeps locked gets nothing, adds nothing to the
// echotoss log and keeps its files for the next run; the other area of the
// announcement gets its messages as usual. The next run lists the kept files
// in the locked base only, before its own new files.
TEST_F(WriteAnnouncementsTest, AnUnwrittenAnnouncementIsKeptForTheNextRun) {
  test::MakeDirs(dir_.Sub("sq"));
  LoadConfig("[Announce NEWS]\nAREA FILES " + dir_.Sub("msg") + " LOCKED $" + dir_.Sub("sq/ann") +
             "\nMaxMsgLen 2000\n[AREA FILES]\nDesc Files\n");
  MsgBaseStartup(MsgBaseSettings{});
  ASSERT_NE(MsgBaseOpenArea(dir_.Sub("sq/ann"), kOpenCreate, MsgBaseType::Squish), nullptr);
  // Locking the first byte of the .sqd file stands for another program holding the Squish base, so
  // writing there fails after the short lock wait.
  FileRangeLock tosser;
  ASSERT_EQ(tosser.TryLock(dir_.Sub("sq/ann.sqd"), 0, 1), LockResult::Locked);
  for (int i = 0; i < 80; ++i) {
    (void)AnnounceCollect("F" + std::to_string(i) + ".ZIP", "100\n", "Old file", "G", "FILES",
                          "NEWS");
  }
  testing::internal::CaptureStdout();
  WriteAnnouncements();
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("locked by another program"), std::string::npos) << output;
  EXPECT_NE(output.find("Announcement of 80 file(s) in $" + dir_.Sub("sq/ann") +
                        " kept for the next run"),
            std::string::npos)
      << output;
  EXPECT_EQ(ReadArea(dir_.Sub("msg"), MsgBaseType::Msg).size(), 2u);
  // Only the Msg area was written, so only its tag appears, once per part.
  EXPECT_EQ(ReadFile(dir_.Sub("echotoss.log")), "FILES\r\nFILES\r\n");
  // The other area was written; the locked one waits for the next run.
  EXPECT_EQ(Errorlevel, kErrorlevelAnnounce | kErrorlevelKeptWork);
  ASSERT_TRUE(test::FileExists(dir_.Sub("hold/ZVANNOUN.DAT")));

  // The next run: the lock is gone and one new file arrived.
  tosser.Release();
  // Errorlevel and the collected list are reset to act as a fresh run that reads the kept records
  // back from HoldDir.
  ResetRunState();
  ResetAnnouncements();
  (void)AnnounceCollect("NEW.ZIP", "5\n", "New file", "G", "FILES", "NEWS");
  testing::internal::CaptureStdout();
  WriteAnnouncements();
  testing::internal::GetCapturedStdout();
  const auto msgs = ReadArea(dir_.Sub("msg"), MsgBaseType::Msg);
  // The Msg base already had both parts of the first run and now gets one new message listing only
  // NEW.ZIP.
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[2].first, "New files");
  EXPECT_EQ(msgs[2].second.find("Old file"), std::string::npos);
  EXPECT_NE(msgs[2].second.find(" Total : 5 Byte(s) in 1 File(s)"), std::string::npos);
  const auto squish = ReadArea(dir_.Sub("sq/ann"), MsgBaseType::Squish);
  ASSERT_EQ(squish.size(), 2u);
  EXPECT_LT(squish[0].second.find("F0.ZIP"), squish[0].second.find("F1.ZIP"));
  // The locked base gets the 80 kept files followed by the new one, 8005 bytes in 81 files, split
  // into two parts. The hold file is then removed.
  EXPECT_NE(squish[1].second.find(" Total : 8005 Byte(s) in 81 File(s)"), std::string::npos);
  EXPECT_LT(squish[1].second.find("F79.ZIP"), squish[1].second.find("NEW.ZIP"));
  // This run logs FILES once for the single Msg part, then LOCKED twice for the two Squish parts.
  EXPECT_EQ(ReadFile(dir_.Sub("echotoss.log")),
            "FILES\r\nFILES\r\nFILES\r\nLOCKED\r\nLOCKED\r\n");
  EXPECT_EQ(Errorlevel, kErrorlevelAnnounce);
  EXPECT_FALSE(test::FileExists(dir_.Sub("hold/ZVANNOUN.DAT")));
}

// Nothing written anywhere: no errorlevel, no echotoss line. Kept records
// of a section the sysop removed are dropped with a note; those of a section
// that cannot be written yet (illegal Aka) wait.
TEST_F(WriteAnnouncementsTest, NothingWrittenSetsNoErrorlevelAndKeepsOnlyLiveSections) {
  // A plain file stands where the folder of blocker/msg would be, so that area cannot be opened or
  // created.
  WriteFile(dir_.Sub("blocker"), "a file where a folder should be");
  LoadConfig("[Announce NEWS]\nPATH " + dir_.Sub("blocker/msg") +
             "\n[Announce LATER]\nPATH " + dir_.Sub("later") +
             "\nAka bad\n[AREA FILES]\n");
  // There is no GONE section in the configuration, so its record is dropped with a note. "announce
  // later" still matches [Announce LATER], whose bad Aka keeps its record waiting.
  const std::vector<KeptAnnouncement> earlier = {
      {"Announce GONE", dir_.Sub("gone"), Entry("G.ZIP", 1, "g", "FILES", {"GONE"})},
      {"announce later", dir_.Sub("later"), Entry("L.ZIP", 1, "l", "FILES", {"LATER"})},
  };
  WriteFile(dir_.Sub("hold/ZVANNOUN.DAT"), EncodeKeptAnnouncements(earlier));
  (void)AnnounceCollect("A.ZIP", "1\n", "a", "G", "FILES", "NEWS");
  testing::internal::CaptureStdout();
  WriteAnnouncements();
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("Area " + dir_.Sub("blocker/msg") + " not found !"), std::string::npos);
  EXPECT_NE(output.find("1 kept announcement(s) of removed Announce sections dropped"),
            std::string::npos)
      << output;
  EXPECT_EQ(Errorlevel, kErrorlevelKeptWork);
  EXPECT_FALSE(test::FileExists(dir_.Sub("echotoss.log")));
  std::size_t bad = 0;
  const auto kept = DecodeKeptAnnouncements(ReadFile(dir_.Sub("hold/ZVANNOUN.DAT")), &bad);
  // What remains is the waiting LATER record, followed by the unwritten NEWS entry stored with its
  // section name and target path.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].entry.fileName, "L.ZIP");
  EXPECT_EQ(kept[1].section, "Announce NEWS");
  EXPECT_EQ(kept[1].target, dir_.Sub("blocker/msg"));
  EXPECT_EQ(kept[1].entry.fileName, "A.ZIP");
}

}  // namespace
}  // namespace zorvik
