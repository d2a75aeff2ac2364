// send: a file of a local area goes to the nodes named on the command line,
// each with its own TIC, after every check has passed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "tick_node.h"

namespace zorvik {
namespace {

using test::ListDir;
using test::ReadFile;
using test::Refused;
using test::RunResult;
using test::TickNode;
using test::WriteFile;

// FILES is an ordinary area whose Path ends in "/" and whose Desc goes out as Areadesc; PASS
// carries the PassThru flag, so send refuses it; the downlink 2:240/1000 has the node's own
// address, which the full-form test uses to show when that address is skipped.
const char kAreas[] =
    "[AREA FILES]\n"
    "Group FILES\n"
    "Path areas/files/\n"
    "Desc Files of all kinds\n"
    "[AREA PASS]\n"
    "Path areas/pass\n"
    "Flags PassThru\n"
    "[DOWNLINK 2:240/2001.0]\n"
    "Password ONE\n"
    "[DOWNLINK 2:240/2002.0]\n"
    "Password TWO\n"
    "[DOWNLINK 2:240/1000.0]\n"
    "Password SELF\n";

// SetUp only places files, so every test must call Configure itself before running send.
class SendCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file is stored in lower case while FILES.BBS lists it as NEWS.ZIP, so a listing entry
    // has to match the file regardless of case.
    WriteFile(node_.Sub("areas/files/news.zip"), "the news");
    // LOST.ZIP is listed but has no file, which gives the "listed but missing" refusal.
    WriteFile(node_.Sub("areas/files/FILES.BBS"), "NEWS.ZIP  The news\r\nLOST.ZIP gone\r\n");
    // orphan.zip exists but FILES.BBS does not list it, which gives the "orphan" refusal.
    WriteFile(node_.Sub("areas/files/orphan.zip"), "unlisted");
    WriteFile(node_.Sub("areas/pass/news.zip"), "the news");
    WriteFile(node_.Sub("areas/pass/FILES.BBS"), "NEWS.ZIP The news\r\n");
  }

  // The TIC named by the "^" line of a flow file.
  std::string TicOfFlow(const std::string& flow) {
    // The TIC path runs from just after the "^" to the next carriage return. For "a\r\n^b.tic\r\n"
    // the caret is at 3 and the '\r' is at 9, so the substring starts at 4 with length 9 - 3 - 1 =
    // 5, which is "b.tic".
    const std::size_t caret = flow.find('^');
    if (caret == std::string::npos)
      return "";
    return ReadFile(flow.substr(caret + 1, flow.find('\r', caret) - caret - 1));
  }

  TickNode node_;
};

TEST_F(SendCommand, SendsToNodesGivenInShortForm) {
  node_.Configure("", kAreas);
  // "2001" takes zone and net from the node's own address and becomes 2:240/2001, "240/2002" takes
  // only the zone, and the lower-case "files" still selects FILES. The text after the comma
  // becomes the Replaces line, upper-cased.
  RunResult run = node_.Run({"send", "NEWS.ZIP,old.zip", "files", "2001", "240/2002"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("  sending to 2:240/2001.0 with TIC-File\n"), std::string::npos)
      << run.output;
  // The trailing "/" of the area's Path is gone from the configuration.
  EXPECT_NE(node_.Config().find(" areas/files\r\n"), std::string::npos);

  const std::string file = node_.Sub("areas/files/news.zip");
  // A flow file's name is the net and node in hex: 00f0 is 240 and 07d1 is 2001. The .hlo ending
  // is the Hold flavour.
  const std::pair<const char*, const char*> nodes[] = {{"out/00f007d1.hlo", "Pw ONE"},
                                                       {"out/00f007d2.hlo", "Pw TWO"}};
  for (const auto& [flowName, password] : nodes) {
    SCOPED_TRACE(flowName);
    const std::string flow = ReadFile(node_.Sub(flowName));
    // The flow file must begin with the area file's full path, followed directly by the "^" line
    // naming its TIC.
    EXPECT_EQ(flow.find(file + "\r\n^"), 0u) << flow;
    const std::string tic = TicOfFlow(flow);
    // Each expected line is matched with "\r\n" on both sides, so it has to be a whole line.
    // Seenby holds this node and both destinations, and Pw differs per downlink.
    for (const std::string& line : std::vector<std::string>{"File news.zip", "Replaces OLD.ZIP", "Desc The news", "Area FILES",
          "Areadesc Files of all kinds", "Crc 500EB520", "Origin 2:240/1000", "From 2:240/1000",
          "Seenby 2:240/1000", "Seenby 2:240/2001", "Seenby 2:240/2002", std::string(password)}) {
      EXPECT_NE(tic.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << tic;
    }
  }
  // send leaves the area's file where it is, with its contents unchanged.
  EXPECT_EQ(ReadFile(file), "the news");
}

// Written in short form, "1000" is not recognised as the node itself, so a flow file 00f003e8
// (0x3e8 is 1000) is written for it. Once the address is written with ".0", the second run writes
// nothing to out.
TEST_F(SendCommand, OwnAddressIsSkippedWhenAddressIsWrittenInFullForm) {
  node_.Configure("", kAreas);
  RunResult run = node_.Run({"send", "news.zip", "files", "1000"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(test::FileExists(node_.Sub("out/00f003e8.hlo")));  // ADDRESS 2:240/1000

  TickNode fullForm;
  WriteFile(fullForm.Sub("areas/files/news.zip"), "the news");
  WriteFile(fullForm.Sub("areas/files/FILES.BBS"), "NEWS.ZIP The news\r\n");
  std::string config = ReadFile(node_.Sub("ZORVIK.CFG"));
  // Only the first "2:240/1000" that ends its line is rewritten. The downlink header "[DOWNLINK
  // 2:240/1000.0]" does not match because ".0]" follows it.
  config.replace(config.find("2:240/1000\r\n"), 10, "2:240/1000.0");
  WriteFile(fullForm.Sub("ZORVIK.CFG"), config);
  run = fullForm.Run({"send", "news.zip", "files", "1000"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(ListDir(fullForm.Sub("out")).empty());
}

TEST_F(SendCommand, AnyNumberOfNodes) {
  std::string links;
  std::vector<std::string> args = {"send", "news.zip", "files"};
  // Seventy downlinks, 2:240/1 through 2:240/70, are defined, and each one is named on the command
  // line.
  for (int node = 1; node <= 70; ++node) {
    links += "[DOWNLINK 2:240/" + std::to_string(node) + ".0]\nPassword P\n";
    args.push_back(std::to_string(node));
  }
  node_.Configure("", kAreas + links);
  RunResult run = node_.Run(args);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ListDir(node_.Sub("out")).size(), 70u);
  EXPECT_EQ(ListDir(node_.Sub("hold")).size(), 71u);  // the TICs and the file base
}

// Every case must fail before anything is written: even when a valid node comes before an unknown
// one, neither out nor hold receives a file. This shows that all checks finish before any flow
// file or TIC is created.
TEST_F(SendCommand, RefusedSendWritesNothing) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"too few words", {"send", "news.zip", "files"},
       "Error: Format is \"SEND FileName[,ReplaceName] AreaTag #Node [... #Node]\" \n"},
      {"no file name", {"send", ",old.zip", "files", "2001"},
       "Error: Format is \"SEND FileName[,ReplaceName] AreaTag #Node [... #Node]\" \n"},
      {"unknown area", {"send", "news.zip", "nosuch", "2001"}, "Unknown Area : 'NOSUCH'\n"},
      {"passthru area", {"send", "news.zip", "pass", "2001"},
       "Unable to send file(s) from PASSTHRU - Area 'PASS' !\n"},
      {"orphan", {"send", "orphan.zip", "files", "2001"},
       "FILES.BBS not found or file 'ORPHAN.ZIP' is an orphan !"},
      {"listed but missing", {"send", "lost.zip", "files", "2001"},
       "Error: File 'LOST.ZIP' not found !\nArea: 'FILES'\nPath: 'areas/files'\n\n"
       "Check FILES.BBS !\n"},
      {"number sign", {"send", "news.zip", "files", "#2:240/2001"},
       "Given address '#2:240/2001' is invalid !"},
      {"unknown downlink after a good one", {"send", "news.zip", "files", "2001", "2:240/77"},
       "Downlink '2:240/77.0' is unknown !\n"},
      {"path in the file name", {"send", "../../ZORVIK.CFG", "files", "2001"},
       "Error: '../../ZORVIK.CFG' is not a plain file name !\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Configure runs again for each case, so every case starts from the same configuration.
    node_.Configure("", kAreas);
    RunResult run = node_.Run(c.args);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // A refusal of the input points to --help; a failure of the system not.
    EXPECT_TRUE(run.output.ends_with(Refused(c.message)) || run.output.ends_with(c.message))
        << run.output;
    EXPECT_TRUE(ListDir(node_.Sub("out")).empty());
    EXPECT_TRUE(ListDir(node_.Sub("hold")).empty());
  }
}

}  // namespace
}  // namespace zorvik
