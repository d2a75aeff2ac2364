#include "requests/request_scanner.h"

#include <string>
#include <vector>

#include "requests/request_test_fixture.h"

namespace zorvik {
namespace {

std::string Switches(const RequestSwitches& on) {
  std::string text;
  const std::pair<bool, const char*> named[] = {
      {on.help, "help"}, {on.query, "query"}, {on.list, "list"},     {on.unlinked, "unlinked"},
      {on.unlinkAll, "-all"}, {on.tic, "tic"}, {on.pwd, "pwd"}, {on.rescan, "rescan"},
      {on.areaLines, "lines"}};
  for (const auto& [set, name] : named) {
    if (set)
      text += std::string(text.empty() ? "" : " ") + name;
  }
  return text;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "|";
  return text;
}

TEST(ParseRequest, SwitchesAndLinesFromSubjectAndText) {
  struct Case {
    const char* subject;
    std::string text;
    const char* switches;
    const char* lines;
  } cases[] = {
      {"secret -q -L", "", "query list", ""},
      {"secret -h-u", "", "help unlinked", ""},
      {"pw", "%query\r", "query", ""},
      {"pw", "  %QUERYING\n", "query", ""},
      {"pw", "%LIST", "list", ""},
      {"pw", "%help\r%unlinked\r%-all\r", "help unlinked -all", ""},
      {"pw", "news\r\n+util\r\t-old\r", "lines", "NEWS|+UTIL|-OLD|"},
      {"pw", "%tic short\r%pwd new one\r%rescan files,5", "tic pwd rescan lines",
       "%TIC SHORT|%PWD NEW ONE|%RESCAN FILES,5|"},
      {"pw", "\x01MSGID: 2:240/5 1\rnews\r\x01Via x\rutil", "lines", "NEWS|UTIL|"},
      {"pw", std::string("news\0util", 9), "lines", "NEWS|"},
      {"pw", "   \r", "lines", ""},
      {"pw", "\xe4rger\r", "lines", "\xe4RGER|"},
  };
  for (const Case& c : cases) {
    ParsedRequest parsed = ParseRequest(c.subject, c.text);
    EXPECT_EQ(Switches(parsed.switches), c.switches) << c.subject << " / " << c.text;
    EXPECT_EQ(Lines(parsed.lines), c.lines) << c.subject << " / " << c.text;
  }
}

class Identify : public RequestTest {};

TEST_F(Identify, KnownDownlinkWithTheSubjectsFirstWord) {
  Load("[DOWNLINK 2:240/5.0]\nPassword Secret\n[DOWNLINK 2:240/6.1]\nGroups X\n"
       "[DOWNLINK 2:240/7.0]\nPassword=\n");
  struct Case {
    FidoAddress from;
    const char* subject;
    Identification result;
  } cases[] = {
      {{2, 240, 5, 0}, "SECRET", Identification::Known},
      {{2, 240, 5, 0}, "  secret -Q -L", Identification::Known},
      {{2, 240, 5, 0}, "secret-Q", Identification::WrongPassword},
      {{2, 240, 5, 0}, "   ", Identification::WrongPassword},
      {{2, 240, 5, 0}, "", Identification::WrongPassword},
      {{2, 240, 7, 0}, "", Identification::WrongPassword},  // an empty password never matches
      {{2, 240, 6, 1}, "x", Identification::NotADownlink},  // no Password
      {{2, 240, 5, 1}, "secret", Identification::NotADownlink},
      {{65535, 65535, 65535, 65535}, "secret", Identification::NotADownlink},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(IdentifyDownlink(c.from, c.subject, &text), c.result) << c.subject;
  }
  std::string text;
  ASSERT_EQ(IdentifyDownlink({2, 240, 5, 0}, "secret", &text), Identification::Known);
  EXPECT_EQ(text, "2:240/5.0");
  EXPECT_EQ(ProfileCurrentSectionName(), "DOWNLINK 2:240/5.0");

  Load("[AREA X]\n");
  EXPECT_EQ(IdentifyDownlink({2, 240, 5, 0}, "secret", &text), Identification::NotADownlink);
}

}  // namespace
}  // namespace zorvik
