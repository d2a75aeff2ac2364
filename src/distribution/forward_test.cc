/*
 * Tests the distribution side of the tick run: ParseDownlinkFlags and CutAddressText on their own,
 * then ForwardFile and ForwardRescanFiles end to end in a temporary directory. The ForwardTest
 * fixture resets the global profile, settings and run state, installs this node's addresses and a
 * received TIC, and each test loads a config of Downlink and AREA sections before forwarding.
 * Results are checked through the printed output, the outbound listing, the flow files split at CR
 * LF, and the TICs those flow files name, read back with TicParse.
 */
#include "distribution/forward.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "distribution/outbound.h"
#include "test_util.h"
#include "tic/tic_file.h"

namespace zorvik {
namespace {

using test::FileExists;
using test::ListDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A text that does not parse fails the current test, but a default address is still returned, so
// the test carries on and reports its other failures.
FidoAddress Addr(const char* text) {
  FidoAddress address;
  EXPECT_TRUE(ParseAddress(text, &address)) << text;
  return address;
}

// Two flavour words do not simply let the last one win: Hold,Crash gives clo, Crash Direct and
// Direct Crash both give dlo, and Immediate Hold gives ilo. No flags, an empty text or only
// non-flavour words give hlo, and normal gives flo.
TEST(ParseDownlinkFlagsTest, WordsAndFlavours) {
  struct Case {
    std::optional<std::string> flags;
    const char* extension;
  } cases[] = {
      {std::nullopt, "hlo"},     {"", "hlo"},         {"Hold,Crash", "clo"},
      {"Immediate Hold", "ilo"}, {"normal", "flo"},   {"Crash Direct", "dlo"},
      {"Direct Crash", "dlo"},   {"FileOnly", "hlo"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDownlinkFlags(c.flags).flavourExtension, c.extension) << c.flags.value_or("-");
  }
  const DownlinkFlags all = ParseDownlinkFlags("fileonly NOLDESC TinySeen akamatch");
  EXPECT_TRUE(all.fileOnly && all.noLdesc && all.tinySeen && all.akaMatch);
  const DownlinkFlags none = ParseDownlinkFlags(std::nullopt);
  EXPECT_FALSE(none.fileOnly || none.noLdesc || none.tinySeen || none.akaMatch);
}

// A .0 point part is cut together with everything after it, such as @fidonet, while a real point
// such as .5 is kept.
TEST(CutAddressTextTest, RemovesTheFirstPointZeroAndTheRest) {
  EXPECT_EQ(CutAddressText("2:240/1000.0"), "2:240/1000");
  EXPECT_EQ(CutAddressText("2:240/1000"), "2:240/1000");
  EXPECT_EQ(CutAddressText("2:240/1000.5"), "2:240/1000.5");
  EXPECT_EQ(CutAddressText("2:240/1.0@fidonet"), "2:240/1");
}

class ForwardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProfile();
    ResetSettings();
    ResetRunState();
    MainSettings.mainAddressText = "2:240/1";
    MainSettings.mainAddress = {2, 240, 1, 0};
    // allaka appends these AKAs in this order, and 1:100/5 is the zone-1 AKA that the AkaMatch
    // test expects as the sender.
    MainSettings.akas = {Addr("1:100/5"), Addr("3:30/3.2")};
    // Sent TICs are written into HoldDir, and the FileOnly test counts the files there.
    MainSettings.holdDir = dir_.Sub("hold");
    test::MakeDirs(dir_.Sub("area"));
    // The four bytes of data are what the sent Size and the computed checksum are checked against.
    WriteFile(dir_.Sub("area/NEWS.ZIP"), "data");

    // tic_ is the TIC as received from 2:240/9, and ForwardFile is given it in every test.
    tic_.file = "NEWS.ZIP";
    tic_.area = "FILES";
    tic_.desc = "Daily news";
    tic_.longDescLines = "Ldesc first line\n";
    tic_.areaDesc = "All the files";
    tic_.crc = "1234ABCD";
    tic_.origin = "2:240/9";
    tic_.from = "2:240/9";
    tic_.pathLines = "Path 2:240/9 1000000000 Sun Sep  9 01:46:40 2001 UTC+0100\n";
    // 2:240/100 is already listed as having seen the file, and the first test relies on that.
    tic_.seenbyLines = "Seenby 2:240/9\nSeenby 2:240/100\n";
    tic_.password = "UPLINKPW";
  }

  // The config goes through the real loader, and a config the loader refuses fails the test.
  void LoadConfig(const std::string& text) {
    ConfigPath = dir_.Sub("ZORVIK.CFG");
    WriteFile(ConfigPath, text);
    ASSERT_TRUE(ProfileLoad(ConfigPath));
  }

  ForwardJob TickJob(std::vector<std::string> recipients) {
    ForwardJob job;
    job.variant = ForwardVariant::Tick;
    job.filePath = dir_.Sub("area/NEWS.ZIP");
    job.recipients = std::move(recipients);
    job.outboundBase = dir_.Sub("out");
    return job;
  }

  // Runs ForwardFile and returns what it printed: standard output, then
  // standard error (where warnings go).
  std::string Forward(const ForwardJob& job, int expectedAttaches) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ForwardFile(job, tic_), expectedAttaches);
    // Output written with printf may still sit in the stdio buffer; flushing puts it into the
    // capture before the capture is read.
    std::fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();
    return printed + testing::internal::GetCapturedStderr();
  }

  std::string FlowPath(const char* destination, const char* extension) {
    const FidoAddress address = Addr(destination);
    return OutboundDirectory(dir_.Sub("out"), address) + "/" + FlowFileName(address, extension);
  }

  // The flow file's lines without their CR LF.
  std::vector<std::string> FlowLines(const char* destination, const char* extension) {
    std::vector<std::string> lines;
    const std::string text = ReadFile(FlowPath(destination, extension));
    std::size_t start = 0;
    // Only lines ended by CR LF are collected, so a trailing fragment without one is dropped.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  // The TIC a flow file sends, read back with the program's own TIC reader.
  TicRecord SentTic(const char* destination, const char* extension) {
    TicRecord record;
    const std::vector<std::string> lines = FlowLines(destination, extension);
    EXPECT_EQ(lines.size(), 2u);
    // A forwarded TIC is the second line, a caret followed by the TIC's path. Anything else leaves
    // the record empty, so the field checks fail.
    if (lines.size() == 2 && lines[1].rfind("^", 0) == 0) {
      (void)TicParse(ReadFile(lines[1].substr(1)), &record);
    }
    return record;
  }

  TempDir dir_;
  TicRecord tic_;
};

TEST_F(ForwardTest, ServedAndSkippedRecipientsAndTheAddedSeenbyLines) {
  LoadConfig(
      "[Downlink 2:240/100.0]\nPassword P100\n"
      "[Downlink 2:240/1000.0]\nPassword P1000\n"
      "[Downlink 2:240/3000.0]\nFlags Crash\n"
      "[Downlink 2:240/1.0]\nPassword OWN\n");
  const std::string output = Forward(
      TickJob({"2:240/100.0", "2:240/1000.0", "2:240/2000.0", "2:240/3000.0", "2:240/1.0"}), 1);
  EXPECT_NE(output.find("  sending to 2:240/1000.0 with TIC-File\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("sending to 2:240/100.0"), std::string::npos);
  // Only 2:240/1000 gets the file: 2:240/100 has seen it, 2000 has no
  // section, 3000 no password, 2:240/1 is this node.
  EXPECT_EQ(ListDir(dir_.Sub("out")), std::vector<std::string>{"00f003e8.hlo"});

  // 00f003e8.hlo is net 240 and node 1000 written as four hex digits each (0xf0 and 0x3e8), with
  // the default Hold extension. Its first line names the area file by absolute path.
  const std::vector<std::string> flow = FlowLines("2:240/1000", "hlo");
  EXPECT_EQ(flow[0], dir_.Sub("area/NEWS.ZIP"));
  const TicRecord sent = SentTic("2:240/1000", "hlo");
  EXPECT_EQ(sent.file, "NEWS.ZIP");
  EXPECT_EQ(sent.area, "FILES");
  EXPECT_EQ(sent.desc, "Daily news");
  EXPECT_EQ(sent.areaDesc, "All the files");
  EXPECT_EQ(sent.longDescLines, "Ldesc first line\n");
  EXPECT_EQ(sent.crc, "1234ABCD");
  EXPECT_EQ(sent.origin, "2:240/9");
  // From is rewritten to this node's main address and Password to the downlink's own, while Origin
  // stays the uplink's.
  EXPECT_EQ(sent.from, "2:240/1");
  EXPECT_EQ(sent.password, "P1000");
  // The received Path lines are kept, and one naming 2:240/1 is appended, followed by its time
  // stamp.
  EXPECT_EQ(sent.pathLines->rfind(*tic_.pathLines + "Path 2:240/1 ", 0), 0u) << *sent.pathLines;
  // The seen-by lines add this node, then every recipient text with its .0 cut, whether or not
  // that recipient was served. 2:240/100 is not repeated, while 2:240/1 appears again as a
  // recipient.
  EXPECT_EQ(sent.seenbyLines,
            "Seenby 2:240/9\nSeenby 2:240/100\n"
            "Seenby 2:240/1\nSeenby 2:240/1000\nSeenby 2:240/2000\n"
            "Seenby 2:240/3000\nSeenby 2:240/1\n");
}

TEST_F(ForwardTest, FileOnlyNoLdescTinySeenAndFlavour) {
  LoadConfig(
      "[Downlink 2:240/10.0]\nPassword A\nFlags FileOnly Crash\n"
      "[Downlink 2:240/11.0]\nPassword B\nFlags NoLdesc,TinySeen,Hold,Immediate\n"
      "[Downlink 2:240/12.0]\nPassword=\n");
  const std::string output = Forward(TickJob({"2:240/10.0", "2:240/11.0", "2:240/12.0"}), 3);
  // A FileOnly node's sending line lacks the with TIC-File part.
  EXPECT_NE(output.find("  sending to 2:240/10.0 \n"), std::string::npos) << output;

  // Crash gives clo, and the flow file holds the file line alone, with no TIC line.
  EXPECT_EQ(FlowLines("2:240/10", "clo"), std::vector<std::string>{dir_.Sub("area/NEWS.ZIP")});
  // Two TICs in HoldDir: none for the FileOnly node.
  EXPECT_EQ(ListDir(dir_.Sub("hold")).size(), 2u);

  // Immediate wins over Hold for node 11. TinySeen drops the received seen-by lines, leaving only
  // this node and the recipients.
  const TicRecord tiny = SentTic("2:240/11", "ilo");
  EXPECT_EQ(tiny.longDescLines, "");
  EXPECT_FALSE(tiny.areaDesc);
  EXPECT_EQ(tiny.desc, "Daily news");
  EXPECT_EQ(tiny.seenbyLines,
            "Seenby 2:240/1\nSeenby 2:240/10\nSeenby 2:240/11\nSeenby 2:240/12\n");
  EXPECT_EQ(tiny.password, "B");

  // An empty Password still counts as one.
  const TicRecord empty = SentTic("2:240/12", "hlo");
  EXPECT_EQ(empty.file, "NEWS.ZIP");
  EXPECT_EQ(empty.seenbyLines->rfind(*tic_.seenbyLines, 0), 0u);
}

// Every TIC sent names the size of the file that goes with it, and a
// checksum: the received one, or the file's own when none came.
TEST_F(ForwardTest, SentTicsCarryTheFileSizeAndAChecksum) {
  LoadConfig("[Downlink 2:240/10.0]\nPassword A\n");
  // The received Size is not passed on; the sent Size is the file's own length, 4.
  tic_.size = "99\n";
  Forward(TickJob({"2:240/10.0"}), 1);
  TicRecord sent = SentTic("2:240/10", "hlo");
  EXPECT_EQ(sent.size, "4");
  EXPECT_EQ(sent.crc, "1234ABCD");

  // Both an absent Crc and a blank one make ForwardFile compute the CRC-32 of the file.
  for (const std::optional<std::string>& none :
       {std::optional<std::string>(), std::optional<std::string>(" ")}) {
    test::TempDir fresh;
    MainSettings.holdDir = fresh.Sub("hold");
    ForwardJob job = TickJob({"2:240/10.0"});
    job.outboundBase = fresh.Sub("out");
    tic_.crc = none;
    Forward(job, 1);
    const std::string flow = ReadFile(OutboundDirectory(fresh.Sub("out"), Addr("2:240/10")) + "/" +
                                      FlowFileName(Addr("2:240/10"), "hlo"));
    TicRecord record;
    const std::size_t caret = flow.find('^');
    ASSERT_NE(caret, std::string::npos);
    (void)TicParse(ReadFile(flow.substr(caret + 1, flow.find('\r', caret) - caret - 1)), &record);
    EXPECT_EQ(record.crc, "ADF3F363");  // CRC-32 of "data"
  }
}

TEST_F(ForwardTest, AkaMatchAndViaRouting) {
  LoadConfig(
      "[Downlink 1:200/1.0]\nPassword A\nFlags AkaMatch\n"
      "[Downlink 2:240/20.0]\nPassword B\nFlags AkaMatch\n"
      "[Downlink 1:200/2.0]\nPassword C\nFlags AkaMatch Crash\nVia 3:30/9\n"
      "[Downlink 2:240/21.0]\nPassword D\nVia nowhere\n");
  const std::string output =
      Forward(TickJob({"1:200/1.0", "2:240/20.0", "1:200/2.0", "2:240/21.0"}), 4);
  EXPECT_EQ(SentTic("1:200/1", "hlo").from, "1:100/5");
  // No AKA in zone 2: the main address signs.
  EXPECT_EQ(SentTic("2:240/20", "hlo").from, "2:240/1");
  // The AKA follows the recipient's zone; the flow file goes to the Via node.
  EXPECT_EQ(SentTic("3:30/9", "clo").from, "1:100/5");
  // Nothing is queued under the recipient's own address when Via routes it.
  EXPECT_FALSE(FileExists(FlowPath("1:200/2", "clo")));
  EXPECT_NE(output.find("  sending to 1:200/2.0 via 3:30/9 with TIC-File\n"), std::string::npos);
  // A Via that is no address leaves the route direct, but is shown.
  EXPECT_EQ(SentTic("2:240/21", "hlo").password, "D");
  EXPECT_NE(output.find("  sending to 2:240/21.0 via nowhere with TIC-File\n"), std::string::npos);
}

TEST_F(ForwardTest, AllAkaAddsEveryAkaEvenWhenAlreadySeen) {
  MainSettings.misc = "NoZIC allaka";
  tic_.seenbyLines = "Seenby 1:100/5\n";
  LoadConfig("[Downlink 2:240/30.0]\nPassword A\n");
  (void)Forward(TickJob({"2:240/30.0"}), 1);
  // The expected order is the received lines, the main address, the recipient, then each AKA in
  // settings order, including 1:100/5, which the received lines already name.
  EXPECT_EQ(SentTic("2:240/30", "hlo").seenbyLines,
            "Seenby 1:100/5\nSeenby 2:240/1\nSeenby 2:240/30\nSeenby 1:100/5\n"
            "Seenby 3:30/3.2\n");
}

TEST_F(ForwardTest, UseAkaSignsWhenItIsOursAndWarnsPerRecipientWhenNot) {
  LoadConfig(
      "[Downlink 2:240/40.0]\nPassword A\nFlags AkaMatch\n"
      "[Downlink 2:240/41.0]\nPassword B\n");
  // 2:240/42 has no Downlink section, so only two attaches happen.
  ForwardJob job = TickJob({"2:240/40.0", "2:240/41.0", "2:240/42.0"});
  job.useAka = "3:30/3.2";
  std::string output = Forward(job, 2);
  EXPECT_EQ(output.find("Warning"), std::string::npos);
  const TicRecord sent = SentTic("2:240/40", "hlo");
  // A UseAka that is one of ours signs the TIC and replaces the main address in the seen-by lines.
  EXPECT_EQ(sent.from, "3:30/3.2");
  EXPECT_EQ(sent.seenbyLines->find("Seenby 2:240/1\n"), std::string::npos);
  EXPECT_NE(sent.seenbyLines->find("Seenby 3:30/3.2\n"), std::string::npos);

  TempDir other;
  job.outboundBase = other.Sub("out");
  job.useAka = "4:44/4";
  output = Forward(job, 2);
  const std::string warning = "Warning: Unknown Aka '4:44/4' used in area 'FILES' !\n";
  const std::size_t first = output.find(warning);
  ASSERT_NE(first, std::string::npos) << output;
  // The unknown-AKA warning is printed once per served recipient, so exactly twice for two
  // attaches.
  EXPECT_NE(output.find(warning, first + 1), std::string::npos);
  EXPECT_EQ(output.find(warning, output.find(warning, first + 1) + 1), std::string::npos);

  // A UseAka that is no address at all is reported too, and the seen-by line
  // names the main address that signs the TIC instead of the bad text.
  TempDir third;
  job.outboundBase = third.Sub("out");
  job.useAka = "nonsense";
  output = Forward(job, 2);
  EXPECT_NE(output.find("Warning: Unknown Aka 'nonsense' used in area 'FILES' !\n"),
            std::string::npos);
  job.outboundBase = dir_.Sub("out");
  // 00f00029.hlo is the flow file of 2:240/41, since node 41 is 0x29 in hex.
  const std::string flow = ReadFile(third.Sub("out/00f00029.hlo"));
  TicRecord fallback;
  (void)TicParse(ReadFile(flow.substr(flow.find('^') + 1, flow.rfind('\r') - flow.find('^') - 1)),
                 &fallback);
  EXPECT_EQ(fallback.from, "2:240/1");
  EXPECT_EQ(fallback.seenbyLines->find("nonsense"), std::string::npos);
  EXPECT_NE(fallback.seenbyLines->find("Seenby 2:240/1\n"), std::string::npos);
}

TEST_F(ForwardTest, PassthruFilesAreTruncatedOnlyWhenOneNodeGetsThem) {
  LoadConfig("[Downlink 2:240/50.0]\nPassword A\n[Downlink 2:240/51.0]\nPassword B\n");
  ForwardJob job = TickJob({"2:240/50.0"});
  job.passthru = true;
  (void)Forward(job, 1);
  // With a single recipient, a passthru file's line starts with #, which asks the mailer to
  // truncate the file after sending.
  EXPECT_EQ(FlowLines("2:240/50", "hlo")[0], "#" + dir_.Sub("area/NEWS.ZIP"));

  job.recipients = {"2:240/50.0", "2:240/51.0"};
  (void)Forward(job, 2);
  // With two recipients neither line gets #. Node 50's flow file already holds the earlier two
  // lines, so the new file line is the third.
  EXPECT_EQ(FlowLines("2:240/50", "hlo")[2], dir_.Sub("area/NEWS.ZIP"));
  EXPECT_EQ(FlowLines("2:240/51", "hlo")[0], dir_.Sub("area/NEWS.ZIP"));
}

TEST_F(ForwardTest, SendSkipsNodesWhoseTextLiesWithinTheAddressText) {
  struct Case {
    const char* addressText;
    int attaches;
  } cases[] = {{"2:240/1000.0", 0}, {"2:240/1000", 1}};
  for (const Case& c : cases) {
    TempDir out;
    // mainAddress is the same in both cases and only the text differs, so the skip goes by text:
    // 2:240/1000.0 lies within 2:240/1000.0 but not within 2:240/1000.
    MainSettings.mainAddressText = c.addressText;
    MainSettings.mainAddress = Addr("2:240/1000");
    LoadConfig("[Downlink 2:240/1000.0]\nPassword A\nFlags TinySeen\n");
    ForwardJob job;
    job.variant = ForwardVariant::Send;
    job.filePath = dir_.Sub("area/NEWS.ZIP");
    job.recipients = {"2:240/1000.0"};
    job.outboundBase = out.Sub("out");
    (void)Forward(job, c.attaches);
  }
}

TEST_F(ForwardTest, AnUnparsableRecipientIsReported) {
  LoadConfig("[Downlink somewhere]\nPassword A\n");
  const std::string output = Forward(TickJob({"somewhere"}), 0);
  EXPECT_NE(output.find("Downlink 'somewhere' is not a valid address"), std::string::npos);
}

TEST_F(ForwardTest, RescanSendsEachFileWithAFreshTicAndSkipsPassthruAreas) {
  WriteFile(dir_.Sub("area/other.zip"), "x");
  // ForwardRescanFiles takes its outbound from MailerBase, so the config names one.
  LoadConfig("[MAIN]\nMailerBase " + dir_.Sub("out") +
             "\n"
             "[AREA FILES]\nDesc File area\n"
             "[AREA PASS]\nFlags PassThru\n"
             "[Downlink 2:240/60.0]\nPassword R\n");
  // P.ZIP sits in a PassThru area and has no file on disk. OTHER.ZIP's stored CRC 0xBEEF is used
  // as given.
  const std::vector<RescanFile> files = {
      {"AREA PASS", "P.ZIP", dir_.Sub("area"), "passthru", 1},
      {"AREA FILES", "OTHER.ZIP", dir_.Sub("area"), "Other file", 0xBEEF},
  };
  testing::internal::CaptureStdout();
  ForwardRescanFiles(files, Addr("2:240/60"));
  std::fflush(stdout);
  const std::string output = testing::internal::GetCapturedStdout();
  // Both files are announced, but a sending line follows only OTHER.ZIP.
  EXPECT_NE(
      output.find("  file 'P.ZIP'\n  file 'OTHER.ZIP'\n  sending to 2:240/60 with TIC-File\n"),
      std::string::npos)
      << output;

  const std::vector<std::string> flow = FlowLines("2:240/60", "hlo");
  ASSERT_EQ(flow.size(), 2u);
  // The flow line names the file as it is on disk, other.zip, not as it is listed.
  EXPECT_EQ(flow[0], dir_.Sub("area/other.zip"));
  const TicRecord sent = SentTic("2:240/60", "hlo");
  EXPECT_EQ(sent.file, "OTHER.ZIP");
  EXPECT_EQ(sent.area, "FILES");
  EXPECT_EQ(sent.areaDesc, "File area");
  EXPECT_EQ(sent.desc, "Other file");
  // The stored CRC goes out as eight upper-case hex digits.
  EXPECT_EQ(sent.crc, "0000BEEF");
  // A rescan TIC starts at this node: Origin is this node, and the seen-by lines hold only it and
  // the recipient.
  EXPECT_EQ(sent.origin, "2:240/1");
  EXPECT_EQ(sent.from, "2:240/1");
  EXPECT_EQ(sent.seenbyLines, "Seenby 2:240/1\nSeenby 2:240/60\n");
}

}  // namespace
}  // namespace zorvik
