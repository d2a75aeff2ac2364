/*
 * Tests the request robot's helpers. Each test loops a table of cases and streams the input into
 * any failure message. ParseRequest results are flattened to strings by Switches and Lines, so one
 * comparison checks them. BoundReplies is fed numbered replies with edit flags. IdentifyDownlink
 * runs against configurations that the RequestTest fixture loads into the Profile before each case
 * table.
 */
#include "requests/request_scanner.h"

#include <string>
#include <vector>

#include "requests/request_test_fixture.h"

namespace zorvik {
namespace {

// Names the set switches in a fixed order, separated by single blanks, so "" means none. pause,
// resume, avail and resend are not named, so no case here checks them.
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

// Ends every line with "|", so an empty vector gives "" while one empty line would give "|".
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "|";
  return text;
}

TEST(ParseRequest, SwitchesAndLinesFromSubjectAndText) {
  // "  %QUERYING" still sets query, so a command word is matched as a prefix. A tab before "-old"
  // is stripped. A 0x01 line is dropped even after blanks and a tab. Text after a NUL is never
  // read.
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
      {"pw", "news\r \t\x01PID: x\r", "lines", "NEWS|"},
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

// The robot reads at most 8000 bytes and 256 lines; a line cut by the byte
// limit is not read at all (it could name another area).
TEST(ParseRequest, ReadsNoMoreThanItsLimits) {
  std::string manyLines;
  // About 16 bytes per pair keeps 256 pairs under 8000 bytes, so the line limit is what cuts here.
  // Kludge lines are not counted, which is why the kept lines end at AREA255 rather than AREA127.
  for (int i = 0; i < 300; ++i)
    manyLines += "\x01KLUDGE\rAREA" + std::to_string(i) + "\r";
  ParsedRequest parsed = ParseRequest("pw", manyLines);
  EXPECT_TRUE(parsed.cut);
  ASSERT_EQ(parsed.lines.size(), kMaxRequestLines);
  EXPECT_EQ(parsed.lines.back(), "AREA255");

  // 7991 bytes precede "NEWS\r", which ends at byte 7996. Only "NEWS" of "NEWSLETTERS" would fit,
  // and reading it would add a second NEWS, so the whole line is dropped.
  parsed = ParseRequest("pw", std::string(7990, ' ') + "\rNEWS\rNEWSLETTERS\r");
  EXPECT_TRUE(parsed.cut);
  EXPECT_EQ(Lines(parsed.lines), "NEWS|");

  parsed = ParseRequest("pw", std::string(7999, ' ') + "\r");
  EXPECT_FALSE(parsed.cut);
  // 256 empty lines plus NEWS stay uncut, so empty lines do not count toward kMaxRequestLines.
  parsed = ParseRequest("pw", std::string(256, '\r') + "NEWS");
  EXPECT_FALSE(parsed.cut);
}

TEST(BoundReplies, EditsAlwaysGoOutOthersFillTheRestAndANoteCloses) {
  auto texts = [](int n) {
    std::vector<std::string> replies;
    for (int i = 0; i < n; ++i)
      replies.push_back("r" + std::to_string(i));
    return replies;
  };
  auto joined = [](const std::vector<std::string>& replies) {
    std::string all;
    for (const std::string& r : replies)
      all += (r.find("left out") != std::string::npos ? std::string("note") : r) + " ";
    return all;
  };
  // The limit includes the closing note. With a limit of 3 and r3 flagged, r3 and the note leave
  // one slot, which goes to r0. With r0, r2 and r3 flagged, all three stay although four replies
  // go out.
  struct Case {
    int count;
    std::vector<bool> edits;
    std::size_t max;
    const char* kept;
  } cases[] = {
      {3, {}, 3, "r0 r1 r2 "},
      {4, {}, 3, "r0 r1 note "},
      {5, {false, false, false, true, false}, 3, "r0 r3 note "},
      {5, {true, false, true, true, false}, 3, "r0 r2 r3 note "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joined(BoundReplies(texts(c.count), c.edits, c.max)), c.kept);
  }
  // Nine replies plus the note fill the limit of 10, so 3 are reported left out. The sentence
  // starts at offset 2 of the note.
  const std::vector<std::string> bounded = BoundReplies(texts(12), {}, 10);
  EXPECT_EQ(bounded.back().find("Your request drew 12 replies; this node sends at most 10, so 3 "),
            2u)
      << bounded.back();
}

class Identify : public RequestTest {};

TEST_F(Identify, KnownDownlinkWithTheSubjectsFirstWord) {
  // 2:240/6.1 has no Password and so counts as no downlink. 2:240/7.0 has an empty one, which
  // never matches.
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

  // Loading a profile with no DOWNLINK section turns the earlier Known request into NotADownlink.
  Load("[AREA X]\n");
  EXPECT_EQ(IdentifyDownlink({2, 240, 5, 0}, "secret", &text), Identification::NotADownlink);
}

}  // namespace
}  // namespace zorvik
