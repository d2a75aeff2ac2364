/*
 * Tests for building and posting a message into an area, run against real folders under a
 * temporary directory. BuildPostedMessage and CompleteControl are checked as pure functions. The
 * fixture's tests post through PostAreaMessage, capture what it prints, then reopen the area
 * through the message-base library to read back header, text and control lines. SetUp resets the
 * run state and settings and fixes the clock, so serials and stamps are predictable in every test;
 * each test then sets only the settings it needs.
 */
#include "messages/post_message.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/run_state.h"
#include "core/settings.h"
#include "core/build_time.h"
#include "platform/clock.h"
#include "platform/hooks.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::ReadFile;
using test::WriteFile;

// Follows the std::tm convention (year minus 1900, zero-based month) and leaves every other field
// zero.
std::tm Tm(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

const FidoAddress kOwn{2, 5020, 1042, 0};
const FidoAddress kPoint{2, 5020, 1042, 7};

// Discards damage reports so that none reach the captured output.
void SilentReporter(std::string_view) {}

class PostMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    ResetSettings();
    SetMsgBaseReporter(&SilentReporter);
    // With "now" fixed, the written stamp can be compared with PackStamp of the same time.
    hooks_->now = [] { return std::time_t{1710506096}; };  // fixed "now"
  }
  // Restores the default reporter so that later tests do not keep the silent one.
  void TearDown() override { SetMsgBaseReporter(nullptr); }

  // Runs PostAreaMessage and returns what it printed.
  std::string Post(std::string_view areaPath, bool* result, std::string_view to = "Sysop") {
    // An empty capture means PostAreaMessage printed no error.
    testing::internal::CaptureStdout();
    *result =
        PostAreaMessage("Zorvik/2", to, "Status", areaPath, "Hello\r--- x\r", kPoint, kOwn, true);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  test::TempDir dir_;
  ScopedHooks hooks_;
};

TEST(BuildPostedMessageTest, FillsHeaderAndControlInformation) {
  std::string name40(40, 'n');
  PostedMessage m = BuildPostedMessage("Zorvik/2", name40, std::string(80, 's'), kOwn, kPoint,
                                       false, Tm(2001, 1, 1, 0, 0, 37), 0x0000ABC0);
  // The MSGID carries the first address passed (kOwn here) and the serial as eight upper-case hex
  // digits.
  EXPECT_EQ(m.control, "\x01MSGID: 2:5020/1042.0 0000ABC0\x01PID: Zorvik/2 1.07 beta.2k " +
                           std::string(kBuildDate));
  EXPECT_EQ(m.header.attributes, 0x20100u);
  EXPECT_EQ(m.header.uniqueId, 0x0000ABC0u);
  EXPECT_EQ(HeaderText(m.header.fromName), "Zorvik/2");
  // Names that fill their field keep no terminating zero.
  EXPECT_EQ(std::string(m.header.toName.data(), 36), name40.substr(0, 36));
  EXPECT_EQ(std::string(m.header.subject.data(), 72), std::string(72, 's'));
  EXPECT_EQ(m.header.origAddress, kOwn);
  EXPECT_EQ(m.header.destAddress, kPoint);
  EXPECT_EQ(m.header.writtenStamp, m.header.arrivedStamp);
  // PackStamp halves the seconds: 37 / 2 = 18.
  EXPECT_EQ(m.header.writtenStamp.time & 0x1F, 18);  // 37 seconds
  // 2001 is 21 years after 1980, in the top bits, then month 1 and day 1.
  EXPECT_EQ(m.header.writtenStamp.date, (21 << 9) | (1 << 5) | 1);
  // Two spaces separate the date from the time, as FormatFidoDate writes it.
  EXPECT_EQ(std::string(m.header.fidoDate.data()), "01 Jan 01  00:00:37");
  EXPECT_EQ(m.header.fidoDate[19], '\0');
  EXPECT_EQ(m.header.utcOffset, 0);
  EXPECT_EQ(m.header.replyToLink, 0u);

  PostedMessage killed = BuildPostedMessage("a", "b", "c", kPoint, kOwn, true,
                                            Tm(2024, 3, 15, 12, 34, 56), 0xFFFFFFF0);
  // The kill flag adds 0x80 to the attributes of the first message.
  EXPECT_EQ(killed.header.attributes, 0x20180u);
  EXPECT_EQ(killed.control.substr(0, 30), "\x01MSGID: 2:5020/1042.7 FFFFFFF0");
}

TEST_F(PostMessageTest, WritesStoredMessagesWithSerialsSeventeenApart) {
  // Each post advances RunSerial by 17, so 0xFFFFFFF0 + 17 wraps to 00000001 in the second MSGID.
  RunSerial = 0xFFFFFFF0;  // the second serial wraps
  std::string area = dir_.Sub("netmail");
  MainSettings.netmailDirs = {area};
  bool ok = false;
  EXPECT_EQ(Post(area, &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(Post(area, &ok, std::string(40, 'r')), "");
  EXPECT_TRUE(ok);
  // Two posts, 17 each.
  EXPECT_EQ(RunSerial, 0xFFFFFFF0u + 34u);

  MsgBaseStartup(MsgBaseSettings{});
  auto base = MsgBaseOpenArea(area, kOpenCreate, MsgBaseType::Msg);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->NumberOfMessages(), 2u);
  const char* serials[] = {"FFFFFFF0", "00000001"};
  for (std::uint32_t n = 2; n <= 3; ++n) {
    auto msg = base->OpenMessage(MessageOpenMode::ReadWrite, n);
    ASSERT_NE(msg, nullptr);
    MessageHeader h;
    std::string text, control;
    ASSERT_TRUE(msg->Read(&h, 0, 1000, &text, 1000, &control));
    // "Hello\r--- x\r" is 12 characters, plus the zero makes 13.
    EXPECT_EQ(text, std::string("Hello\r--- x\r\0", 13));  // stored with its zero
    EXPECT_EQ(control, std::string("\x01MSGID: 2:5020/1042.7 ") + serials[n - 2] +
                           "\x01PID: " + ProgramIdWithDate());
    EXPECT_EQ(msg->ControlLength(), control.size() + 7 + 1);  // "\x01FMPT 7" is stored too
    EXPECT_EQ(h.attributes, 0x180u);
    EXPECT_EQ(h.origAddress, kPoint);
    EXPECT_EQ(h.destAddress, kOwn);
    EXPECT_EQ(h.writtenStamp, PackStamp(LocalTime(1710506096)));
  }
  // A stored message keeps at most 35 characters of a name.
  EXPECT_EQ(ReadFile(area + "/3.msg").substr(36, 36), std::string(35, 'r') + '\0');
}

// Netmail carries zones and points in INTL/FMPT/TOPT lines, with the main
// address's zone as the default; echomail gets none of them.
TEST_F(PostMessageTest, OnlyNetmailFoldersGetAddressLines) {
  MainSettings.mainAddress = {1, 234, 56, 0};
  MainSettings.netmailDirs = {dir_.Sub("netmail")};
  const FidoAddress sameZonePoint{1, 234, 56, 7};
  const FidoAddress otherZone{2, 5020, 1042, 0};
  struct Case {
    std::string area;
    FidoAddress orig, dest;
    std::string lines;  // written between the header and the MSGID
  } cases[] = {
      {dir_.Sub("netmail/"), sameZonePoint, {1, 234, 1, 0}, "\x01" "FMPT 7\r"},
      {dir_.Sub("netmail"), otherZone, sameZonePoint,
       "\x01INTL 1:234/56 2:5020/1042\r\x01TOPT 7\r"},
      {dir_.Sub("netmail"), {1, 234, 56, 0}, {1, 234, 2, 0}, ""},
      {dir_.Sub("echo"), otherZone, sameZonePoint, ""},
      {dir_.Sub("netmail-not"), sameZonePoint, otherZone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area);
    ASSERT_TRUE(PostAreaMessage("a", "b", "c", c.area, "Text\r", c.orig, c.dest, false));
    std::vector<std::string> names = test::ListDir(c.area);
    const std::string file = ReadFile(c.area + "/" + names.back());
    // Seven is the length of "\x01MSGID:", so the slice holds the expected lines and the start of
    // the MSGID.
    EXPECT_EQ(file.substr(190, c.lines.size() + 7), c.lines + "\x01MSGID:");
    // The stored text ends with a zero byte.
    EXPECT_EQ(file.substr(file.size() - 6), std::string("Text\r\0", 6));
  }
}

// The control information a message leaves with: address lines for
// netmail, the REPLY of an answer after its MSGID, CHRS for 8-bit text.
TEST(CompleteControlTest, AddsTheKludgesAMessageNeeds) {
  // The MSGID part, up to and including "0000ABCD", is 27 characters, which the first case cuts
  // with substr(0, 27).
  const std::string base = "\x01MSGID: 2:240/1000 0000ABCD\x01PID: Zorvik/2";
  MessageHeader toPoint;
  toPoint.origAddress = {2, 240, 1000, 0};
  toPoint.destAddress = {2, 240, 6, 1};
  MessageHeader otherZone;
  otherZone.origAddress = {2, 240, 1000, 3};
  otherZone.destAddress = {1, 100, 5, 0};
  struct Case {
    const char* name;
    const MessageHeader& header;
    bool netmail;
    std::string reply, text, expected;
  } cases[] = {
      {"netmail to a point, a reply", toPoint, true, "2:240/6.1 12345678", "Hi\r",
       "\x01TOPT 1" + base.substr(0, 27) + "\x01REPLY: 2:240/6.1 12345678\x01PID: Zorvik/2"},
      {"netmail to another zone from a point", otherZone, true, "", "Hi\r",
       "\x01INTL 1:100/5 2:240/1000\x01" "FMPT 3" + base},
      {"echomail gets no address lines", otherZone, false, "", "Gr\xfc\xdf\r",
       base + "\x01" "CHRS: LATIN-1 2"},
      {"a MSGID with a line end is no REPLY", toPoint, false, "x\ry", "Hi\r", base},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompleteControl(base, c.header, c.netmail, 2, c.reply, c.text, "LATIN-1 2"),
              c.expected)
        << c.name;
  }
  // ControlValue gives what follows the keyword, and an empty string when the keyword is absent.
  EXPECT_EQ(ControlValue(base, "MSGID:"), "2:240/1000 0000ABCD");
  EXPECT_EQ(ControlValue(base, "REPLY:"), "");
}

TEST_F(PostMessageTest, DollarPathWritesSquishBase) {
  std::string base = dir_.Sub("announce");
  bool ok = false;
  // A leading "$" selects a Squish base at the path that follows.
  EXPECT_EQ(Post("$" + base, &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_TRUE(test::FileExists(base + ".sqd"));
  EXPECT_TRUE(test::FileExists(base + ".sqi"));
  // Only the .sqd and .sqi files are made, not a file at the bare path.
  EXPECT_FALSE(test::FileExists(base));

  auto area = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  auto msg = area->OpenMessage(MessageOpenMode::ReadWrite, 1);
  ASSERT_NE(msg, nullptr);
  MessageHeader h;
  std::string control;
  ASSERT_TRUE(msg->Read(&h, 0, 0, nullptr, 1000, &control));
  EXPECT_EQ(HeaderText(h.toName), "Sysop");
  EXPECT_EQ(h.attributes, 0x20180u);
  EXPECT_EQ(h.uniqueId, 1u);  // the base's own id
  EXPECT_EQ(msg->ControlLength(), control.size() + 1);
  // Squish stores the 12 characters of text without a trailing zero.
  EXPECT_EQ(msg->TextLength(), 12u);
}

TEST_F(PostMessageTest, ReportsAreasAndMessagesThatCannotBeMade) {
  RunSerial = 100;
  bool ok = true;
  std::string missing = dir_.Sub("no/such/dir");
  // Both the Squish form and the folder form report a missing area on stdout and return false.
  EXPECT_EQ(Post("$" + missing, &ok), "Area $" + missing + " not found !\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(Post(missing, &ok), "Area " + missing + " not found !\n");
  EXPECT_FALSE(ok);

  // A folder whose message numbers are used up.
  std::string full = dir_.Sub("full");
  // Number 4294967295 is the highest a message can have, so CreateMessage has no number left to
  // give.
  WriteFile(full + "/4294967295.msg", std::string(200, '\0'));
  EXPECT_EQ(Post(full, &ok), "Can't create Message ! \n");
  EXPECT_FALSE(ok);
  // A failed post does not advance the serial.
  EXPECT_EQ(RunSerial, 100u);
}

}  // namespace
}  // namespace zorvik
