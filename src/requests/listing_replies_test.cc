/*
 * Checks the listing replies against small profiles loaded through the RequestTest fixture,
 * reading what was posted from replies_. kSections mixes several cases in one profile so that
 * query, list and unlinked formatting are checked together. It has areas in and out of the granted
 * groups, an area without Desc, one without Group, and a tag longer than the column width. Further
 * tests cover a DOWNLINK section without Groups, the splitting of a long query over several
 * messages, and the help file with and without a readable file.
 */
#include "requests/listing_replies.h"

#include <string>

#include "requests/request_test_fixture.h"

namespace zorvik {
namespace {

// The requester 2:240/5.0 is granted FILES and TOOLS. HIDDEN is linked but in PRIVATE, LOOSE is
// linked with no Group, and UTIL is in a granted group but linked only to another node.
constexpr char kSections[] =
    "[DOWNLINK 2:240/5.0]\nPassword Secret\nGroups FILES TOOLS\n"
    "[AREA NEWS]\nGroup FILES\nDesc News of the day\nDownlinks 2:240/5.0\n"
    "[AREA UTIL]\nGroup TOOLS\nDownlinks 2:240/6.0\n"
    "[AREA AVERYLONGAREATAG]\nGroup FILES\n"
    "Desc A description that is longer than fifty characters and gets cut\n"
    "[AREA HIDDEN]\nGroup PRIVATE\nDesc Private\nDownlinks 2:240/5.0\n"
    "[AREA LOOSE]\nDownlinks 2:240/5.0\n";

class ListingReplies : public RequestTest {};

TEST_F(ListingReplies, QueryListAndUnlinked) {
  Load(kSections);
  ReplyQuery(ctx_);
  ReplyAreaList(ctx_, AreaListMode::All);
  ReplyAreaList(ctx_, AreaListMode::NotLinked);
  ASSERT_EQ(replies_.size(), 3u);
  // Query lists every linked area in profile order whatever its group; LOOSE shows empty brackets
  // and a single blank as description.
  EXPECT_EQ(replies_[0],
            std::string("Command %query :\r\r"
                        "You are currently connected to following Groups / Areas : \r\r"
                        "   NEWS          [FILES] News of the day\r"
                        "   HIDDEN        [PRIVATE] Private\r"
                        "   LOOSE         []  \r"
                        "\r\r") +
                kTear);
  // List leaves out HIDDEN (group not granted) and LOOSE (no group). The 16-character tag overruns
  // the 12-column field, and the description stops after 50 characters.
  EXPECT_EQ(replies_[1],
            std::string("Command %list :\r\r"
                        "You are allowed to connect to following areas : \r\r"
                        "  *NEWS          [FILES] News of the day\r"
                        "   UTIL          [TOOLS]  \r"
                        "   AVERYLONGAREATAG  [FILES] A description that is longer than fifty "
                        "characters\r"
                        "\r '*' = already connected to this area\r") +
                kTear);
  // Unlinked keeps only the granted areas without the requester in Downlinks, and its closing is
  // two CRs instead of the '*' legend.
  EXPECT_EQ(replies_[2],
            std::string("Command %unlinked :\r\r"
                        "You are currently NOT connected to following areas : \r\r"
                        "   UTIL          [TOOLS]  \r"
                        "   AVERYLONGAREATAG  [FILES] A description that is longer than fifty "
                        "characters\r"
                        "\r\r") +
                kTear);
}

TEST_F(ListingReplies, ListWithoutGroupsPostsNothingQueryOfNoAreaPostsTheFrame) {
  // Without Groups both list modes return before any ReplyText is built, so nothing is posted.
  // Query needs no Groups and posts its header and closing with no lines between.
  Load("[DOWNLINK 2:240/5.0]\nPassword Secret\n[AREA A]\nGroup G\n");
  ReplyAreaList(ctx_, AreaListMode::All);
  ReplyAreaList(ctx_, AreaListMode::NotLinked);
  EXPECT_TRUE(replies_.empty());
  ReplyQuery(ctx_);
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(replies_[0], std::string("Command %query :\r\r"
                                     "You are currently connected to following Groups / Areas : "
                                     "\r\r\r\r") +
                             kTear);
}

TEST_F(ListingReplies, LongQueryContinuesInFurtherMessages) {
  std::string sections;
  for (int i = 0; i < 200; ++i)
    sections += "[AREA AREA" + std::to_string(i) + "]\nGroup G\nDownlinks 2:240/5.0\n";
  Load(sections);
  // Each area line is about 23 bytes, so 200 of them against a 2000-byte limit must spread over at
  // least three messages.
  MainSettings.defaultMsgLen = 2000;
  ReplyQuery(ctx_);
  ASSERT_GE(replies_.size(), 3u);
  std::size_t lines = 0;
  for (std::size_t i = 0; i < replies_.size(); ++i) {
    const std::string& text = replies_[i];
    const bool last = i + 1 == replies_.size();
    EXPECT_EQ(text.find(i == 0 ? "Command %query :\r\r"
                               : "Command %query : (continued from previous message)\r\r"
                                 "You are currently connected to following Groups / Areas : \r\r"),
              0u);
    const std::string trailer =
        std::string(last ? "\r\r" : "\r\r ... continued in next message \r\r") + kTear;
    EXPECT_EQ(text.substr(text.size() - trailer.size()), trailer) << i;
    // Split only once longer than DEFAULTMSGLEN: never shorter, at most one line more.
    if (!last) {
      EXPECT_GT(text.size() - trailer.size(), 2000u);
      // The 30 bytes of slack cover one area line of this test, the most AddLine can add past the
      // limit before splitting.
      EXPECT_LE(text.size() - trailer.size(), 2000u + 30u);
    }
    // Counting "[G]" over all messages checks that no area line is lost or repeated at a split.
    for (std::size_t at = text.find("[G]"); at != std::string::npos; at = text.find("[G]", at + 1))
      ++lines;
  }
  EXPECT_EQ(lines, 200u);
}

TEST_F(ListingReplies, HelpFileArrivesWithCrLineEnds) {
  Load("");
  const std::string helpPath = dir_.Sub("help.txt");
  // The file ends its lines with CR LF and a trailing Ctrl-Z. The expected reply has neither LF
  // nor Ctrl-Z, and its final extra CR comes from ReplyHelp's Finish.
  test::WriteFile(helpPath, "Send %LIST\r\nto see areas.\r\n\x1a");
  MainSettings.helpFile = helpPath;
  ReplyHelp(ctx_);
  // A path that cannot be read gives the apology under the same header.
  MainSettings.helpFile = dir_.Sub("missing.txt");
  ReplyHelp(ctx_);
  ASSERT_EQ(replies_.size(), 2u);
  EXPECT_EQ(replies_[0], std::string("Command %help : \rSend %LIST\rto see areas.\r\r") + kTear);
  EXPECT_EQ(replies_[1],
            std::string("Command %help : \rSorry, no help available. Inform SysOp ! \r\r") + kTear);
}

}  // namespace
}  // namespace zorvik
