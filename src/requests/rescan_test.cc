/*
 * Tests RescanAreas through a fixture that loads a profile with areas in different states, writes
 * a FILES.BBS and backdates the listed files, then compares the single reply posted and the flow
 * file written. SetUp builds the profile, main settings and directories; PutFile sets a file's age
 * in days; RescanReply runs one request line beside a non-command slot. The cases check parsing of
 * the day count, the replies for unknown and unlinked areas, and that files from several lines go
 * out in line order.
 */
#include "requests/rescan.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "requests/request_test_fixture.h"

namespace zorvik {
namespace {

class Rescan : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    const std::string d = dir_.path();
    // The areas whose Downlinks hold 2:240/5.0 (NEWS, NOPATH, NOBBS) are scanned in the cases
    // below; EMPTYDL and NODL, with an empty or absent Downlinks, are answered as not linked.
    Load("MailerBase " + d + "/out\n"
         "[DOWNLINK 2:240/5.0]\nPassword Secret\n"
         "[AREA NEWS]\nGroup G\nPath " + d + "/news\nDownlinks 2:240/4.0 2:240/5.0\n"
         "[AREA EMPTYDL]\nPath " + d + "/news\nDownlinks=\n"
         "[AREA NODL]\nPath " + d + "/news\n"
         "[AREA NOPATH]\nDownlinks 2:240/5.0\n"
         "[AREA NOBBS]\nPath " + d + "/nobbs\nDownlinks 2:240/5.0\n");
    MainSettings.holdDir = dir_.Sub("hold");
    MainSettings.mainAddress = FidoAddress{2, 240, 1000, 0};
    MainSettings.mainAddressText = "2:240/1000";
    test::MakeDirs(dir_.Sub("out"));
    test::MakeDirs(dir_.Sub("hold"));
    test::MakeDirs(dir_.Sub("nobbs"));
    // The indented line and the empty line are not entries; MISSING.ZIP is listed but never
    // written, so it is never counted. With ages 0, 1 and 60 days, the 30-day default finds
    // TODAY.ZIP and YESTER.ZIP only.
    test::WriteFile(dir_.Sub("news/FILES.BBS"),
                    "TODAY.ZIP Today's file\r\n"
                    "  continued description\r\n"
                    "\r\n"
                    "YESTER.ZIP From yesterday\r\n"
                    "OLD.ZIP Two months old\r\n"
                    "MISSING.ZIP Not in the directory\r\n");
    PutFile("TODAY.ZIP", 0);
    PutFile("YESTER.ZIP", 1);
    PutFile("OLD.ZIP", 60);
  }

  // The file holds its own name, and its write time is set daysAgo times 24 hours back from now.
  void PutFile(const std::string& name, int daysAgo) {
    const std::string path = dir_.Sub("news/" + name);
    test::WriteFile(path, name);
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo));
  }

  // The second slot, "NEWS", is no command and must come back untouched. Any count of replies
  // other than one is returned as text such as "<2 replies>", so a mismatch shows the count.
  std::string RescanReply(const std::string& line) {
    replies_.clear();
    std::vector<std::string> lines = {line, "NEWS"};
    RescanAreas(ctx_, lines);
    EXPECT_EQ(lines[0], "") << line;
    EXPECT_EQ(lines[1], "NEWS");
    return replies_.size() == 1 ? replies_[0] : "<" + std::to_string(replies_.size()) + " replies>";
  }
};

TEST_F(Rescan, LinesAreParsedAndAnsweredPerArea) {
  constexpr char kNothing[] = "                 ** nothing to send\r";
  const std::string head = "Command %rescan :\r\r";
  // "NEWS,1" finds one file: YESTER.ZIP, set 24 hours back before the scan runs, already counts as
  // older than one day. A day count of 0, a negative one or one too long for a number falls back
  // to 30. A blank after the tag is read as part of the tag, while blanks around the comma are
  // allowed. NOPATH and NOBBS get their scanning line alone, with neither a count nor the
  // nothing-to-send line.
  struct Case {
    const char* line;
    std::string body;
  } cases[] = {
      {"%RESCAN NEWS,3", "Now scanning  : 'NEWS' for files not older than 3 days\r"
                         "                 2 file(s) found and forwarded\r"},
      {"%RESCAN NEWS , 1", "Now scanning  : 'NEWS' for files not older than 1 days\r"
                           "                 1 file(s) found and forwarded\r"},
      {"%RESCAN NEWS,0", "Now scanning  : 'NEWS' for files not older than 30 days\r"
                         "                 2 file(s) found and forwarded\r"},
      {"%RESCAN NEWS,-4", "Now scanning  : 'NEWS' for files not older than 30 days\r"
                          "                 2 file(s) found and forwarded\r"},
      {"%RESCAN NEWS,99999999999999999999999",
       "Now scanning  : 'NEWS' for files not older than 30 days\r"
       "                 2 file(s) found and forwarded\r"},
      {"%RESCAN NEWS,5X", "Ignored line  : '%RESCAN NEWS,5X' - illegal extra parameter(s)\r"},
      {"%RESCAN NEWS,5 ", "Ignored line  : '%RESCAN NEWS,5 ' - illegal extra parameter(s)\r"},
      {"%RESCAN NEWS ", "Unknown area  : 'NEWS ' \r"},
      {"%RESCAN EMPTYDL", "Not linked to : 'EMPTYDL' -> rescan not possible\r"},
      {"%RESCAN NODL", "Not linked to : 'NODL' -> rescan not possible\r"},
      {"%RESCAN NOPATH", "Now scanning  : 'NOPATH' for files not older than 30 days\r"},
      {"%RESCAN NOBBS", "Now scanning  : 'NOBBS' for files not older than 30 days\r"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RescanReply(c.line), head + c.body + kTear) << c.line;

  // Too old for the cutoff: answered, nothing sent.
  PutFile("TODAY.ZIP", 10);
  PutFile("YESTER.ZIP", 10);
  EXPECT_EQ(RescanReply("%RESCAN NEWS,2"),
            head + "Now scanning  : 'NEWS' for files not older than 2 days\r" + kNothing + kTear);
}

TEST_F(Rescan, TwoAreasGiveOneReplyAndTheFilesGoOutInLineOrder) {
  test::WriteFile(dir_.Sub("nobbs/FILES.BBS"), "TODAY.ZIP elsewhere\r\n");
  test::WriteFile(dir_.Sub("nobbs/TODAY.ZIP"), "x");
  // A different section is made current first, so the later check shows the last scanned area is
  // current, not the section current before the call.
  ASSERT_TRUE(ProfileSelectSection("DOWNLINK 2:240/5.0"));
  std::vector<std::string> lines = {"%RESCAN NEWS,1", "%RESCAN NOBBS"};
  RescanAreas(ctx_, lines);
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(replies_[0], std::string("Command %rescan :\r\r"
                                     "Now scanning  : 'NEWS' for files not older than 1 days\r"
                                     "                 1 file(s) found and forwarded\r"
                                     "Now scanning  : 'NOBBS' for files not older than 30 days\r"
                                     "                 1 file(s) found and forwarded\r") +
                             kTear);
  // The forwarding reads other sections; the last area scanned is current
  // again afterwards.
  EXPECT_EQ(ProfileCurrentSectionName(), "AREA NOBBS");
  // Both files went out, in the order of the lines, each with its TIC.
  const std::string flow = test::ReadFile(dir_.Sub("out/00f00005.hlo"));
  const std::size_t news = flow.find(dir_.Sub("news/TODAY.ZIP"));
  const std::size_t other = flow.find(dir_.Sub("nobbs/TODAY.ZIP"));
  ASSERT_NE(news, std::string::npos) << flow;
  ASSERT_NE(other, std::string::npos) << flow;
  // Each file is found by its full path in the flow file, and the NEWS line's file must come
  // before the NOBBS line's.
  EXPECT_LT(news, other);
}

}  // namespace
}  // namespace zorvik
