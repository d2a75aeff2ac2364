/*
 * Checks the message-base library against reference vectors that other FidoNet software wrote. It
 * covers header encoding, stamp packing and name hashing, reading both formats, byte-identical
 * writing, walks, batched appends, held updates, lock contention and damaged bases. The fixture
 * starts the library, empties the captured reports and sends every damage report into Reports(),
 * so each test can count the reports it caused; TearDown restores the default reporter. Vectors
 * are copied into a temporary directory before any area is opened on them, and files are compared
 * whole against the originals. Input rows become headers through HeaderOf, and Read opens a
 * message and reads all of it.
 */
#include "msgbase/msgbase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "msgbase/byte_order.h"
#include "msgbase/squish_format.h"
#include "msgbase/stored_message.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/instance_lock.h"
#include "fault_util.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::ReadFile;
using test::WriteFile;

std::vector<std::string>& Reports() {
  // The list is a function-local static, so it outlives each test; SetUp empties it before every
  // fixture test.
  static std::vector<std::string> reports;
  return reports;
}
void CaptureReport(std::string_view text) {
  Reports().emplace_back(text);
}

std::string VectorPath(const std::string& relative) {
  // Yields, for example, ReferenceDir()/vectors/squish-3/echo.sqd for "squish-3/echo.sqd".
  return test::ReferenceDir() + "/vectors/" + relative;
}

// Converts calendar values into the std::tm fields PackStamp and FormatFidoDate expect. Tm(2024,
// 3, 15, ...) gives tm_year 124 and tm_mon 2, and every field not set stays zero.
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

// One message as the reference vectors were written.
struct Input {
  // Vector attributes carry kMsgAttrUniqueId on top of the FidoNet word. 0x20100 is UniqueId with
  // Local, 0x20180 adds KillSent, and 0x20181 adds Private as well.
  std::uint32_t attributes;
  const char* from;
  const char* to;
  const char* subject;
  FidoAddress orig;
  FidoAddress dest;
  std::tm written;
  std::tm arrived;
  // Squish ignores this value and gives its own ids 1, 2, 3…, while type 1 reads it back as 0.
  std::uint32_t uniqueId;
  std::string control;  // with its terminating zero
  std::string text;
};

// utcOffset, replyToLink and replyLinks stay zero. fidoDate comes from the written time, so it and
// writtenStamp always agree.
MessageHeader HeaderOf(const Input& in) {
  MessageHeader h;
  h.attributes = in.attributes;
  SetHeaderText(&h.fromName, in.from);
  SetHeaderText(&h.toName, in.to);
  SetHeaderText(&h.subject, in.subject);
  h.origAddress = in.orig;
  h.destAddress = in.dest;
  h.writtenStamp = PackStamp(in.written);
  h.arrivedStamp = PackStamp(in.arrived);
  h.uniqueId = in.uniqueId;
  SetHeaderText(&h.fidoDate, FormatFidoDate(in.written));
  return h;
}

std::string Z(const char* s) {
  // The appended zero counts in the length. A 46-byte control line becomes 47 bytes, which is the
  // controlLength the Squish reads expect.
  return std::string(s) + std::string(1, '\0');
}

// Zone 2, net 5020, node 1042, point 0.
const FidoAddress kNode{2, 5020, 1042, 0};

std::vector<Input> SquishInputs() {
  // The vectors refer to these rows by index, so their order must stay as it is. The third row is
  // arrived after midnight on the next day. The fourth is the message that goes into the frame
  // freed by killing the second.
  return {
      {0x20100, "File Announcer", "All", "New files (1)", kNode, kNode, Tm(2024, 3, 17, 9, 15, 30),
       Tm(2024, 3, 17, 9, 15, 30), 0x11, Z("\x01MSGID: 2:5020/1042.0 00000011\x01PID: VECGEN 1.0"),
       "First message.\r\r--- VECGEN 1.0\r * Origin: Example BBS (2:5020/1042)\r"},
      {0x20180,
       "Robot",
       "John Doe",
       "Reply to your request",
       kNode,
       {2, 5020, 77, 0},
       Tm(2024, 3, 17, 9, 16, 0),
       Tm(2024, 3, 17, 9, 16, 2),
       0x22,
       Z("\x01MSGID: 2:5020/1042.0 00000022\x01PID: VECGEN 1.0"),
       "Second message, to be killed.\r\r--- VECGEN 1.0\r"},
      {0x20100, "Sysop", "Sysop Of The System", "Third", kNode, kNode, Tm(2024, 3, 17, 23, 59, 58),
       Tm(2024, 3, 18, 0, 0, 0), 0x33, Z("\x01MSGID: 2:5020/1042.0 00000033\x01PID: VECGEN 1.0"),
       "Third message.\r\r--- VECGEN 1.0\r"},
      {0x20100, "Robot", "Jane Roe", "Fourth", kNode, kNode, Tm(2024, 3, 18, 10, 0, 0),
       Tm(2024, 3, 18, 10, 0, 0), 0x44, Z("\x01MSGID: 2:5020/1042.0 00000044\x01PID: VECGEN 1.0"),
       "Fourth message, reuses frame 2.\r"},
  };
}

std::vector<Input> StoredInputs() {
  // The first row has points at both ends and a different zone at each end, so a netmail writer
  // adds INTL, FMPT and TOPT lines; its text carries its zero. The second row stays within kNode.
  return {
      {0x20181,
       "John Doe",
       "Jane Roe",
       "Netmail test",
       {2, 5020, 1042, 3},
       {1, 234, 56, 7},
       Tm(2024, 3, 15, 12, 34, 56),
       Tm(2024, 3, 15, 12, 35, 10),
       0x1A2B3C4D,
       Z("\x01MSGID: 2:5020/1042.3 1a2b3c4d\x01PID: VECGEN 1.0"),
       Z("Hello Jane,\rThis is a netmail test.\r\r--- VECGEN 1.0\r")},
      {0x20100, "File Announcer", "All", "New files", kNode, kNode, Tm(2024, 3, 16, 8, 0, 1),
       Tm(2024, 3, 16, 8, 0, 1), 0x5E6F7A8B,
       Z("\x01MSGID: 2:5020/1042 5e6f7a8b\x01PID: VECGEN 1.0"),
       " \rArea : TEST      Test files\r FOO.ZIP     1234 A file\r\r--- VECGEN 1.0\r * Origin: "
       "Example BBS (2:5020/1042)\r"},
  };
}

class MsgBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Startup comes first, so each test sees the default settings again. The report list is
    // emptied before the capturing reporter is installed.
    MsgBaseStartup(MsgBaseSettings{});
    Reports().clear();
    SetMsgBaseReporter(&CaptureReport);
  }
  // nullptr brings back LogAndPrint, so tests outside the fixture do not capture into Reports().
  void TearDown() override { SetMsgBaseReporter(nullptr); }

  // A copy of a vector directory, so that nothing can change the originals.
  std::string CopyVector(const std::string& name) {
    // Each file is copied byte for byte into a directory of the same name under the test's
    // temporary directory.
    std::string to = dir_.Sub(name);
    for (const std::string& file : test::ListDir(VectorPath(name))) {
      WriteFile(to + "/" + file, ReadFile(VectorPath(name) + "/" + file));
    }
    return to;
  }

  static void WriteMessage(AreaHandle* area, const Input& in) {
    auto msg = area->OpenMessage(MessageOpenMode::Create, 0);
    // Inside a helper, ASSERT_* returns only from the helper. The calling test goes on, with the
    // failure recorded.
    ASSERT_NE(msg, nullptr);
    ASSERT_TRUE(
        msg->Write(HeaderOf(in), in.text, static_cast<std::uint32_t>(in.text.size()), in.control));
  }

  struct ReadBack {
    MessageHeader header;
    std::string text;
    std::string control;
    std::uint32_t textLength = 0;
    std::uint32_t controlLength = 0;
  };
  static std::optional<ReadBack> Read(AreaHandle* area, std::uint32_t number) {
    // Returns nullopt when the open or the read fails. A missing text or control length shows up
    // as 0xFFFFFFFF, so an expected length cannot match it by chance. The 100000-byte limits
    // exceed every vector text.
    auto msg = area->OpenMessage(MessageOpenMode::ReadWrite, number);
    if (msg == nullptr)
      return std::nullopt;
    ReadBack r;
    r.textLength = msg->TextLength().value_or(0xFFFFFFFF);
    r.controlLength = msg->ControlLength().value_or(0xFFFFFFFF);
    if (!msg->Read(&r.header, 0, 100000, &r.text, 100000, &r.control))
      return std::nullopt;
    return r;
  }

  test::TempDir dir_;
};

TEST(MessageHeaderTest, NameHashMatchesExistingBases) {
  struct Case {
    const char* name;
    std::uint32_t hash;
  } cases[] = {
      {"All", 0x682C},          {"John Doe", 0x15F07055}, {"Sysop Of The System", 0x7FBFEEFD},
      {"Jane Roe", 0x08478055}, {"ALL", 0x682C},          {"", 0}};
  // "All" and "ALL" hash the same, so case does not count. The empty name gives 0, and every
  // expected hash has bit 31 clear.
  for (const Case& c : cases)
    EXPECT_EQ(SquishNameHash(c.name), c.hash) << c.name;
}

TEST(MessageHeaderTest, StampsAndDateText) {
  // 15 Mar 2024 12:34:56 packs to 0x586F / 0x645C.
  EXPECT_EQ(PackStamp(Tm(2024, 3, 15, 12, 34, 56)), (PackedStamp{0x586F, 0x645C}));
  // Odd seconds are lost: 37 seconds are stored as 18.
  EXPECT_EQ(PackStamp(Tm(2024, 3, 15, 12, 34, 37)).time & 0x1F, 18);
  // Two spaces separate the year from the time, which is what makes the text 19 characters long.
  std::string midnight = FormatFidoDate(Tm(2001, 1, 1, 0, 0, 0));
  EXPECT_EQ(midnight, "01 Jan 01  00:00:00");
  EXPECT_EQ(midnight.size(), 19u);
  EXPECT_EQ(FormatFidoDate(Tm(2024, 12, 31, 23, 59, 58)), "31 Dec 24  23:59:58");
}

TEST(MessageHeaderTest, HeaderFieldsSitAtTheirOffsets) {
  MessageHeader h = HeaderOf(SquishInputs()[0]);
  // Encoded offsets: fromName at 4, toName at 40, subject at 76, origAddress at 148 with its net
  // at 150, utcOffset at 172, replyLinks from 178 with [8] at 210, uniqueId at 214, fidoDate from
  // 218 to the end at 238.
  SetHeaderText(&h.toName, std::string(40, 'x'));  // cut to 36, no zero
  h.replyLinks[8] = 0x01020304;
  h.utcOffset = -60;
  auto bytes = EncodeMessageHeader(h);
  EXPECT_EQ(GetU32(&bytes[0]), 0x20100u);
  // The 36 'x' fill toName completely with no zero, and the subject begins right at 76 with "New
  // files".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[40]), 36), std::string(36, 'x'));
  EXPECT_EQ(bytes[76], 'N');
  EXPECT_EQ(GetU16(&bytes[150]), 5020);
  // -60 is stored in two's complement, so it reads back as 0xFFC4.
  EXPECT_EQ(GetU16(&bytes[172]), 0xFFC4);
  EXPECT_EQ(GetU32(&bytes[210]), 0x01020304u);
  EXPECT_EQ(GetU32(&bytes[214]), 0x11u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[218])), "17 Mar 24  09:15:30");
  // Decoding the encoded bytes must give back every field, the unterminated name included.
  EXPECT_EQ(DecodeMessageHeader(bytes.data()), h);
}

TEST(StoredMessageTest, ParsesDateTextsOfBothForms) {
  struct Case {
    const char* text;
    PackedStamp stamp;
  } cases[] = {
      {"15 Mar 24  12:34:56", PackStamp(Tm(2024, 3, 15, 12, 34, 56))},
      {"Mon  1 Jan 86 02:34", PackStamp(Tm(1986, 1, 1, 2, 34, 0))},
      {"15 mar 99 12:34:56", PackStamp(Tm(1999, 3, 15, 12, 34, 56))},
      {"garbage", {}},
      {"32 Mar 24  12:34:56", {}},
      {"", {}},
  };
  // Both date forms parse: "DD Mon YY  HH:MM:SS" and a weekday form with no seconds. A lower-case
  // month is accepted, two-digit years 86 and 99 land in the 1900s and 24 lands in 2020s. Day 32,
  // garbage and an empty text give a zero stamp.
  for (const Case& c : cases)
    EXPECT_EQ(ParseFidoDate(c.text), c.stamp) << c.text;
}

// ---- Reading what other programs wrote ----------------------------------------

TEST_F(MsgBaseTest, ReadsStoredMessageVectors) {
  for (const char* vector : {"msg-2", "msg-2-maxapi", "msg-2-read1"}) {
    SCOPED_TRACE(vector);
    // In msg-2-read1, message 1 has Received (0x04) set, so it reads 0x185 instead of 0x181. Type
    // 1 keeps only the low 16 bits of the written 0x20181.
    bool received = std::string(vector) == "msg-2-read1";
    auto area = MsgBaseOpenArea(CopyVector(vector), kOpenCreate, MsgBaseType::Msg);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->NumberOfMessages(), 2u);
    EXPECT_EQ(area->HighestNumber(), 2u);

    auto m1 = Read(area.get(), 1);
    ASSERT_TRUE(m1);
    EXPECT_EQ(m1->header.attributes, received ? 0x185u : 0x181u);
    EXPECT_EQ(HeaderText(m1->header.fromName), "John Doe");
    EXPECT_EQ(HeaderText(m1->header.toName), "Jane Roe");
    EXPECT_EQ(HeaderText(m1->header.subject), "Netmail test");
    EXPECT_EQ(m1->header.origAddress, (FidoAddress{2, 5020, 1042, 3}));
    EXPECT_EQ(m1->header.destAddress, (FidoAddress{1, 234, 56, 7}));
    EXPECT_EQ(m1->header.writtenStamp, (PackedStamp{0x586F, 0x645C}));
    EXPECT_EQ(m1->header.arrivedStamp, (PackedStamp{0x586F, 0x6465}));
    EXPECT_EQ(HeaderText(m1->header.fidoDate), "15 Mar 24  12:34:56");
    // A type 1 base keeps no unique id.
    EXPECT_EQ(m1->header.uniqueId, 0u);
    EXPECT_EQ(m1->control, "\x01MSGID: 2:5020/1042.3 1a2b3c4d\x01PID: VECGEN 1.0");
    // 87 is the stored length. It is the 46 bytes Read returns plus their zero, plus 40 bytes of
    // INTL 1:234/56 2:5020/1042 (26), FMPT 3 (7) and TOPT 7 (7), which Read leaves out.
    EXPECT_EQ(m1->controlLength, 87u);
    // 53 is the 52 text characters plus the zero that StoredInputs gives this text.
    EXPECT_EQ(m1->textLength, 53u);
    EXPECT_EQ(m1->text, StoredInputs()[0].text);

    auto m2 = Read(area.get(), 2);
    ASSERT_TRUE(m2);
    EXPECT_EQ(m2->header.attributes, 0x100u);
    EXPECT_EQ(m2->header.origAddress, kNode);
    EXPECT_EQ(m2->header.destAddress, kNode);
    EXPECT_EQ(m2->header.writtenStamp, (PackedStamp{0x5870, 0x4000}));
    EXPECT_EQ(m2->control, "\x01MSGID: 2:5020/1042 5e6f7a8b\x01PID: VECGEN 1.0");
    // The same count as message 1 without address lines: 44 bytes of control plus the zero.
    EXPECT_EQ(m2->controlLength, 45u);
    EXPECT_EQ(m2->textLength, 108u);
    EXPECT_EQ(m2->text, StoredInputs()[1].text);
  }
}

TEST_F(MsgBaseTest, ReadsSquishVectors) {
  struct Expect {
    const char* vector;
    // The ids are the base's own. Killing message 2 leaves ids 1 and 3, and a later message gets
    // 4, never 2 again.
    std::vector<std::uint32_t> ids;     // unique id of message 1..n
    std::vector<std::uint32_t> inputs;  // index into SquishInputs()
    std::uint32_t firstAttributes;
  } cases[] = {
      {"squish-3", {1, 2, 3}, {0, 1, 2}, 0x20100},
      {"squish-kill2", {1, 3}, {0, 2}, 0x20100},
      {"squish-kill2-read1", {1, 3}, {0, 2}, 0x20104},
      {"squish-reuse", {1, 3, 4}, {0, 2, 3}, 0x20100},
      {"squish-empty", {}, {}, 0},
  };
  const std::vector<Input> inputs = SquishInputs();
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.vector);
    auto area = MsgBaseOpenArea(CopyVector(c.vector) + "/echo", kOpenCreate, MsgBaseType::Squish);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->NumberOfMessages(), c.ids.size());
    EXPECT_EQ(area->HighestNumber(), c.ids.size());
    for (std::uint32_t k = 1; k <= c.ids.size(); ++k) {
      const Input& in = inputs[c.inputs[k - 1]];
      auto m = Read(area.get(), k);
      ASSERT_TRUE(m) << k;
      MessageHeader want = HeaderOf(in);
      want.uniqueId = c.ids[k - 1];
      if (k == 1)
        want.attributes = c.firstAttributes;
      EXPECT_EQ(m->header, want) << k;
      EXPECT_EQ(m->text, in.text);
      EXPECT_EQ(m->textLength, in.text.size());
      // The stored control length counts the trailing zero; the control that is read stops before
      // it.
      EXPECT_EQ(m->controlLength, 47u);
      EXPECT_EQ(m->control, in.control.substr(0, 46));
    }
    // A number one past the last message, and number 0, both open to nothing.
    EXPECT_EQ(Read(area.get(), static_cast<std::uint32_t>(c.ids.size() + 1)), std::nullopt);
    EXPECT_EQ(Read(area.get(), 0), std::nullopt);
  }
  // Valid vectors raise no damage reports.
  EXPECT_TRUE(Reports().empty());
}

TEST_F(MsgBaseTest, WalkListsWhatOpenMessageReads) {
  // Enough messages of unequal lengths for a walk to read the index and the
  // frames in several blocks; kills leave gaps (type 1) and free frames that
  // later messages take, out of order (Squish).
  for (MsgBaseType type : {MsgBaseType::Msg, MsgBaseType::Squish}) {
    SCOPED_TRACE(type == MsgBaseType::Msg ? "msg" : "squish");
    auto area = MsgBaseOpenArea(dir_.Sub(type == MsgBaseType::Msg ? "walk" : "walk-sq"),
                                kOpenCreate, type);
    ASSERT_NE(area, nullptr);
    Input in = SquishInputs()[0];
    auto write = [&](int i) {
      // The text lengths spread between 0 and 1999 bytes: i=54 gives 1998 and i=55 gives 35. The
      // recipient differs for each message, so each has its own name hash.
      in.text = std::string(static_cast<std::size_t>(i * 37 % 2000), 'x') + "\r";
      const std::string to = "To " + std::to_string(i);
      // HeaderOf copies the name before the lambda returns, so pointing at the local string is
      // enough.
      in.to = to.c_str();
      WriteMessage(area.get(), in);
    };
    for (int i = 0; i < 1200; ++i)
      write(i);
    // Kills run from 1100 down to 8 in steps of 7, which is 157 kills. Going from the top down
    // means Squish renumbering moves only messages above the kill, so each later, lower k still
    // names the intended message; type 1 is left with gaps.
    for (std::uint32_t k = 1100; k > 1; k -= 7)
      ASSERT_TRUE(area->KillMessage(k)) << k;
    for (int i = 1200; i < 1300; ++i)
      write(i);
    // A first of 0 must list the same messages as 1; 600 starts the walk inside the area.
    for (std::uint32_t first : {0u, 1u, 600u}) {
      SCOPED_TRACE(first);
      std::vector<std::uint32_t> want;
      // The expected list comes from opening every number, so type 1 gaps are left out just as the
      // walk leaves them out.
      for (std::uint32_t k = std::max(first, 1u); k <= area->HighestNumber(); ++k)
        if (area->OpenMessage(MessageOpenMode::ReadWrite, k) != nullptr)
          want.push_back(k);
      std::vector<std::uint32_t> listed;
      auto walk = area->WalkMessages(first);
      while (std::optional<ListedMessage> m = walk->Next()) {
        listed.push_back(m->number);
        ASSERT_TRUE(m->header.has_value()) << m->number;
        auto read = Read(area.get(), m->number);
        ASSERT_TRUE(read) << m->number;
        // A listed header must equal what a separate open reads for that number.
        EXPECT_EQ(*m->header, read->header) << m->number;
      }
      EXPECT_EQ(listed, want);
    }
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(MsgBaseTest, SquishWalkReadsTheBaseAsItWasAndANewOneAsItIs) {
  // A second handle on the same base acts as another program.
  std::string base = CopyVector("squish-3") + "/echo";
  auto area = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  auto other = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  ASSERT_NE(other, nullptr);
  auto walk = area->WalkMessages(1);
  std::optional<ListedMessage> first = walk->Next();
  ASSERT_TRUE(first && first->header);
  EXPECT_EQ(HeaderText(first->header->toName), "All");
  // Another program kills message 1 while the walk goes on: the walk lists
  // what it read ahead, message 2 as it was; opening that number gives the
  // message there now, and a new walk lists the base as it is.
  ASSERT_TRUE(other->KillMessage(1));
  std::optional<ListedMessage> second = walk->Next();
  ASSERT_TRUE(second && second->header);
  EXPECT_EQ(HeaderText(second->header->toName), "John Doe");
  // Opening number 2 through the area now gives the message that moved down into it.
  auto now = Read(area.get(), 2);
  ASSERT_TRUE(now);
  EXPECT_EQ(HeaderText(now->header.toName), "Sysop Of The System");
  // Replacing the walk starts a new one, which sees the two messages left.
  walk = area->WalkMessages(1);
  std::vector<std::string> names;
  while (std::optional<ListedMessage> m = walk->Next())
    names.push_back(HeaderText(m->header.value_or(MessageHeader{}).toName));
  EXPECT_EQ(names, (std::vector<std::string>{"John Doe", "Sysop Of The System"}));
}

// The first vector text is 68 bytes and ends in "(2:5020/1042)\r" at offset 54.
TEST_F(MsgBaseTest, TextIsReadInPieces) {
  auto area = MsgBaseOpenArea(CopyVector("squish-3") + "/echo", kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  auto msg = area->OpenMessage(MessageOpenMode::ReadWrite, 1);
  ASSERT_NE(msg, nullptr);
  std::string text, control;
  // Text from offset 6 for 7 bytes gives "message"; the first 6 bytes of control give "\x01MSGID".
  ASSERT_TRUE(msg->Read(nullptr, 6, 7, &text, 6, &control));
  EXPECT_EQ(text, "message");
  EXPECT_EQ(control, "\x01MSGID");
  // A request that runs past the end is cut there: from offset 60 only 8 bytes remain.
  ASSERT_TRUE(msg->Read(nullptr, 60, 100, &text, 0, nullptr));
  EXPECT_EQ(text, "0/1042)\r");
  // An offset past the end still succeeds, with an empty text.
  ASSERT_TRUE(msg->Read(nullptr, 500, 100, &text, 0, nullptr));
  EXPECT_EQ(text, "");
}

// ---- Writing what other programs read ------------------------------------------

TEST_F(MsgBaseTest, SquishWritesKillsAndReusesLikeOtherWriters) {
  // A new base is an empty index and a data file holding only its 256-byte header.
  std::string base = dir_.Sub("echo");
  auto area = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(ReadFile(base + ".sqi"), "");
  EXPECT_EQ(ReadFile(base + ".sqd").size(), 256u);

  auto inputs = SquishInputs();
  for (int i = 0; i < 3; ++i)
    WriteMessage(area.get(), inputs[i]);
  // Three writes must give the squish-3 files byte for byte.
  EXPECT_EQ(ReadFile(base + ".sqd"), ReadFile(VectorPath("squish-3/echo.sqd")));
  EXPECT_EQ(ReadFile(base + ".sqi"), ReadFile(VectorPath("squish-3/echo.sqi")));

  // A kill frees message 2's frame and leaves the files equal to squish-kill2.
  ASSERT_TRUE(area->KillMessage(2));
  EXPECT_EQ(area->NumberOfMessages(), 2u);
  EXPECT_EQ(ReadFile(base + ".sqd"), ReadFile(VectorPath("squish-kill2/echo.sqd")));
  EXPECT_EQ(ReadFile(base + ".sqi"), ReadFile(VectorPath("squish-kill2/echo.sqi")));

  // The fourth input goes into the freed frame, which gives squish-reuse.
  WriteMessage(area.get(), inputs[3]);
  EXPECT_EQ(ReadFile(base + ".sqd"), ReadFile(VectorPath("squish-reuse/echo.sqd")));
  EXPECT_EQ(ReadFile(base + ".sqi"), ReadFile(VectorPath("squish-reuse/echo.sqi")));
  area.reset();

  // Reopened, the base reads back in chain order: 1, 3, 4.
  area = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->NumberOfMessages(), 3u);
  EXPECT_EQ(area->HighestNumber(), 3u);
  const char* subjects[] = {"New files (1)", "Third", "Fourth"};
  for (std::uint32_t k = 1; k <= 3; ++k) {
    auto m = Read(area.get(), k);
    ASSERT_TRUE(m);
    EXPECT_EQ(HeaderText(m->header.subject), subjects[k - 1]);
  }
}

std::vector<NewMessage> NewMessages(std::initializer_list<int> which) {
  // totalTextLength is set to the text size, as WriteMessage does, so the batched and the single
  // writes can produce the same bytes.
  const std::vector<Input> inputs = SquishInputs();
  std::vector<NewMessage> out;
  for (int i : which) {
    NewMessage& m = out.emplace_back();
    m.header = HeaderOf(inputs[i]);
    m.text = inputs[i].text;
    m.totalTextLength = static_cast<std::uint32_t>(m.text.size());
    m.control = inputs[i].control;
  }
  return out;
}

// Messages appended at once leave the files byte for byte as appending them
// one by one does: into a new base, behind messages already there, and
// where one of them takes a freed frame.
TEST_F(MsgBaseTest, SquishAppendOfManyWritesWhatOneByOneWrites) {
  struct Case {
    const char* name;
    const char* start;  // a vector to start from, or nullptr: a new base
    std::vector<int> before;  // written one by one first
    std::initializer_list<int> together;
    const char* want;  // the vector the base must equal, or nullptr
  } cases[] = {
      {"new", nullptr, {}, {0, 1, 2}, "squish-3"},
      {"behind", nullptr, {0}, {1, 2}, "squish-3"},
      {"freed frame", "squish-kill2", {}, {3, 0}, nullptr},
  };
  const std::vector<Input> inputs = SquishInputs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string together = dir_.Sub(std::string("together-") + c.name + "/echo");
    std::string oneByOne = dir_.Sub(std::string("single-") + c.name + "/echo");
    // Both bases begin from the same files: either copies of the start vector or nothing.
    for (const std::string& base : {together, oneByOne}) {
      test::MakeDirs(DirName(base));
      if (c.start != nullptr) {
        for (const char* ext : {".sqd", ".sqi"})
          WriteFile(base + ext, ReadFile(VectorPath(std::string(c.start) + "/echo" + ext)));
      }
    }
    auto area = MsgBaseOpenArea(together, kOpenCreate, MsgBaseType::Squish);
    auto single = MsgBaseOpenArea(oneByOne, kOpenCreate, MsgBaseType::Squish);
    ASSERT_NE(area, nullptr);
    ASSERT_NE(single, nullptr);
    for (int i : c.before) {
      WriteMessage(area.get(), inputs[i]);
      WriteMessage(single.get(), inputs[i]);
    }
    // AppendMessages must report every message as written, since a Squish append writes all of
    // them or none.
    EXPECT_EQ(area->AppendMessages(NewMessages(c.together)), c.together.size());
    for (int i : c.together)
      WriteMessage(single.get(), inputs[i]);
    for (const char* ext : {".sqd", ".sqi"}) {
      // The batch must leave the same bytes as writing the messages one by one.
      EXPECT_EQ(ReadFile(together + ext), ReadFile(oneByOne + ext)) << ext;
      if (c.want != nullptr) {
        EXPECT_EQ(ReadFile(together + ext),
                  ReadFile(VectorPath(std::string(c.want) + "/echo" + ext)));
      }
    }
  }
  EXPECT_TRUE(Reports().empty());
}

// Appended at once, cut off before the base header took them in: none of
// them is there, and the next append writes over their frames.
TEST_F(MsgBaseTest, SquishAppendOfManyCutOffBeforeItsHeaderLeavesNone) {
  const std::string base = dir_.Sub("echo");
  auto area = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  WriteMessage(area.get(), SquishInputs()[0]);
  // The first 256 bytes of the data file are the base header.
  const std::string headerBefore = ReadFile(base + ".sqd").substr(0, 256);
  const std::string indexBefore = ReadFile(base + ".sqi");
  ASSERT_EQ(area->AppendMessages(NewMessages({1, 2})), 2u);
  area.reset();
  std::string data = ReadFile(base + ".sqd");
  // The base header and index are put back as they were before the append, while the appended
  // frames are kept. This is what an append cut off before its header write leaves behind.
  WriteFile(base + ".sqd", headerBefore + data.substr(256));
  WriteFile(base + ".sqi", indexBefore);

  area = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->NumberOfMessages(), 1u);
  // The next append must write over the orphaned frames and leave the base with three messages in
  // order.
  ASSERT_EQ(area->AppendMessages(NewMessages({3, 1})), 2u);
  ASSERT_EQ(area->NumberOfMessages(), 3u);
  const char* subjects[] = {"New files (1)", "Fourth", "Reply to your request"};
  for (std::uint32_t k = 1; k <= 3; ++k) {
    auto m = Read(area.get(), k);
    ASSERT_TRUE(m) << k;
    EXPECT_EQ(HeaderText(m->header.subject), subjects[k - 1]);
  }
  EXPECT_TRUE(Reports().empty());
}

// While the base is held, a message read under the hold is current: its
// header is rewritten without reading the base again, to the same bytes as
// a rewrite that reads it. A removal in front of it, or the end of the
// hold, ends that.
TEST_F(MsgBaseTest, SquishMessagesReadUnderAHoldAreCurrent) {
  std::string dir = CopyVector("squish-kill2");
  auto area = MsgBaseOpenArea(dir + "/echo", kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  {
    auto walk = area->WalkMessages(1);
    ASSERT_TRUE(walk->Next());
    // Without a hold, the walk cannot vouch for what it read, so OpenLast yields nothing.
    EXPECT_EQ(walk->OpenLast(), nullptr);  // not held: open it through the area
  }
  ASSERT_TRUE(area->BeginUpdates());
  // The walk starts after BeginUpdates, so what it reads is covered by the hold.
  auto walk = area->WalkMessages(1);
  std::optional<ListedMessage> listed = walk->Next();
  ASSERT_TRUE(listed && listed->header);
  auto first = walk->OpenLast();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->Current());
  std::string text;
  ASSERT_TRUE(first->Read(nullptr, 0, 1000, &text, 0, nullptr));
  EXPECT_EQ(text, SquishInputs()[0].text);
  MessageHeader h = *listed->header;
  h.attributes |= kMsgAttrReceived;
  ASSERT_TRUE(first->RewriteHeader(h));
  EXPECT_TRUE(first->Current());
  // The rewrite made without reading the base again must leave the same bytes as the
  // read-then-rewrite test further down.
  EXPECT_EQ(ReadFile(dir + "/echo.sqd"), ReadFile(VectorPath("squish-kill2-read1/echo.sqd")));
  EXPECT_EQ(ReadFile(dir + "/echo.sqi"), ReadFile(VectorPath("squish-kill2-read1/echo.sqi")));

  area->EndUpdates();
  // Ending the hold ends currency, and a new hold does not bring it back for a message read under
  // the old one.
  EXPECT_FALSE(first->Current());
  ASSERT_TRUE(area->BeginUpdates());
  EXPECT_FALSE(first->Current());  // read under the hold before
  auto one = area->OpenMessage(MessageOpenMode::ReadWrite, 1);
  auto two = area->OpenMessage(MessageOpenMode::ReadWrite, 2);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_TRUE(one->Current());
  EXPECT_TRUE(two->Current());
  ASSERT_TRUE(area->KillMessage(2));
  // Killing number 2 renumbers only what lies behind it, so message 1 stays current.
  EXPECT_TRUE(one->Current());  // a removal behind it moves nothing
  EXPECT_FALSE(two->Current());
  ASSERT_TRUE(area->KillMessage(1));
  EXPECT_FALSE(one->Current());
  area->EndUpdates();
  EXPECT_TRUE(Reports().empty());
}

// A writer killed after the frame and its link were written but before the
// base header took the message in: the message was never there, and the
// next write reclaims its frame instead of calling the base damaged.
TEST_F(MsgBaseTest, SquishMessageCutOffBeforeItsHeaderIsReclaimed) {
  const std::string base = dir_.Sub("echo");
  auto area = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  auto inputs = SquishInputs();
  WriteMessage(area.get(), inputs[0]);
  // Snapshots of the base header and index as they were with one message.
  const std::string headerBefore = ReadFile(base + ".sqd").substr(0, 256);
  const std::string indexBefore = ReadFile(base + ".sqi");
  WriteMessage(area.get(), inputs[1]);
  area.reset();
  std::string data = ReadFile(base + ".sqd");
  // Putting the old header and index back leaves the second message's frame in the file but not in
  // the base.
  data.replace(0, 256, headerBefore);
  WriteFile(base + ".sqd", data);
  WriteFile(base + ".sqi", indexBefore);

  area = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->NumberOfMessages(), 1u);
  WriteMessage(area.get(), inputs[2]);
  area.reset();
  area = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->NumberOfMessages(), 2u);
  auto second = Read(area.get(), 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(HeaderText(second->header.subject), inputs[2].subject);
  // An unchanged data size shows that the new message reused the orphaned frame instead of growing
  // the file.
  EXPECT_EQ(ReadFile(base + ".sqd").size(), data.size());  // the frame was taken again
}

// What a writer killed half-way left in a *.msg folder: its temporary file,
// and an empty N.msg of older versions. Neither is a message; both go.
TEST_F(MsgBaseTest, StoredMessageLeftoversOfAKilledWriterAreRemoved) {
  const std::string dir = dir_.Sub("left");
  test::MakeDirs(dir);
  WriteFile(dir + "/.zv4711_1.tmp", "half a message");
  WriteFile(dir + "/7.msg", "");
  // Aged by an hour, the empty 7.msg counts as a leftover; the fresh, empty 8.msg is kept.
  std::filesystem::last_write_time(
      dir + "/7.msg", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  WriteFile(dir + "/8.msg", "");  // being written by another program now
  auto area = MsgBaseOpenArea(dir, kOpenCreate, MsgBaseType::Msg);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(test::ListDir(dir), std::vector<std::string>{"8.msg"});
  // The kept 8.msg still counts toward the highest number.
  EXPECT_EQ(area->HighestNumber(), 8u);
}

TEST_F(MsgBaseTest, SquishHeaderRewriteSetsReceivedInIndexHash) {
  std::string dir = CopyVector("squish-kill2");
  auto area = MsgBaseOpenArea(dir + "/echo", kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  // After the rewrite, both files must equal the vector in which message 1 is Received, the index
  // hash included.
  auto msg = area->OpenMessage(MessageOpenMode::ReadWrite, 1);
  ASSERT_NE(msg, nullptr);
  MessageHeader h;
  ASSERT_TRUE(msg->Read(&h, 0, 0, nullptr, 0, nullptr));
  h.attributes |= kMsgAttrReceived;
  ASSERT_TRUE(msg->RewriteHeader(h));
  EXPECT_EQ(ReadFile(dir + "/echo.sqd"), ReadFile(VectorPath("squish-kill2-read1/echo.sqd")));
  EXPECT_EQ(ReadFile(dir + "/echo.sqi"), ReadFile(VectorPath("squish-kill2-read1/echo.sqi")));
}

TEST_F(MsgBaseTest, SquishRewriteFollowsTheMessageAfterAKill) {
  std::string base = CopyVector("squish-3") + "/echo";
  auto area = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  // Both handles are opened before the kill, at numbers 3 and 2.
  auto third = area->OpenMessage(MessageOpenMode::ReadWrite, 3);
  auto second = area->OpenMessage(MessageOpenMode::ReadWrite, 2);
  ASSERT_NE(third, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(area->KillMessage(1));  // the third is now number 2

  MessageHeader h;
  ASSERT_TRUE(third->Read(&h, 0, 0, nullptr, 0, nullptr));
  h.attributes |= kMsgAttrReceived;
  ASSERT_TRUE(third->RewriteHeader(h));
  std::string index = ReadFile(base + ".sqi");
  // The index is made of 12-byte records: frame offset, unique id, hash. Record 2 at offset 12 now
  // holds id 3, the message opened as number 3.
  EXPECT_EQ(GetU32(reinterpret_cast<const std::uint8_t*>(index.data()) + 12 + 4), 3u);
  // 0xFFBFEEFD is its recipient hash 0x7FBFEEFD with bit 31 set by the Received rewrite.
  EXPECT_EQ(GetU32(reinterpret_cast<const std::uint8_t*>(index.data()) + 12 + 8), 0xFFBFEEFDu);

  // A killed message is gone; its frame is not written again.
  ASSERT_TRUE(area->KillMessage(1));
  std::string data = ReadFile(base + ".sqd");
  EXPECT_FALSE(second->RewriteHeader(h));
  EXPECT_EQ(ReadFile(base + ".sqd"), data);
  // Exactly one report, from the refused rewrite.
  EXPECT_EQ(Reports().size(), 1u);
}

// A message read before the base moved on is marked through the index. Cut
// off between the rewrite's two writes, the message may still lack its
// Received bit (the robot marks it again) but the index must not: nothing
// would mend an index record left without the mark. A file-size limit
// fails the write that lies beyond it: here the index record, which sits
// further into its file than the message's reused frame into the data.
TEST_F(MsgBaseTest, SquishRewriteOfAMovedMessageNeverLeavesTheIndexBehind) {
  std::string base = dir_.Sub("echo");
  auto area = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  auto inputs = SquishInputs();
  Input big = inputs[0];
  big.text = std::string(2000, 'x') + "\r";
  // The 2000-byte first message leaves a large frame near the start of the data file. The 400
  // later messages push the index well past 4096 bytes.
  WriteMessage(area.get(), big);
  for (int i = 0; i < 400; ++i)
    WriteMessage(area.get(), inputs[2]);
  ASSERT_TRUE(area->KillMessage(1));
  WriteMessage(area.get(), inputs[3]);  // into the first frame, freed
  // After the kill and the reuse there are 401 messages, so the last index record sits at 400 × 12
  // = 4800, beyond the limit.
  const std::uint32_t last = area->NumberOfMessages();
  constexpr std::uint64_t kLimit = 4096;
  auto recordOf = [&](std::uint32_t number) {
    std::string index = ReadFile(base + ".sqi");
    const auto* p = reinterpret_cast<const std::uint8_t*>(index.data()) + (number - 1) * 12;
    return std::pair<std::uint32_t, std::uint32_t>{GetU32(p), GetU32(p + 8)};
  };
  // These two checks make sure the frame write falls inside the limit and the index write falls
  // outside it.
  ASSERT_LT(recordOf(last).first, kLimit);
  ASSERT_GT((last - 1) * 12u, kLimit);

  auto msg = area->OpenMessage(MessageOpenMode::ReadWrite, last);
  ASSERT_NE(msg, nullptr);
  MessageHeader h;
  ASSERT_TRUE(msg->Read(&h, 0, 0, nullptr, 0, nullptr));
  // The write after the read means msg no longer matches the base as it was read.
  WriteMessage(area.get(), inputs[2]);  // the base moves on
  h.attributes |= kMsgAttrReceived;
  {
    // The limit holds only in this scope, so later reads and writes are unaffected.
    test::ScopedFileSizeLimit limit(kLimit);
    EXPECT_FALSE(msg->RewriteHeader(h));
  }
  auto again = Read(area.get(), last);
  ASSERT_TRUE(again);
  // After the failed rewrite, Received in the header and bit 31 of the index hash must agree.
  EXPECT_EQ((again->header.attributes & kMsgAttrReceived) != 0,
            (recordOf(last).second & 0x80000000u) != 0);
}

// Another program updating the base holds the record lock on byte 0 of the
// data file; our updates wait for it and then see what it wrote.
TEST_F(MsgBaseTest, SquishUpdatesWaitForTheBaseLock) {
  std::string base = dir_.Sub("echo");
  auto area = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  auto inputs = SquishInputs();
  WriteMessage(area.get(), inputs[0]);
  std::string before = ReadFile(base + ".sqd");

  FileRangeLock other;
  // A range lock on byte 0 of the data file stands in for the lock another program takes on the
  // base.
  ASSERT_EQ(other.TryLock(base + ".sqd", 0, 1), LockResult::Locked);
  auto msg = area->OpenMessage(MessageOpenMode::Create, 0);
  ASSERT_NE(msg, nullptr);
  std::atomic<bool> done{false};
  bool written = false;
  std::thread writer([&] {
    written = msg->Write(HeaderOf(inputs[1]), inputs[1].text,
                         static_cast<std::uint32_t>(inputs[1].text.size()), inputs[1].control);
    done = true;
  });
  // After 300 ms, the writer must still be waiting and the file unchanged.
  SleepMilliseconds(300);
  EXPECT_FALSE(done);
  EXPECT_EQ(ReadFile(base + ".sqd"), before);
  other.Release();
  writer.join();
  EXPECT_TRUE(written);

  // The result is the same as without contention.
  WriteMessage(area.get(), inputs[2]);
  // Once the lock is released, the waiting write leaves the same bytes as writes made with no
  // contention.
  EXPECT_EQ(ReadFile(base + ".sqd"), ReadFile(VectorPath("squish-3/echo.sqd")));
  EXPECT_EQ(ReadFile(base + ".sqi"), ReadFile(VectorPath("squish-3/echo.sqi")));
  EXPECT_TRUE(Reports().empty());
}

// A lock that is never given up stops the update after a bounded wait, with
// nothing written; the other updates are refused the same way.
TEST_F(MsgBaseTest, SquishUpdateGivesUpOnALockNeverReleased) {
  std::string base = CopyVector("squish-3") + "/echo";
  auto area = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  auto reader = area->OpenMessage(MessageOpenMode::ReadWrite, 1);
  ASSERT_NE(reader, nullptr);
  auto msg = area->OpenMessage(MessageOpenMode::Create, 0);
  ASSERT_NE(msg, nullptr);

  FileRangeLock other;
  ASSERT_EQ(other.TryLock(base + ".sqd", 0, 1), LockResult::Locked);
  const Input in = SquishInputs()[3];
  EXPECT_EQ(SquishLockWait(), 60000);  // a tosser may hold it for a whole toss
  // The wait is shortened so the test ends quickly; the default checked just above is 60 seconds.
  SetSquishLockWait(400);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(msg->Write(HeaderOf(in), in.text, static_cast<std::uint32_t>(in.text.size()),
                          in.control));
  // The wait is restored before the assertions, so a failing ASSERT cannot leave it short for
  // later tests.
  SetSquishLockWait(kDefaultSquishLockWaitMilliseconds);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound shows the write really waited; the upper bound shows it gave up instead of
  // waiting for the lock.
  EXPECT_GE(waited, std::chrono::milliseconds(350));
  EXPECT_LT(waited, std::chrono::seconds(5));
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_NE(Reports()[0].find("locked by another program, message not written"),
            std::string::npos)
      << Reports()[0];
  EXPECT_EQ(ReadFile(base + ".sqd"), ReadFile(VectorPath("squish-3/echo.sqd")));
  EXPECT_EQ(ReadFile(base + ".sqi"), ReadFile(VectorPath("squish-3/echo.sqi")));
  // Reading does not need the lock.
  EXPECT_EQ(area->NumberOfMessages(), 3u);
}

// Two handles on one base (or a tosser between our operations): each update
// starts from what is on disk now, not from what this handle read before.
TEST_F(MsgBaseTest, SquishHandlesSeeEachOthersWrites) {
  std::string base = dir_.Sub("echo");
  auto first = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  auto second = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  auto inputs = SquishInputs();
  EXPECT_EQ(first->NumberOfMessages(), 0u);
  WriteMessage(second.get(), inputs[0]);
  // The count read through first includes the message written through second.
  EXPECT_EQ(first->NumberOfMessages(), 1u);
  WriteMessage(first.get(), inputs[1]);
  WriteMessage(second.get(), inputs[2]);
  // Writes that alternate between the handles must still leave the bytes of three writes through
  // one handle.
  EXPECT_EQ(ReadFile(base + ".sqd"), ReadFile(VectorPath("squish-3/echo.sqd")));
  EXPECT_EQ(ReadFile(base + ".sqi"), ReadFile(VectorPath("squish-3/echo.sqi")));
}

TEST_F(MsgBaseTest, StoredMessagesMatchOtherWriters) {
  std::string dir = dir_.Sub("netmail");
  auto area = MsgBaseOpenArea(dir, kOpenCreate, MsgBaseType::Msg);
  ASSERT_NE(area, nullptr);
  for (const Input& in : StoredInputs())
    WriteMessage(area.get(), in);
  // Number 1 is never given to a new message, so the vector's 1 and 2 are our 2 and 3.
  EXPECT_EQ(test::ListDir(dir), (std::vector<std::string>{"2.msg", "3.msg"}));
  EXPECT_EQ(area->NumberOfMessages(), 2u);
  EXPECT_EQ(area->HighestNumber(), 3u);
  // Each file must match the other writer's file byte for byte, apart from its number.
  EXPECT_EQ(ReadFile(dir + "/2.msg"), ReadFile(VectorPath("msg-2/1.msg")));
  EXPECT_EQ(ReadFile(dir + "/3.msg"), ReadFile(VectorPath("msg-2/2.msg")));

  auto msg = area->OpenMessage(MessageOpenMode::ReadWrite, 2);
  ASSERT_NE(msg, nullptr);
  MessageHeader h;
  ASSERT_TRUE(msg->Read(&h, 0, 0, nullptr, 0, nullptr));
  h.attributes |= kMsgAttrReceived;
  ASSERT_TRUE(msg->RewriteHeader(h));
  // Setting Received must change only what the read1 vector changes.
  EXPECT_EQ(ReadFile(dir + "/2.msg"), ReadFile(VectorPath("msg-2-read1/1.msg")));
}

// In echomail the zones and points stay in the header: a tosser would pass
// INTL, FMPT and TOPT lines on into the echo.
TEST_F(MsgBaseTest, EchomailStoredMessagesCarryNoAddressLines) {
  auto netmail = MsgBaseOpenArea(dir_.Sub("net"), kOpenCreate, MsgBaseType::Msg);
  // Both areas get the same message. Only the netmail one may gain address lines.
  auto echomail =
      MsgBaseOpenArea(dir_.Sub("echo"), kOpenCreate, MsgBaseType::Msg, MsgAreaKind::Echomail);
  ASSERT_NE(netmail, nullptr);
  ASSERT_NE(echomail, nullptr);
  WriteMessage(netmail.get(), StoredInputs()[0]);
  WriteMessage(echomail.get(), StoredInputs()[0]);
  std::string want = ReadFile(dir_.Sub("net/2.msg"));
  // The literal is split after \x01 because "\x01F" would otherwise be read as one hex escape.
  const std::string addressLines =
      "\x01INTL 1:234/56 2:5020/1042\r\x01"
      "FMPT 3\r\x01TOPT 7\r\x01MSGID";
  // The control lines begin at offset 190 in the netmail file.
  ASSERT_EQ(want.substr(190, addressLines.size()), addressLines);
  // 49 - 6 = 43 bytes are erased. The three address lines go, and the trailing "\x01MSGID" stays
  // as the anchor.
  want.erase(190, addressLines.size() - 6);
  EXPECT_EQ(ReadFile(dir_.Sub("echo/2.msg")), want);
}

TEST_F(MsgBaseTest, StoredMessageHeaderRewriteKeepsTheOtherBytes) {
  // The classic writer's file keeps its point hack through a rewrite.
  std::string dir = CopyVector("msg-2-maxapi");
  auto area = MsgBaseOpenArea(dir, kOpenCreate, MsgBaseType::Msg);
  auto msg = area->OpenMessage(MessageOpenMode::ReadWrite, 1);
  ASSERT_NE(msg, nullptr);
  MessageHeader h;
  ASSERT_TRUE(msg->Read(&h, 0, 0, nullptr, 0, nullptr));
  h.attributes |= kMsgAttrReceived;
  ASSERT_TRUE(msg->RewriteHeader(h));
  std::string want = ReadFile(VectorPath("msg-2-maxapi/1.msg"));
  // Byte 186 is the low byte of the attribute word: 0x81 with Received 0x04 becomes 0x85. Every
  // other byte must stay as the classic writer left it.
  want[186] = static_cast<char>(0x85);
  EXPECT_EQ(ReadFile(dir + "/1.msg"), want);
}

TEST_F(MsgBaseTest, StoredMessageNumbersAreFileNumbers) {
  std::string dir = dir_.Sub("netmail");
  // Upper- and mixed-case names count as messages. readme.txt and x7.msg do not, so there are 2
  // messages and the highest is 7.
  WriteFile(dir + "/1.MSG", ReadFile(VectorPath("msg-2/1.msg")));
  WriteFile(dir + "/7.Msg", ReadFile(VectorPath("msg-2/2.msg")));
  WriteFile(dir + "/readme.txt", "x");
  WriteFile(dir + "/x7.msg", "x");
  auto area = MsgBaseOpenArea(dir, kOpenCreate, MsgBaseType::Msg);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->NumberOfMessages(), 2u);
  EXPECT_EQ(area->HighestNumber(), 7u);
  EXPECT_TRUE(Read(area.get(), 1));
  EXPECT_FALSE(Read(area.get(), 2));
  ASSERT_TRUE(Read(area.get(), 7));

  // A kill renumbers nothing; the freed highest number is given again.
  ASSERT_TRUE(area->KillMessage(7));
  EXPECT_FALSE(area->KillMessage(7));
  // With 7 gone, the highest falls back to 1, so the next message gets number 2, written in lower
  // case.
  EXPECT_EQ(area->HighestNumber(), 1u);
  EXPECT_TRUE(Read(area.get(), 1));
  WriteMessage(area.get(), StoredInputs()[1]);
  EXPECT_EQ(test::ListDir(dir),
            (std::vector<std::string>{"1.MSG", "2.msg", "readme.txt", "x7.msg"}));

  // A created message takes its number only when it is written whole: never
  // written, it leaves nothing behind.
  {
    // Opening a message to create it does not yet claim a number or a file.
    auto msg = area->OpenMessage(MessageOpenMode::Create, 0);
    ASSERT_NE(msg, nullptr);
    EXPECT_FALSE(test::FileExists(dir + "/3.msg"));
  }
  EXPECT_FALSE(test::FileExists(dir + "/3.msg"));
  // The unwritten message left the highest number unchanged.
  EXPECT_EQ(area->HighestNumber(), 2u);
}

TEST_F(MsgBaseTest, AreaOpenTwiceSeesTheOthersWrites) {
  for (MsgBaseType type : {MsgBaseType::Msg, MsgBaseType::Squish}) {
    std::string path = dir_.Sub(type == MsgBaseType::Msg ? "twice" : "twice-sq");
    auto scanner = MsgBaseOpenArea(path, kOpenCreate, type);
    ASSERT_NE(scanner, nullptr);
    WriteMessage(scanner.get(), StoredInputs()[1]);
    // For type 1 this is 2, because number 1 is never given.
    std::uint32_t first = scanner->HighestNumber();
    auto reading = scanner->OpenMessage(MessageOpenMode::ReadWrite, first);
    ASSERT_NE(reading, nullptr);
    {
      auto writer = MsgBaseOpenArea(path, kOpenCreate, type);
      ASSERT_NE(writer, nullptr);
      // A second handle writes while the scanner holds a message open, as when replies go into the
      // folder being scanned.
      WriteMessage(writer.get(), StoredInputs()[0]);
      EXPECT_EQ(writer->NumberOfMessages(), 2u);
    }
    MessageHeader h;
    ASSERT_TRUE(reading->Read(&h, 0, 0, nullptr, 0, nullptr));
    h.attributes |= kMsgAttrReceived;
    // The rewrite must still hit the message the scanner read, not the message the writer added.
    EXPECT_TRUE(reading->RewriteHeader(h));
    reading.reset();
    auto again = MsgBaseOpenArea(path, kOpenCreate, type);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->NumberOfMessages(), 2u);
    auto m = Read(again.get(), first);
    ASSERT_TRUE(m);
    EXPECT_EQ(HeaderText(m->header.toName), "All");
    EXPECT_TRUE(m->header.attributes & kMsgAttrReceived);
  }
}

TEST_F(MsgBaseTest, AreasThatCannotBeCreatedFail) {
  // Missing parent directories, a mode other than kOpenCreate on a missing area, and an empty path
  // all fail.
  EXPECT_EQ(MsgBaseOpenArea(dir_.Sub("no/such/dir"), kOpenCreate, MsgBaseType::Msg), nullptr);
  EXPECT_EQ(MsgBaseOpenArea(dir_.Sub("no/such/base"), kOpenCreate, MsgBaseType::Squish), nullptr);
  EXPECT_EQ(MsgBaseOpenArea(dir_.Sub("missing"), 0, MsgBaseType::Msg), nullptr);
  EXPECT_EQ(MsgBaseOpenArea("", kOpenCreate, MsgBaseType::Squish), nullptr);
  // A lone index belongs to someone; it is neither used nor replaced.
  WriteFile(dir_.Sub("lone.sqi"), std::string(12, 'x'));
  // An index with no data file is refused and left unchanged.
  EXPECT_EQ(MsgBaseOpenArea(dir_.Sub("lone"), kOpenCreate, MsgBaseType::Squish), nullptr);
  EXPECT_EQ(ReadFile(dir_.Sub("lone.sqi")), std::string(12, 'x'));
}

TEST_F(MsgBaseTest, SquishFilesAreFoundInAnyCase) {
  std::string dir = dir_.Sub("upper");
  WriteFile(dir + "/ECHO.SQD", ReadFile(VectorPath("squish-3/echo.sqd")));
  WriteFile(dir + "/ECHO.SQI", ReadFile(VectorPath("squish-3/echo.sqi")));
  auto area = MsgBaseOpenArea(dir + "/echo", kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->NumberOfMessages(), 3u);
  WriteMessage(area.get(), SquishInputs()[3]);
  // Writing goes into the existing upper-case files and creates no lower-case copies.
  EXPECT_EQ(test::ListDir(dir), (std::vector<std::string>{"ECHO.SQD", "ECHO.SQI"}));
}

// ---- Damaged bases ---------------------------------------------------------------

void PatchU32(const std::string& path, std::size_t offset, std::uint32_t value) {
  // Reads the whole file, overwrites four little-endian bytes at offset, and writes the file back.
  std::string bytes = ReadFile(path);
  PutU32(reinterpret_cast<std::uint8_t*>(bytes.data()) + offset, value);
  WriteFile(path, bytes);
}

TEST_F(MsgBaseTest, DamagedSquishMessagesArePassedOverAndNeverOverwritten) {
  // squish-3 frames: 256, 637, 996 (end 1340); index records at 0, 12, 24.
  struct Case {
    const char* name;
    std::function<void(const std::string& base)> damage;
    std::vector<bool> readable;  // messages 1..3
    std::vector<bool> killable;
  } cases[] = {
      {"frame with a wrong id",
       [](const std::string& b) { PatchU32(b + ".sqd", 637, 0x12345678); },
       {true, false, true},
       {false, false, false}},
      {"index pointing past the end",
       [](const std::string& b) { PatchU32(b + ".sqi", 12, 99999); },
       {true, false, true},
       {false, false, false}},
      {"text length beyond the file",
       [](const std::string& b) {
         // Both patched fields of the third frame point past the end of the 1340-byte file.
         PatchU32(b + ".sqd", 996 + 12, 5000);
         PatchU32(b + ".sqd", 996 + 16, 5000);
       },
       {true, true, false},
       {true, true, false}},
      {"truncated data file",
       [](const std::string& b) {
         std::string d = ReadFile(b + ".sqd");
         // Cut at 1100, the file ends inside the third frame (996..1340), so the first two
         // messages stay whole.
         WriteFile(b + ".sqd", d.substr(0, 1100));
       },
       {true, true, false},
       {true, true, false}},
      {"index and chain disagree",
       [](const std::string& b) {
         // The index swaps messages 2 and 3, so it and the frame chain disagree.
         PatchU32(b + ".sqi", 12, 996);
         PatchU32(b + ".sqi", 24, 637);
       },
       {true, true, true},
       {false, false, false}},
  };
  for (const Case& c : cases) {
    // Every kill is tried on its own fresh copy, so an earlier kill cannot change what a later one
    // meets.
    for (std::uint32_t kill = 1; kill <= 3; ++kill) {
      SCOPED_TRACE(std::string(c.name) + ", kill " + std::to_string(kill));
      test::TempDir tmp;
      std::string base = tmp.Sub("echo");
      WriteFile(base + ".sqd", ReadFile(VectorPath("squish-3/echo.sqd")));
      WriteFile(base + ".sqi", ReadFile(VectorPath("squish-3/echo.sqi")));
      c.damage(base);
      std::string damaged = ReadFile(base + ".sqd");
      Reports().clear();

      auto area = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
      ASSERT_NE(area, nullptr);
      // A walk vouches for the messages that open, and leaves the reports to
      // the opening of the others.
      std::vector<bool> listed;
      auto walk = area->WalkMessages(1);
      while (std::optional<ListedMessage> m = walk->Next())
        listed.push_back(m->header.has_value());
      walk.reset();
      EXPECT_EQ(listed, c.readable);
      // The walk reports nothing; any report comes from opening or killing.
      EXPECT_TRUE(Reports().empty());
      for (std::uint32_t k = 1; k <= 3; ++k) {
        EXPECT_EQ(Read(area.get(), k).has_value(), c.readable[k - 1]) << k;
      }
      bool killed = area->KillMessage(kill);
      EXPECT_EQ(killed, c.killable[kill - 1]);
      if (!killed) {
        // When a kill is refused, the damaged data file is left untouched.
        EXPECT_EQ(ReadFile(base + ".sqd"), damaged);
      }
      // Every case meets its damage through the reads or the kill, so at least one report is
      // expected.
      EXPECT_FALSE(Reports().empty());
    }
  }
}

TEST_F(MsgBaseTest, DamagedSquishBasesAreNotOpened) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint32_t value;
  } cases[] = {
      {"counts disagree", 8, 7},
      {"begin beyond end", 104, 5000},
      {"header length", 0, 16},
      {"too many messages", 4, 2000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    std::string base = tmp.Sub("echo");
    WriteFile(base + ".sqd", ReadFile(VectorPath("squish-3/echo.sqd")));
    WriteFile(base + ".sqi", ReadFile(VectorPath("squish-3/echo.sqi")));
    PatchU32(base + ".sqd", c.offset, c.value);
    std::string damaged = ReadFile(base + ".sqd");
    Reports().clear();
    // A damaged header stops the open, leaves the file as it was and is reported.
    EXPECT_EQ(MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish), nullptr);
    EXPECT_EQ(ReadFile(base + ".sqd"), damaged);
    EXPECT_FALSE(Reports().empty());
  }
  // A data file shorter than its header is damage, not a missing base.
  test::TempDir tmp;
  // 100 bytes is shorter than the 256-byte base header, so the file is damage, not a base to
  // create.
  WriteFile(tmp.Sub("echo.sqd"), std::string(100, '\0'));
  WriteFile(tmp.Sub("echo.sqi"), "");
  EXPECT_EQ(MsgBaseOpenArea(tmp.Sub("echo"), kOpenCreate, MsgBaseType::Squish), nullptr);
  EXPECT_EQ(ReadFile(tmp.Sub("echo.sqd")).size(), 100u);
}

TEST_F(MsgBaseTest, DamagedFreeChainIsLeftAloneWhenWriting) {
  std::string dir = CopyVector("squish-kill2");
  std::string base = dir + "/echo";
  // The free frame's link field at 637 + 4 points back to the frame itself.
  PatchU32(base + ".sqd", 637 + 4, 637);  // the free frame links to itself
  auto area = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
  ASSERT_NE(area, nullptr);
  WriteMessage(area.get(), SquishInputs()[3]);
  EXPECT_FALSE(Reports().empty());
  std::string data = ReadFile(base + ".sqd");
  // The new frame is added at the end: a 28-byte frame header, then 317 bytes made of the 238-byte
  // message header, the 47-byte control and the 32-byte text.
  EXPECT_EQ(data.size(), 1340u + 28 + 317);  // appended, the free frame untouched
  EXPECT_EQ(GetU32(reinterpret_cast<const std::uint8_t*>(data.data()) + 637 + 4), 637u);
  auto m = Read(area.get(), 3);
  ASSERT_TRUE(m);
  EXPECT_EQ(HeaderText(m->header.subject), "Fourth");
}

TEST_F(MsgBaseTest, SquishMessageLimitDropsOldestBehindKeptOnes) {
  struct Case {
    std::uint32_t maxMsg, skipMsg;
    std::vector<std::string> subjects;
  } cases[] = {
      {2, 0, {"Third", "Fourth"}},
      {3, 1, {"New files (1)", "Third", "Fourth"}},
      {0, 0, {"New files (1)", "Reply to your request", "Third", "Fourth"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxMsg);
    test::TempDir tmp;
    std::string base = tmp.Sub("echo");
    WriteFile(base + ".sqd", ReadFile(VectorPath("squish-3/echo.sqd")));
    WriteFile(base + ".sqi", ReadFile(VectorPath("squish-3/echo.sqi")));
    // Offset 124 of the base header gets the message limit, and offset 12 gets the number of
    // oldest messages to keep.
    PatchU32(base + ".sqd", 124, c.maxMsg);
    PatchU32(base + ".sqd", 12, c.skipMsg);
    auto area = MsgBaseOpenArea(base, kOpenCreate, MsgBaseType::Squish);
    ASSERT_NE(area, nullptr);
    // The limit is applied when the fourth message is written. With 2,0 the two oldest go; with
    // 3,1 the first stays and the one after it goes; with 0 nothing goes.
    WriteMessage(area.get(), SquishInputs()[3]);
    ASSERT_EQ(area->NumberOfMessages(), c.subjects.size());
    for (std::uint32_t k = 1; k <= c.subjects.size(); ++k) {
      auto m = Read(area.get(), k);
      ASSERT_TRUE(m);
      EXPECT_EQ(HeaderText(m->header.subject), c.subjects[k - 1]);
    }
  }
}

TEST_F(MsgBaseTest, ShortStoredMessageIsPassedOver) {
  std::string dir = CopyVector("msg-2");
  // 100 bytes is shorter than a stored-message header.
  WriteFile(dir + "/5.msg", std::string(100, 'x'));
  auto area = MsgBaseOpenArea(dir, kOpenCreate, MsgBaseType::Msg);
  ASSERT_NE(area, nullptr);
  // The short file still counts as number 5, so the next new message becomes 6 and 5.msg is left
  // untouched.
  EXPECT_EQ(area->HighestNumber(), 5u);
  EXPECT_FALSE(Read(area.get(), 5));
  // The damage is reported once, when message 5 is opened.
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_TRUE(Read(area.get(), 2));
  WriteMessage(area.get(), StoredInputs()[0]);
  EXPECT_EQ(ReadFile(dir + "/5.msg"), std::string(100, 'x'));
  EXPECT_EQ(ReadFile(dir + "/6.msg"), ReadFile(VectorPath("msg-2/1.msg")));
}

TEST_F(MsgBaseTest, StoredMessageChangedByAnotherProgramIsNotRewritten) {
  std::string dir = CopyVector("msg-2");
  auto area = MsgBaseOpenArea(dir, kOpenCreate, MsgBaseType::Msg);
  auto msg = area->OpenMessage(MessageOpenMode::ReadWrite, 1);
  ASSERT_NE(msg, nullptr);
  MessageHeader h;
  ASSERT_TRUE(msg->Read(&h, 0, 0, nullptr, 0, nullptr));
  // Another program replaces the file after the header was read.
  WriteFile(dir + "/1.msg", ReadFile(VectorPath("msg-2/2.msg")));
  h.attributes |= kMsgAttrReceived;
  // The rewrite is refused and the replacement stays as it was written.
  EXPECT_FALSE(msg->RewriteHeader(h));
  EXPECT_EQ(ReadFile(dir + "/1.msg"), ReadFile(VectorPath("msg-2/2.msg")));
}

// crashmail stores INTL, FMPT and TOPT after the text when it tosses netmail.
TEST_F(MsgBaseTest, AddressKludgesAfterTheTextGiveZonesAndPoints) {
  MessageHeader header;
  header.origAddress = {2, 240, 6, 0};
  header.destAddress = {2, 240, 1000, 0};
  // The explicit length 64 keeps the zero and the "\x01TOPT 7\r" after it, which a plain C string
  // would drop. The kludges follow the text, not the header.
  const std::string text =
      std::string("news\ra\x01" "FMPT 9\r\x01INTL 2:240/1000 2:240/6\r\x01" "FMPT 1\r\x01TOPT 3\r\0"
                  "\x01TOPT 7\r", 64);
  // Builds a stored message with zone 2 as the default and parses it back.
  std::optional<StoredMessage> parsed =
      ParseStoredMessage(BuildStoredMessage(header, text, "", 2), 2);
  ASSERT_TRUE(parsed.has_value());
  // The origin comes out as point 1 and the destination as point 3. The TOPT 7 after the zero is
  // not applied, and the address lines do not show up as control.
  EXPECT_EQ(parsed->header.origAddress, (FidoAddress{2, 240, 6, 1}));
  EXPECT_EQ(parsed->header.destAddress, (FidoAddress{2, 240, 1000, 3}));
  EXPECT_TRUE(parsed->control.empty());
}

}  // namespace
}  // namespace zorvik
