/*
 * Tests ProcessAreaLines and UnlinkFromAll against a small Profile holding one downlink and
 * several area sections. Each test checks the reply text and the Downlinks values left behind. The
 * fixture's Process runs one batch of lines and gathers every slot left non-empty into left_, so a
 * test can see which lines the area handling passed over. The table cases run in order on one
 * loaded Profile, so each case sees the lists the earlier ones left.
 */
#include "requests/area_requests.h"

#include <string>
#include <vector>

#include "requests/request_test_fixture.h"

namespace zorvik {
namespace {

// The areas cover these cases: an empty Downlinks entry, no Downlinks entry, the requester in the
// middle or first of a list, an address that merely ends in the requester's (12:240/5.0), an area
// of a group the downlink lacks, and an area with no Group.
constexpr char kSections[] =
    "[DOWNLINK 2:240/5.0]\n"
    "Password Secret\n"
    "Groups FILES\n"
    "[AREA EMPTY]\nGroup FILES\nDownlinks=\n"
    "[AREA MISSING]\nGroup FILES\n"
    "[AREA MIDDLE]\nGroup FILES\nDownlinks 2:240/4.0 2:240/5.0 2:240/6.0\n"
    "[AREA FIRST]\nGroup FILES\nDownlinks 2:240/5.0 2:240/6.0\n"
    "[AREA LONGER]\nGroup FILES\nDownlinks 12:240/5.0 2:240/5.0\n"
    "[AREA OTHER]\nGroup TOOLS\nDownlinks 2:240/5.0\n"
    "[AREA NOGROUP]\n";

class AreaRequests : public RequestTest {
 protected:
  // The reply text of one batch of request lines.
  std::string Process(std::vector<std::string> lines) {
    ReplyText reply(ctx_, "", "");
    ProcessAreaLines(ctx_, reply, lines);
    // Slots still holding text are appended to left_ with a '|' after each, collected over every
    // call in a test.
    for (const std::string& line : lines)
      left_ += line.empty() ? "" : line + "|";
    return reply.text();
  }
  std::string left_;
};

// Later cases depend on earlier ones. "+ MISSING" finds the address that "+MISSING" just added.
// The second "-LONGER" finds it already gone, while 12:240/5.0 stays, so the match is by whole
// address. "EMPTY MIDDLE" is taken as one tag containing a blank.
TEST_F(AreaRequests, LinksAndUnlinksEditTheDownlinksLists) {
  Load(kSections);
  struct Case {
    const char* line;
    const char* reply;
    const char* area;
    const char* downlinks;
  } cases[] = {
      {"EMPTY", "\rLinked to area : EMPTY \r", "AREA EMPTY", "2:240/5.0"},
      {"+MISSING", "\rLinked to area : MISSING \r", "AREA MISSING", "2:240/5.0"},
      {"+ MISSING", "\r2:240/5.0 already linked to area MISSING\r", "AREA MISSING", "2:240/5.0"},
      {"-MIDDLE", "\rUnlinked from area : MIDDLE \r", "AREA MIDDLE", "2:240/4.0 2:240/6.0"},
      {"- FIRST", "\rUnlinked from area : FIRST \r", "AREA FIRST", "2:240/6.0"},
      {"-LONGER", "\rUnlinked from area : LONGER \r", "AREA LONGER", "12:240/5.0"},
      {"-LONGER", "\r2:240/5.0 not currently linked to area : LONGER \r", "AREA LONGER",
       "12:240/5.0"},
      // Unlinking is not restricted by group; linking is.
      {"-OTHER", "\rUnlinked from area : OTHER \r", "AREA OTHER", ""},
      {"OTHER", "\r2:240/5.0 not authorized in area : OTHER \r", "AREA OTHER", ""},
      {"NOGROUP", "\r2:240/5.0 not authorized in area : NOGROUP \r", "AREA NOGROUP", ""},
      {"EMPTY MIDDLE", "\rUnknown Area : EMPTY MIDDLE \r", "AREA EMPTY", "2:240/5.0"},
      {"%STATISTIC", "", "AREA EMPTY", "2:240/5.0"},
      {"%BOGUS", "\rIllegal command : '%BOGUS' \r", "AREA EMPTY", "2:240/5.0"},
      {"--- GoldED 3.0", "", "AREA EMPTY", "2:240/5.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Process({c.line}), c.reply) << c.line;
    EXPECT_EQ(Value(c.area, "Downlinks"), c.downlinks) << c.line;
  }
  // Only %STATISTIC is left in its slot with no reply line; the tear line "--- GoldED 3.0" is
  // emptied without a reply.
  EXPECT_EQ(left_, "%STATISTIC|");
  EXPECT_TRUE(ctx_.configChanged);
}

// The DOWNLINK section has no Groups, so even the unlink is not done: both slots stay, no reply
// text is made and the Profile is not marked changed.
TEST_F(AreaRequests, NothingIsDoneWithoutGroupsOrSection) {
  Load("[DOWNLINK 2:240/5.0]\nPassword x\n[AREA A]\nGroup G\nDownlinks 2:240/5.0\n");
  EXPECT_EQ(Process({"-A", "B"}), "");
  EXPECT_EQ(left_, "-A|B|");
  EXPECT_FALSE(ctx_.configChanged);
}

// %-ALL lists, in section order, only the areas whose Downlinks held the requester; OTHER is left
// although its group is not granted, and 12:240/5.0 and the other addresses stay.
TEST_F(AreaRequests, UnlinkFromAllListsTheAreasLeft) {
  Load(kSections);
  ReplyText reply(ctx_, "", "");
  UnlinkFromAll(ctx_, reply);
  EXPECT_EQ(reply.text(),
            "\rCommand %-All :\r\r-MIDDLE\r-FIRST\r-LONGER\r-OTHER\r"
            "\r2:240/5.0 unlinked from all areas.\r\r");
  EXPECT_EQ(Value("AREA LONGER", "Downlinks"), "12:240/5.0");
  EXPECT_EQ(Value("AREA MIDDLE", "Downlinks"), "2:240/4.0 2:240/6.0");
  EXPECT_TRUE(ctx_.configChanged);
}

// 300 unknown-area lines at a message size of 2000 fill four replies. Each reply but the last ends
// with the continuation trailer and the tear line, and each after the first starts with the third
// ReplyText argument.
TEST_F(AreaRequests, ResultsPastTheMessageSizeContinueInFurtherReplies) {
  Load(kSections);
  MainSettings.defaultMsgLen = 2000;
  std::vector<std::string> lines(300, "NOSUCH");
  ReplyText reply(ctx_, "", "(continued)\r\r");
  ProcessAreaLines(ctx_, reply, lines);
  reply.Finish("");
  ASSERT_EQ(replies_.size(), 4u);
  for (std::size_t i = 0; i + 1 < replies_.size(); ++i) {
    // One line past the size, the trailer and the tear line at most.
    EXPECT_LE(replies_[i].size(), 2000u + 24u + 36u + 27u);
    EXPECT_NE(replies_[i].find("\r\r ... continued in next message \r\r" + std::string(kTear)),
              std::string::npos);
    if (i > 0) {
      EXPECT_EQ(replies_[i].find("(continued)\r\r"), 0u);
    }
  }
}

}  // namespace
}  // namespace zorvik
