// The tick run passes a received file on to the area's downlinks: one flow
// entry and one TIC per downlink, by each downlink's own rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/address.h"
#include "core/settings.h"
#include "distribution/outbound.h"
#include "platform/crc32.h"
#include "test_util.h"
#include "tic/tic_file.h"

namespace zorvik {
namespace {

using test::FileExists;
using test::ListDir;
using test::ReadFile;
using test::RunZorvik;
using test::TempDir;
using test::WriteFile;

// The Path line of the incoming TIC. Receive copies it without its newline and ends it with CRLF,
// and forwarded TICs must begin their Path lines with it.
const char kIncomingPath[] = "Path 2:240/9 1000000000 Sun Sep  9 01:46:40 2001 UTC+0100\n";

class ForwardTick : public ::testing::Test {
 protected:
  // A node 2:240/1 with AKAs 1:100/5 and 3:30/3.2, fed by 2:240/9.
  void WriteConfig(const std::string& misc, const std::string& areasAndLinks) {
    const std::string& d = dir_.path();
    // Every directory the configuration below names must exist before a run.
    for (const char* sub : {"in", "hold", "dupe", "netmail", "out", "pass", "new", "tmp"}) {
      test::MakeDirs(dir_.Sub(sub));
    }
    // The node's main address is 2:240/1. misc goes into [MAIN], and areasAndLinks comes after the
    // section of uplink 2:240/9.
    WriteFile(dir_.Sub("ZORVIK.CFG"),
              "[MAIN]\n"
              "HoldDir " +
                  d + "/hold\nDupeDir " + d +
                  "/dupe\n"
                  "SYSOP Joe Sysop\nRAIDALIAS Zorvik\n"
                  "DEFAULTORIGIN Test node\nDEFAULTSUBJECT New files\n"
                  "ADDRESS 2:240/1\nAKA 1:100/5 3:30/3.2\n"
                  "INBOUND " +
                  d + "/in\nNETMAIL " + d +
                  "/netmail\n"
                  "MailerBase " +
                  d + "/out\nPassthru " + d +
                  "/pass\n"
                  "NewAreas " +
                  d + "/new\nTempDir " + d +
                  "/tmp\n"
                  "LOGFILE " +
                  d + "/zorvik.log\n" + misc +
                  "\n[UPLINK 2:240/9.0]\nPassword UPPW\nGroups FILES\n\n" + areasAndLinks);
  }

  // A received file and its TIC in the inbound.
  void Receive(const std::string& name, const std::string& area, const std::string& seenby) {
    const std::string contents = "contents of " + name;
    WriteFile(dir_.Sub("in/" + name), contents);
    char crc[9];
    // Crc as eight uppercase hex digits, as the TIC's Crc line is written here.
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(Crc32(contents)));
    // The TIC claims 2:240/9 as origin and sender, with the lowercase password uppw, which the
    // runs accept against Password UPPW.
    std::string tic = "Created by some other tosser\r\nFile " + name + "\r\nArea " + area +
                      "\r\nDesc About " + name +
                      "\r\nLdesc More about it\r\n"
                      "Crc " + crc + "\r\nOrigin 2:240/9\r\nFrom 2:240/9\r\nSize " +
                      std::to_string(contents.size()) + "\r\n" +
                      std::string(kIncomingPath, sizeof kIncomingPath - 2) + "\r\n";
    std::size_t start = 0;
    // Each space-separated address becomes its own Seenby line. The last one, after the final
    // space, is added below.
    for (std::size_t end; (end = seenby.find(' ', start)) != std::string::npos; start = end + 1) {
      tic += "Seenby " + seenby.substr(start, end - start) + "\r\n";
    }
    tic += "Seenby " + seenby.substr(start) + "\r\nPw uppw\r\n";
    // The TIC takes the file's base name, so NEWS.ZIP gets NEWS.TIC.
    WriteFile(dir_.Sub("in/" + name.substr(0, name.find('.')) + ".TIC"), tic);
  }

  std::string FlowPath(const char* destination, const char* extension) {
    FidoAddress address;
    EXPECT_TRUE(ParseAddress(destination, &address));
    // Zone 2 is passed as the default zone, so zone-2 addresses use out and zone-1 addresses
    // out.001, as the listings below show.
    return OutboundDirectory(dir_.Sub("out"), address, {}, 2) + "/" +
           FlowFileName(address, extension);
  }

  std::vector<std::string> FlowLines(const char* destination, const char* extension) {
    return test::CrlfLines(ReadFile(FlowPath(destination, extension)));
  }

  // The TIC that a flow file (file line, then "^" TIC line) sends.
  TicRecord SentTic(const char* destination, const char* extension) {
    TicRecord record;
    const std::vector<std::string> lines = FlowLines(destination, extension);
    EXPECT_EQ(lines.size(), 2u) << destination;
    // The TIC line must start with ^ and the node's HoldDir ZV prefix, otherwise the record stays
    // empty and the field checks fail. In a flow file, ^ asks the mailer to delete the file once
    // sent.
    if (lines.size() == 2 && lines[1].rfind("^" + dir_.Sub("hold/ZV"), 0) == 0) {
      EXPECT_TRUE(TicRead(lines[1].substr(1), &record)) << lines[1];
    }
    return record;
  }

  TempDir dir_;
};

TEST_F(ForwardTick, EveryDownlinkGetsTheFileByItsOwnRules) {
  WriteConfig("", "[AREA NEWS]\nGroup FILES\nPath " + dir_.Sub("areas/news") +
                      "\nDesc News area\n"
                      "Downlinks 2:240/100.0 2:240/1000.0 1:200/1.0 2:240/20.0\n"
                      " 3:40/1.0 2:240/30.0 2:240/1.0 2:240/2000.0 2:240/40.0\n"
                      "[Downlink 2:240/100.0]\nPassword SEEN\n"
                      "[Downlink 2:240/1000.0]\nPassword P1000\nFlags Hold,Crash\n"
                      "[Downlink 1:200/1.0]\nPassword P1\nFlags AkaMatch\n"
                      "[Downlink 2:240/20.0]\nPassword P20\nFlags AkaMatch Immediate Hold NoLdesc\n"
                      "[Downlink 3:40/1.0]\nPassword P3\nFlags AkaMatch TinySeen\nVia 1:200/9\n"
                      "[Downlink 2:240/30.0]\nPassword P30\nFlags FileOnly Direct\n"
                      "[Downlink 2:240/1.0]\nPassword OWN\n"
                      "[Downlink 2:240/40.0]\nPassword P40\n");
  // The mailer is talking to 2:240/40 right now.
  WriteFile(dir_.Sub("out/00f00028.bsy"), "1234\n");
  // 2:240/100 is already in the incoming Seenby.
  Receive("NEWS.ZIP", "NEWS", "2:240/9 2:240/100");

  const test::RunResult run = RunZorvik(dir_.path(), {"tick"});
  // 8: imported, 16: a forward waits in the busy queue.
  EXPECT_EQ(run.exitCode, 24) << run.output;
  const std::string areaFile = dir_.Sub("areas/news/NEWS.ZIP");
  EXPECT_EQ(ReadFile(areaFile), "contents of NEWS.ZIP");
  EXPECT_TRUE(ListDir(dir_.Sub("in")).empty());
  // The six are 2:240/1000, 1:200/1, 2:240/20, 3:40/1, 2:240/30 and the busy 2:240/40. 2:240/100
  // is already seen, 2:240/1 is this node, and 2:240/2000 has no [Downlink] section.
  EXPECT_NE(run.output.find("Files sent to downlinks   : 6\n"), std::string::npos) << run.output;
  // 2:240/30 is FileOnly and gets the file without a TIC, so its line ends after the address.
  for (const char* line :
       {"  sending to 2:240/1000.0 with TIC-File\n",
        "  sending to 3:40/1.0 via 1:200/9 with TIC-File\n", "  sending to 2:240/30.0 \n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
  }
  for (const char* skipped : {"2:240/100.0", "2:240/1.0", "2:240/2000.0"}) {
    EXPECT_EQ(run.output.find(std::string("sending to ") + skipped), std::string::npos);
  }

  // The outbound holds exactly the flow files of the served nodes; the TIC
  // of the busy node waits in HoldDir with its busy-queue record.
  EXPECT_EQ(ListDir(dir_.Sub("out")), (std::vector<std::string>{"00f00014.ilo", "00f0001e.dlo",
                                                                "00f00028.bsy", "00f003e8.clo"}));
  // Flow names are net and node as four hex digits each, and the extension's first letter is the
  // flavour. 00f003e8.clo is 240/1000 crash, 00f00014.ilo 240/20 immediate, and 00f0001e.dlo
  // 240/30 direct. In zone 1, 00c80001 is 200/1 and 00c80009 the via node 200/9, both hold.
  EXPECT_EQ(ListDir(dir_.Sub("out.001")),
            (std::vector<std::string>{"00c80001.hlo", "00c80009.hlo"}));
  // The TICs are those for 2:240/1000, 1:200/1, 2:240/20, 3:40/1 and the busy 2:240/40. FileOnly
  // 2:240/30 gets none.
  EXPECT_EQ(ListDir(dir_.Sub("hold")).size(), 7u);  // five TICs, ZVBUSY.OUT and the file base
  const std::string busy = ReadFile(dir_.Sub("hold/ZVBUSY.OUT"));
  // The busy record starts with the outbound, flow name and flavour of 2:240/40, then the area
  // file and the ^ line of its TIC in HoldDir.
  EXPECT_EQ(
      busy.rfind(dir_.Sub("out") + " 00f00028 hlo " + areaFile + " ^" + dir_.Sub("hold/ZV"), 0), 0u)
      << busy;

  // TicRecord keeps its lines joined by LF.
  const std::string incomingSeen = "Seenby 2:240/9\nSeenby 2:240/100\n";
  // The node adds itself first, then every listed downlink in list order except 2:240/100, which
  // is already present. 2:240/1 thus appears twice: once as this node, once from the list.
  const std::string added =
      "Seenby 2:240/1\nSeenby 2:240/1000\nSeenby 1:200/1\nSeenby 2:240/20\nSeenby 3:40/1\n"
      "Seenby 2:240/30\nSeenby 2:240/1\nSeenby 2:240/2000\nSeenby 2:240/40\n";

  const TicRecord crash = SentTic("2:240/1000", "clo");
  EXPECT_EQ(FlowLines("2:240/1000", "clo")[0], areaFile);
  EXPECT_EQ(crash.file, "NEWS.ZIP");
  EXPECT_EQ(crash.area, "NEWS");
  EXPECT_EQ(crash.desc, "About NEWS.ZIP");
  EXPECT_EQ(crash.longDescLines, "Ldesc More about it\n");
  EXPECT_EQ(crash.areaDesc, "News area");
  EXPECT_EQ(crash.crc, "FC86A6CA");  // the CRC-32 of "contents of NEWS.ZIP"
  EXPECT_EQ(crash.origin, "2:240/9");
  // Without AkaMatch, the TIC is signed with the main address.
  EXPECT_EQ(crash.from, "2:240/1");
  EXPECT_EQ(crash.password, "P1000");
  EXPECT_EQ(crash.seenbyLines, incomingSeen + added);
  // The node's own Path line follows the incoming one.
  EXPECT_EQ(crash.pathLines->rfind(std::string(kIncomingPath) + "Path 2:240/1 ", 0), 0u);
  EXPECT_EQ(crash.size, std::to_string(std::string("contents of NEWS.ZIP").size()));
  // Every TIC names the node it is for.
  EXPECT_EQ(crash.to, "2:240/1000");

  // AkaMatch: the AKA of the recipient's zone, else the main address.
  EXPECT_EQ(SentTic("1:200/1", "hlo").from, "1:100/5");
  const TicRecord immediate = SentTic("2:240/20", "ilo");
  // AkaMatch in zone 2 finds the main address. NoLdesc drops both Ldesc and Areadesc.
  EXPECT_EQ(immediate.from, "2:240/1");
  EXPECT_EQ(immediate.longDescLines, "");
  EXPECT_FALSE(immediate.areaDesc);
  // Via another zone: signed for the recipient's zone 3, queued for 1:200/9;
  // TinySeen leaves only the added lines.
  const TicRecord routed = SentTic("1:200/9", "hlo");
  EXPECT_EQ(routed.from, "3:30/3.2");
  EXPECT_EQ(routed.seenbyLines, added);
  // FileOnly: the flow has the file line and no TIC line.
  EXPECT_EQ(FlowLines("2:240/30", "dlo"), std::vector<std::string>{areaFile});
}

TEST_F(ForwardTick, UnknownUseAkaWarnsOncePerRecipientAndAllAkaListsEveryAka) {
  // MISC AllAka adds the node's AKAs to the Seenby. UseAka names an address that is none of the
  // node's.
  WriteConfig("MISC AllAka", "[AREA NEWS]\nGroup FILES\nPath " + dir_.Sub("areas/news") +
                                 "\nUseAka 4:44/4\nDownlinks 2:240/10.0 2:240/11.0 2:240/12.0\n"
                                 "[Downlink 2:240/10.0]\nPassword A\n"
                                 "[Downlink 2:240/11.0]\nPassword B\nFlags AkaMatch\n");
  Receive("NEWS.ZIP", "NEWS", "2:240/9 1:100/5");
  const test::RunResult run = RunZorvik(dir_.path(), {"tick"});
  EXPECT_EQ(run.exitCode, 8) << run.output;

  const std::string warning = "Warning: Unknown Aka '4:44/4' used in area 'NEWS' !";
  std::size_t count = 0;
  for (std::size_t at = run.output.find(warning); at != std::string::npos;
       at = run.output.find(warning, at + 1)) {
    ++count;
  }
  // Two warnings: 2:240/10 and 2:240/11 have [Downlink] sections, and 2:240/12 has none.
  EXPECT_EQ(count, 2u) << run.output;
  EXPECT_NE(ReadFile(dir_.Sub("zorvik.log")).find(warning), std::string::npos);

  // Signed with the main address; the area's UseAka is its own seen-by line.
  const TicRecord sent = SentTic("2:240/10", "hlo");
  EXPECT_EQ(sent.from, "2:240/1");
  // The incoming two come first, then the area's UseAka, then the three downlinks, then the AKAs
  // 1:100/5 and 3:30/3.2. The main address 2:240/1 does not appear, and 1:100/5 appears twice.
  EXPECT_EQ(sent.seenbyLines,
            "Seenby 2:240/9\nSeenby 1:100/5\nSeenby 4:44/4\nSeenby 2:240/10\nSeenby 2:240/11\n"
            "Seenby 2:240/12\nSeenby 1:100/5\nSeenby 3:30/3.2\n");
  // With AkaMatch, 2:240/11 in zone 2 also gets the main address.
  EXPECT_EQ(SentTic("2:240/11", "hlo").from, "2:240/1");
}

TEST_F(ForwardTick, PassthruFilesGoOutFromThePassthruDirectory) {
  WriteConfig("",
              "[AREA ONE]\nGroup FILES\nFlags PassThru\nDownlinks 2:240/10.0\n"
              "[AREA TWO]\nGroup FILES\nFlags PassThru\nDownlinks 2:240/10.0 2:240/11.0\n"
              "[Downlink 2:240/10.0]\nPassword A\n[Downlink 2:240/11.0]\nPassword B\n");
  Receive("ONE.ZIP", "ONE", "2:240/9");
  Receive("TWO.ZIP", "TWO", "2:240/9");
  const test::RunResult run = RunZorvik(dir_.path(), {"tick"});
  // Passthru-only files leave the exit code at 0, without the 8 of an import.
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile(dir_.Sub("pass/ONE.ZIP")), "contents of ONE.ZIP");
  EXPECT_EQ(ReadFile(dir_.Sub("pass/TWO.ZIP")), "contents of TWO.ZIP");
  // The mailer may empty a passthru copy after sending only when no other
  // node still has to get it.
  const std::vector<std::string> ten = FlowLines("2:240/10", "hlo");
  // A file line and a ^ TIC line for each of ONE.ZIP and TWO.ZIP.
  ASSERT_EQ(ten.size(), 4u);
  // The order in which the two files are handled is not fixed, so the test finds where ONE.ZIP is.
  const bool oneFirst = ten[0].find("ONE.ZIP") != std::string::npos;
  // The # line prefix is the flow-file mark for truncating a file after it is sent.
  EXPECT_EQ(ten[oneFirst ? 0 : 2], "#" + dir_.Sub("pass/ONE.ZIP"));
  EXPECT_EQ(ten[oneFirst ? 2 : 0], dir_.Sub("pass/TWO.ZIP"));
  EXPECT_EQ(FlowLines("2:240/11", "hlo")[0], dir_.Sub("pass/TWO.ZIP"));
}

}  // namespace
}  // namespace zorvik
