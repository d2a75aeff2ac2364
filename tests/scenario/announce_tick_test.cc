// After a tick run the node announces the files it took in, in echomail
// areas read back here through the message-base library.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/msgbase.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::ReadFile;
using test::RunZorvik;
using test::TempDir;
using test::WriteFile;

// One message read back: its header, its body text and its control lines, the last being where the
// MSGID line is checked.
struct Posted {
  MessageHeader header;
  std::string text;
  std::string control;
};

// Reads every message of the area at path, in number order from 1 up to the highest. Numbers that
// fail to open or read are left out. An area that does not open gives an empty vector, which is
// how an announcement that wrote nothing is checked. The library is started on each call with
// default settings.
std::vector<Posted> ReadArea(const std::string& path, MsgBaseType type) {
  std::vector<Posted> messages;
  MsgBaseStartup(MsgBaseSettings{});
  auto area = MsgBaseOpenArea(path, kOpenCreate, type);
  if (!area)
    return messages;
  for (std::uint32_t n = 1; n <= area->HighestNumber(); ++n) {
    auto message = area->OpenMessage(MessageOpenMode::ReadWrite, n);
    if (!message)
      continue;
    Posted posted;
    if (message->Read(&posted.header, 0, 1 << 20, &posted.text, 1000, &posted.control)) {
      // Only the Msg type is trimmed, so Msg and Squish texts of the same part can be compared for
      // equality later on.
      if (type == MsgBaseType::Msg && !posted.text.empty() && posted.text.back() == '\0')
        posted.text.pop_back();  // a stored message ends its text with a zero
      messages.push_back(std::move(posted));
    }
  }
  return messages;
}

// Counts occurrences of what in text. The search restarts one byte after each hit, so overlaps
// count: Count("aaa", "aa") is 2.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// Tests call WriteConfig first, then Receive for each incoming file, then run tick with the
// temporary directory as the node's root.
class AnnounceTick : public ::testing::Test {
 protected:
  void WriteConfig(const std::string& sections) {
    const std::string& d = dir_.path();
    // The directories named in [MAIN] are made up front; sq is the parent of the Squish base used
    // in group mode.
    for (const char* sub : {"in", "hold", "dupe", "netmail", "out", "pass", "new", "tmp", "sq"}) {
      test::MakeDirs(dir_.Sub(sub));
    }
    // [MAIN] gives the sysop, the default origin and subject, and main address 2:240/1 with a
    // point AKA. It puts every working path inside the temporary directory. The one uplink,
    // 2:240/9 with password UPPW and groups FILES and TOOLS, is the sender that Receive imitates.
    WriteFile(dir_.Sub("ZORVIK.CFG"),
              "[MAIN]\n"
              "HoldDir " +
                  d + "/hold\nDupeDir " + d +
                  "/dupe\n"
                  "SYSOP Joe Sysop\nRAIDALIAS Zorvik\n"
                  "DEFAULTORIGIN Default origin\nDEFAULTSUBJECT New files arrived\n"
                  "ADDRESS 2:240/1\nAKA 2:240/1.5\n"
                  "INBOUND " +
                  d + "/in\nNETMAIL " + d +
                  "/netmail\n"
                  "MailerBase " +
                  d + "/out\nPassthru " + d +
                  "/pass\n"
                  "NewAreas " +
                  d + "/new\nTempDir " + d +
                  "/tmp\n"
                  "ECHOTOSS " +
                  d +
                  "/echotoss.log\n"
                  "\n[UPLINK 2:240/9.0]\nPassword UPPW\nGroups FILES TOOLS\n\n" +
                  sections);
  }

  // Drops a file and its TIC into the inbound, sent from the uplink with the right password. The
  // file's contents are "contents of " plus its name, so NEWS1.ZIP is 12 + 9 = 21 bytes. The TIC
  // is named after the part of the name before the first dot.
  void Receive(const std::string& name, const std::string& area, const std::string& desc) {
    WriteFile(dir_.Sub("in/" + name), "contents of " + name);
    WriteFile(dir_.Sub("in/" + name.substr(0, name.find('.')) + ".TIC"),
              "File " + name + "\r\nArea " + area + "\r\nDesc " + desc +
                  "\r\nFrom 2:240/9\r\nPath 2:240/9\r\nSeenby 2:240/9\r\nPw UPPW\r\n");
  }

  // Builds one AREA section whose files live under areas/TAG; announce is a blank-separated list
  // of announcement names, or empty for none.
  std::string Area(const std::string& tag, const std::string& group, const std::string& announce,
                   const std::string& desc) {
    return "[AREA " + tag + "]\nGroup " + group + "\nPath " + dir_.Sub("areas/" + tag) + "\nDesc " +
           desc + "\nAnnounce " + announce + "\n";
  }

  TempDir dir_;
};

TEST_F(AnnounceTick, AreaModeListsEachAnnouncementsFilesByArea) {
  WriteFile(dir_.Sub("header.txt"), "Welcome to the new files\r\n");
  // NEWS feeds announcements NEWS and LOCAL, UTIL feeds NEWS only, and QUIET feeds none.
  // Announcement NONE is fed by no area. Only NEWS sets its own header, To, Aka and Origin.
  WriteConfig(Area("NEWS", "FILES", "NEWS LOCAL", "News of the day") +
              Area("UTIL", "TOOLS", "NEWS", "Utilities") +
              Area("QUIET", "FILES", "", "Not announced") + "[Announce NEWS]\nPATH " +
              dir_.Sub("ann") + "\nHEADER " + dir_.Sub("header.txt") +
              "\nTo Everybody\nAka 2:240/1.5\nOrigin The test node\n"
              "[Announce LOCAL]\nPATH " +
              dir_.Sub("local") +
              "\n"
              "[Announce NONE]\nPATH " +
              dir_.Sub("none") + "\n");
  Receive("NEWS1.ZIP", "NEWS", "First news");
  Receive("TOOL.ZIP", "UTIL",
          "A tool with a rather long description that needs more than one "
          "line in the listing");
  Receive("HUSH.ZIP", "QUIET", "Nobody hears of it");
  const test::RunResult run = RunZorvik(dir_.path(), {"tick"});
  EXPECT_EQ(run.exitCode, 10) << run.output;  // 8 imported, 2 announced

  // Both areas feeding NEWS end up in a single message.
  const std::vector<Posted> news = ReadArea(dir_.Sub("ann"), MsgBaseType::Msg);
  ASSERT_EQ(news.size(), 1u) << run.output;
  const MessageHeader& header = news[0].header;
  EXPECT_EQ(HeaderText(header.fromName), "Joe Sysop");
  EXPECT_EQ(HeaderText(header.toName), "Everybody");
  EXPECT_EQ(HeaderText(header.subject), "New files arrived");
  // Echomail carries no FMPT line: the point shows in the MSGID and the
  // origin line only.
  EXPECT_EQ(header.origAddress, (FidoAddress{2, 240, 1, 0}));
  // This is a prefix test: the MSGID carries the announcement's Aka, 2:240/1.5, while the header
  // holds the node address 2:240/1.
  EXPECT_EQ(news[0].control.rfind("\x01MSGID: 2:240/1.5 ", 0), 0u) << news[0].control;
  EXPECT_EQ(ReadFile(dir_.Sub("ann/2.msg")).find("\x01" "FMPT"), std::string::npos);
  EXPECT_EQ(header.destAddress, (FidoAddress{2, 240, 1, 0}));
  // The separator is a blank and 77 dashes, ended by CR like every line of the text.
  const std::string rule = " " + std::string(77, '-') + "\r";
  // The header file's CRLF becomes CR. An area heading is padded to 77 characters: 8 for " Area :
  // ", 16 for the tag field, 15 for "News of the day" and 38 blanks. In file lines the description
  // starts 24 characters in, and a long one wraps onto lines indented by 24 blanks. The total is
  // 21 + 20 = 41 bytes.
  const std::string expected =
      "Welcome to the new files\r\r"
      " Area : NEWS            News of the day" +
      std::string(38, ' ') + "\r" + rule + " NEWS1.ZIP           21 First news\r" + rule +
      "                     21 Bytes in 1 File(s)\r\r"
      " Area : UTIL            Utilities" +
      std::string(44, ' ') + "\r" + rule +
      " TOOL.ZIP            20 A tool with a rather long description that needs more \r"
      "                        than one line in the listing\r" +
      rule +
      "                     20 Bytes in 1 File(s)\r\r"
      " Total : 41 Byte(s) in 2 File(s)\r\r"
      "\r--- Zorvik/2 1.07 beta.2k\r * Origin: The test node (2:240/1.5)\r";
  EXPECT_EQ(news[0].text, expected);

  // LOCAL has no Origin or Aka, so DEFAULTORIGIN and the main address are used. It lists only
  // NEWS1.ZIP, since UTIL is not announced there.
  const std::vector<Posted> local = ReadArea(dir_.Sub("local"), MsgBaseType::Msg);
  ASSERT_EQ(local.size(), 1u);
  EXPECT_NE(local[0].text.find("NEWS1.ZIP"), std::string::npos);
  EXPECT_EQ(local[0].text.find("TOOL.ZIP"), std::string::npos);
  EXPECT_NE(local[0].text.find(" * Origin: Default origin (2:240/1)\r"), std::string::npos);
  // NONE is named by no area, so nothing is posted in it.
  EXPECT_TRUE(ReadArea(dir_.Sub("none"), MsgBaseType::Msg).empty());
  // The echotoss log names each announcement area that got a message, CRLF-ended, in the order
  // they were written.
  EXPECT_EQ(ReadFile(dir_.Sub("echotoss.log")), "NEWS\r\nLOCAL\r\n");
}

TEST_F(AnnounceTick, GroupModeSplitsLongListingsIntoPartsInEveryArea) {
  // Announcement BIG posts each part to two areas: FILES as a Msg base, and ANNOUNCE under the
  // $-prefixed path, read back below as Squish. MaxMsgLen 2000 splits the 61 file lines into
  // parts. The 65-character Subject is longer than what is kept.
  WriteConfig(Area("NEWS", "FILES", "BIG", "News") + Area("UTIL", "TOOLS", "BIG", "Tools") +
              "[Announce BIG]\nAREA FILES " + dir_.Sub("msg") + " ANNOUNCE $" + dir_.Sub("sq/ann") +
              "\nBlockMode Group\nMaxMsgLen 2000\nSubject " + std::string(65, 'S') +
              "\n"
              "[GROUP TOOLS]\nDesc Tools group\n[GROUP FILES]\nDesc Files group\n");
  for (int i = 0; i < 60; ++i) {
    Receive("N" + std::to_string(100 + i) + ".ZIP", "NEWS", "A news file");
  }
  Receive("T1.ZIP", "UTIL", "A tool");
  const test::RunResult run = RunZorvik(dir_.path(), {"tick"});
  EXPECT_EQ(run.exitCode, 10) << run.output;

  const std::vector<Posted> msgs = ReadArea(dir_.Sub("msg"), MsgBaseType::Msg);
  const std::vector<Posted> squish = ReadArea(dir_.Sub("sq/ann"), MsgBaseType::Squish);
  ASSERT_EQ(msgs.size(), 2u) << run.output;
  ASSERT_EQ(squish.size(), 2u) << run.output;
  // The subject is cut to 60 characters and the part number appended, as in "SSS…S (1)".
  const std::string subject(60, 'S');
  for (int part = 0; part < 2; ++part) {
    const std::string numbered = subject + " (" + std::to_string(part + 1) + ")";
    EXPECT_EQ(HeaderText(msgs[part].header.subject), numbered);
    EXPECT_EQ(HeaderText(squish[part].header.subject), numbered);
    EXPECT_EQ(msgs[part].text, squish[part].text);
  }
  const std::string& first = msgs[0].text;
  const std::string& last = msgs[1].text;
  // Group blocks follow the GROUP sections: tools first, with a blank name.
  EXPECT_EQ(first.rfind(" \r Group : " + std::string(14, ' ') + " Tools group", 0), 0u) << first;
  // The TOOLS block, holding T1.ZIP, comes before the FILES block in the first part.
  EXPECT_LT(first.find("T1.ZIP"), first.find("Files group"));
  // A part that is cut short ends with "(...)" and carries no total; only the last part has it.
  EXPECT_NE(first.find("(...)\r\r\r--- Zorvik"), std::string::npos);
  EXPECT_EQ(first.find(" Total : "), std::string::npos);
  EXPECT_EQ(last.rfind(" \r Group : " + std::string(14, ' ') + " Files group", 0), 0u) << last;
  // 1218 bytes is 60 news files of 20 bytes each ("contents of " plus an 8-character name) plus
  // the 18 bytes of T1.ZIP.
  EXPECT_NE(last.find(" Total : 1218 Byte(s) in 61 File(s)\r\r"), std::string::npos) << last;
  // Each news file shows up exactly once across the two parts: none is lost or repeated at the
  // split.
  EXPECT_EQ(Count(first, " A news file\r") + Count(last, " A news file\r"), 60u);
  // Each of the two parts is logged for both of its areas.
  EXPECT_EQ(ReadFile(dir_.Sub("echotoss.log")), "FILES\r\nANNOUNCE\r\nFILES\r\nANNOUNCE\r\n");
}

// Two runs in the same second that write many messages each: a tosser drops
// a message whose MSGID it has seen, so no serial may come again.
TEST_F(AnnounceTick, MessageSerialsNeverRepeatAcrossRuns) {
  // MaxMsgLen 2000 makes 150 files spill over several messages per run, and ZORVIK_NOW pins both
  // runs to the same clock second.
  WriteConfig(Area("NEWS", "FILES", "NEWS", "News") + "[Announce NEWS]\nPATH " + dir_.Sub("ann") +
              "\nMaxMsgLen 2000\n");
  const std::map<std::string, std::string> sameSecond = {{"ZORVIK_NOW", "1800000000"}};
  for (int run = 0; run < 2; ++run) {
    for (int i = 0; i < 150; ++i) {
      Receive("R" + std::to_string(run) + "N" + std::to_string(100 + i) + ".ZIP", "NEWS",
              "A file");
    }
    const test::RunResult result = RunZorvik(dir_.path(), {"tick"}, sameSecond);
    EXPECT_EQ(result.exitCode, 10) << result.output;
  }
  const std::vector<Posted> posted = ReadArea(dir_.Sub("ann"), MsgBaseType::Msg);
  // Two runs of 150 files must give at least six messages here.
  ASSERT_GE(posted.size(), 6u);
  std::set<std::string> serials;
  for (const Posted& message : posted) {
    // Takes the first control line, up to the next 0x01 after the leading one; the first test
    // shows this is the MSGID line. A control block with a single line is taken whole.
    const std::string msgid = message.control.substr(0, message.control.find('\x01', 1));
    // insert reports false for a value already in the set, so any MSGID seen twice fails here.
    EXPECT_TRUE(serials.insert(msgid).second) << "repeated: " << msgid;
  }
}

// An announcement whose area cannot be written adds no errorlevel 2 and no
// echotoss line; its files are announced by the next run that can.
TEST_F(AnnounceTick, AnAnnouncementThatCannotBeWrittenWaitsForTheNextRun) {
  // A plain file at the path where the Msg folder would have to be keeps the announcement from
  // being written.
  WriteFile(dir_.Sub("blocked/ann"), "a file where the message folder should be");
  WriteConfig(Area("NEWS", "FILES", "NEWS", "News") + "[Announce NEWS]\nPATH " +
              dir_.Sub("blocked/ann") + "\n");
  Receive("NEWS1.ZIP", "NEWS", "First news");
  test::RunResult run = RunZorvik(dir_.path(), {"tick"});
  // The errorlevel is 8 for the import together with 32; bit 2 stays clear since nothing was
  // announced.
  EXPECT_EQ(run.exitCode, 8 | 32) << run.output;
  EXPECT_NE(run.output.find("Announcement of 1 file(s) in " + dir_.Sub("blocked/ann") +
                            " kept for the next run"),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(test::FileExists(dir_.Sub("echotoss.log")));
  // The unsent announcement is kept in the hold directory for the next run.
  EXPECT_TRUE(test::FileExists(dir_.Sub("hold/ZVANNOUN.DAT")));

  // With the blocking file gone, the next run can create the message area.
  std::remove(dir_.Sub("blocked/ann").c_str());
  run = RunZorvik(dir_.path(), {"tick"});
  // The errorlevel is only 2 now: nothing new arrived, and the held announcement is posted.
  EXPECT_EQ(run.exitCode, 2) << run.output;
  const std::vector<Posted> posted = ReadArea(dir_.Sub("blocked/ann"), MsgBaseType::Msg);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_NE(posted[0].text.find(" NEWS1.ZIP           21 First news\r"), std::string::npos)
      << posted[0].text;
  EXPECT_EQ(ReadFile(dir_.Sub("echotoss.log")), "NEWS\r\n");
  // Once the announcement is posted, the held file is removed.
  EXPECT_FALSE(test::FileExists(dir_.Sub("hold/ZVANNOUN.DAT")));
}

}  // namespace
}  // namespace zorvik
