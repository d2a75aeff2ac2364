// The robot's holiday and ordering commands end to end, on both netmail base
// types: %PAUSE / %RESUME against the tick run, the busy queue and rescans;
// %AVAIL from two uplinks' forward lists; an area asked of an uplink through
// to its autocreation; %RESEND; masks and the area limit, by netmail and on
// the console.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "request_node.h"
#include "tick_node.h"

namespace zorvik {
namespace {

using test::kDownlink;
using test::kNodeMain;
using test::kPointDownlink;
using test::RequestNode;
using test::RunResult;
using test::StoredRequest;

// The first uplink of kSections; a message whose destination equals it is a request the node wrote
// to that uplink's robot, which is how the tests below count them.
constexpr FidoAddress kUplink7{2, 2476, 7, 0};

// Two uplinks that offer areas: 2:2476/7 creates FILES areas and asks its
// robot AllFix; 2:2476/8 creates TOOLS areas and asks FileFix.
constexpr char kSections[] =
    "[UPLINK 2:2476/7.0]\n"
    "Password       SECRET\n"
    "Groups         FILES\n"
    "Autocreate     FILES\n"
    "ForwardList    fwd7.lst\n"
    "Robot          AllFix UpPass7\n"
    "[UPLINK 2:2476/8.0]\n"
    "Password       EIGHT\n"
    "Groups         TOOLS\n"
    "Autocreate     TOOLS\n"
    "ForwardList    fwd8.lst\n"
    "Robot          FileFix UpPass8\n"
    "[DOWNLINK 2:240/5.0]\n"
    "Password       Secret\n"
    "Groups         FILES\n"
    "Flags          Crash\n"
    "[DOWNLINK 2:240/6.1]\n"
    "Password       Point\n"
    "Groups         FILES TOOLS\n"
    "Flags          KillS\n"
    "[AREA NEWS]\n"
    "Group          FILES\n"
    "Path           areas/news\n"
    "Desc           News of the day\n"
    "Uplinks        2:2476/7.0\n"
    "Downlinks      2:240/5.0 2:240/6.1\n"
    "[AREA UTIL]\n"
    "Group          TOOLS\n"
    "Path           areas/util\n"
    "Downlinks      2:240/6.1\n";

// Joins the texts, each between angle brackets on its own line, for failure output; an empty
// vector gives an empty string.
std::string Texts(const std::vector<StoredRequest>& messages) {
  std::string all;
  for (const StoredRequest& m : messages)
    all += "<" + m.text + ">\n";
  return all;
}

// Every line of every flow file of the node whose flow base name is given.
std::string FlowOf(const RequestNode& node, const std::string& baseName) {
  // Lines are joined in directory iteration order, so callers only search the result with find and
  // never compare it whole, except against the empty string.
  std::string lines;
  // The walk is recursive, so flow files in subdirectories of out are read too.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(node.Sub("out"))) {
    const std::string name = entry.path().filename().string();
    // A match is baseName, a dot and a three-letter extension ending in "lo": for "00f00005",
    // "00f00005.clo" is 12 characters, 8 + 4, and is read, while "00f00005.bsy" fails the last
    // test.
    if (name.rfind(baseName + ".", 0) == 0 && name.size() == baseName.size() + 4 &&
        name.substr(name.size() - 2) == "lo")
      lines += test::ReadFile(entry.path().string());
  }
  return lines;
}

// Each test gets a fresh node in its own temporary directory, on the folder type given by the
// parameter.
class RobotMore : public ::testing::TestWithParam<const char*> {
 protected:
  RobotMore() : node_(GetParam()) {
    // Configuring before anything else matters: the robot reads ZORVIK.CFG, and kSections replaces
    // the default sections, adding the two uplinks.
    node_.Configure("", kSections);
    // NEWS and UTIL keep their files under these paths, which must exist before any file is
    // received or resent.
    test::MakeDirs(node_.Sub("areas/news"));
    test::MakeDirs(node_.Sub("areas/util"));
  }

  // A request of the node downlink 2:240/5 or of the point 2:240/6.1.
  void FromNode(const std::string& text) { ASSERT_TRUE(node_.Request("secret", text)); }
  // The subjects "secret" and "point" differ in case from the configured passwords Secret and
  // Point, and the tests expect them to be accepted.
  void FromPoint(const std::string& text) {
    ASSERT_TRUE(node_.Put("Pete Point", kPointDownlink, "Zorvik", kNodeMain, "point", text));
  }
  // The last reply, and the scan's exit code checked.
  std::string ScanAndLastReply() {
    // A scan that answered requests is expected to end with exit code 4.
    const RunResult run = node_.Run();
    EXPECT_EQ(run.exitCode, 4) << run.output;
    const std::vector<StoredRequest> replies = node_.Replies();
    // With no reply at all an empty string comes back, so a comparison fails instead of reading
    // past the end.
    return replies.empty() ? std::string() : replies.back().text;
  }
  void ReceiveNews(const std::string& name, const std::string& area = "NEWS") {
    // The TIC is named after the file up to its first dot: "BEFORE.TXT" gives "in/BEFORE.tic"; a
    // name without a dot keeps its whole name, since find returns npos.
    test::WriteFile(node_.Sub("in/" + name), "contents of " + name);
    test::WriteFile(node_.Sub("in/" + name.substr(0, name.find('.')) + ".tic"),
                    test::TicText({{"Area", area}, {"File", name}, {"Desc", "A file"}}));
  }

  RequestNode node_;
};

// Every RobotMore test runs once on a *.msg folder and once on a Squish base.
INSTANTIATE_TEST_SUITE_P(BothBaseTypes, RobotMore, ::testing::Values("netmail", "$netmail/robot"),
                         [](const auto& info) {
                           // A leading '$' marks the Squish base, as in RequestNode::OpenFolder.
                           return std::string(info.param[0] == '$' ? "Squish" : "Msg");
                         });

TEST_P(RobotMore, PausedDownlinkGetsNothingUntilItResumesAndRescans) {
  // A file queued while the node was busy stays in the busy queue while it
  // is paused.
  test::WriteFile(node_.Sub("out/00f00005.bsy"), "mailer");
  // Flow files of 2:240/5 carry the base name 00f00005, net 240 (0xF0) and node 5 in hex; its busy
  // flag stops the tick run from queueing there.
  ReceiveNews("BEFORE.TXT");
  RunResult run = node_.Run({"tick"});
  // Removing the flag succeeds only if the tick run left it in place.
  ASSERT_EQ(std::remove(node_.Sub("out/00f00005.bsy").c_str()), 0) << run.output;
  // The file the busy node could not get waits in the busy queue.
  ASSERT_NE(test::ReadFile(node_.Sub("hold/ZVBUSY.OUT")).find("BEFORE.TXT"), std::string::npos);

  FromNode("%pause");
  EXPECT_NE(ScanAndLastReply().find("No files are sent to you from now on"), std::string::npos);
  // Pausing only adds the Paused flag; the area links below stay as they were.
  EXPECT_EQ(node_.ConfigValue("DOWNLINK 2:240/5.0", "Flags"), "Crash Paused");
  EXPECT_EQ(node_.ConfigValue("AREA NEWS", "Downlinks"), "2:240/5.0 2:240/6.1");
  EXPECT_NE(node_.Log().find("Downlink 2:240/5.0 paused"), std::string::npos);

  // Resuming the busy queue must still hold the paused node's entry back.
  run = node_.Run({"resume"});
  EXPECT_EQ(FlowOf(node_, "00f00005"), "") << run.output;
  EXPECT_NE(test::ReadFile(node_.Sub("hold/ZVBUSY.OUT")).find("BEFORE.TXT"), std::string::npos);

  ReceiveNews("DURING.TXT");
  run = node_.Run({"tick"});
  // Bit 8 of the exit code is expected after a tick run that forwarded a file.
  EXPECT_EQ(run.exitCode & 8, 8) << run.output;
  EXPECT_EQ(FlowOf(node_, "00f00005"), "");
  EXPECT_NE(FlowOf(node_, "00000001").find("DURING.TXT"), std::string::npos);
  // The point's TIC does not name the paused node as having seen the file.
  const std::string pointFlow = FlowOf(node_, "00000001");
  // The TIC line of a flow starts with "^"; the last one is taken, and its path runs from after
  // "\n^" up to the following CR.
  const std::size_t tic = pointFlow.rfind("\n^");
  ASSERT_NE(tic, std::string::npos) << pointFlow;
  const std::string ticText =
      test::ReadFile(pointFlow.substr(tic + 2, pointFlow.find('\r', tic) - tic - 2));
  EXPECT_EQ(ticText.find("Seenby 2:240/5\r"), std::string::npos) << ticText;

  const RunResult list = node_.Run({"list", "nodes"});
  // The node list masks the password and shows the flags.
  EXPECT_NE(list.output.find("2:240/5.0            ********   Crash Paused"), std::string::npos)
      << list.output;
  // The short address "5" names 2:240/5.0 within the node's own net.
  const RunResult query = node_.Run({"query", "5"});
  EXPECT_NE(query.output.find("Downlink '2:240/5.0' is paused"), std::string::npos)
      << query.output;

  FromNode("%rescan news");
  EXPECT_NE(ScanAndLastReply().find("Your links are paused: nothing is sent to you"),
            std::string::npos);
  EXPECT_EQ(FlowOf(node_, "00f00005"), "");

  // Both commands come in one request; the rescan is expected to run after the resume in the same
  // scan and forward files.
  FromNode("%RESUME\r%rescan news");
  run = node_.Run();
  EXPECT_EQ(run.exitCode, 4) << run.output;
  // A scan may write more than one reply, so all of them are searched.
  const std::string replies = Texts(node_.Replies());
  EXPECT_NE(replies.find("Files are sent to you again"), std::string::npos) << replies;
  // The two files are BEFORE.TXT and DURING.TXT, both received into NEWS earlier.
  EXPECT_NE(replies.find("2 file(s) found and forwarded"), std::string::npos) << replies;
  EXPECT_EQ(node_.ConfigValue("DOWNLINK 2:240/5.0", "Flags"), "Crash");
  EXPECT_NE(FlowOf(node_, "00f00005").find("DURING.TXT"), std::string::npos);

  // Once the node is no longer paused, the busy queue goes out and its file is removed.
  run = node_.Run({"resume"});
  EXPECT_NE(FlowOf(node_, "00f00005").find("BEFORE.TXT"), std::string::npos) << run.output;
  EXPECT_FALSE(test::FileExists(node_.Sub("hold/ZVBUSY.OUT")));
}

TEST_P(RobotMore, AvailListsWhatTheUplinksOfferThatIsNotCarriedHere) {
  // The list mixes a quoted description followed by more text, leading blanks, a tab, a tag
  // without a description and CRLF ends; NEWS is already carried here, and the expected reply also
  // leaves LONELY out.
  test::WriteFile(node_.Sub("fwd7.lst"),
                  "NEWS       News of the day\r\n"
                  "OS2.UTIL   \"OS/2 utilities\" (daily)\r\n"
                  "  LINUX.ISO\tLinux images\r\n"
                  "LONELY\r\n");
  // LF line ends; UTIL is carried here and is not offered.
  test::WriteFile(node_.Sub("fwd8.lst"), "TOOLS.NEW  New tools\nUTIL Utilities\n");

  // The point is granted FILES and TOOLS, so both uplinks' lists reach its reply.
  FromPoint("%avail");
  EXPECT_EQ(ScanAndLastReply(),
            "Command %avail :\r\r"
            "Areas offered by our uplink 2:2476/7, not carried here yet :\r\r"
            "OS2.UTIL             OS/2 utilities\r"
            "LINUX.ISO            Linux images\r"
            "\r"
            "Areas offered by our uplink 2:2476/8, not carried here yet :\r\r"
            "TOOLS.NEW            New tools\r"
            "\r"
            "\r Write +TAG (one tag a line, no masks) to have an area asked of the uplink for "
            "you.\r"
            "\r--- Zorvik/2 1.07 beta.2k\r");

  // The node downlink is not granted TOOLS: the second uplink's areas are not
  // its to ask for.
  FromNode("%AVAIL");
  const std::string reply = ScanAndLastReply();
  EXPECT_NE(reply.find("OS2.UTIL"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("TOOLS.NEW"), std::string::npos) << reply;

  // An unreadable forward list is reported and the others still answer.
  std::filesystem::remove(node_.Sub("fwd8.lst"));
  FromPoint("%avail");
  const RunResult run = node_.Run();
  EXPECT_NE(run.output.find("Cannot read the forward list fwd8.lst of uplink 2:2476/8.0"),
            std::string::npos)
      << run.output;
  EXPECT_NE(node_.Replies().back().text.find("OS2.UTIL"), std::string::npos);
}

TEST_P(RobotMore, AreaAskedOfTheUplinkIsLinkedWhenItsFirstFileArrives) {
  test::WriteFile(node_.Sub("fwd7.lst"), "OS2.UTIL   OS/2 utilities\r\n");
  FromNode("+os2.util");
  // The tag is upper-cased, and the reply ends its line with a blank before the CRs.
  EXPECT_EQ(ScanAndLastReply(),
            "Area OS2.UTIL is not here yet: it was asked of our uplink 2:2476/7; you are "
            "linked when it arrives \r\r--- Zorvik/2 1.07 beta.2k\r");

  // The request to the uplink's robot: the password only in its subject.
  std::vector<StoredRequest> toUplink;
  for (StoredRequest& m : node_.Messages())
    if (m.header.destAddress == kUplink7)
      toUplink.push_back(m);
  // Exactly one request went to the uplink; every message is printed on failure.
  ASSERT_EQ(toUplink.size(), 1u) << Texts(node_.Messages());
  EXPECT_EQ(HeaderText(toUplink[0].header.toName), "AllFix");
  EXPECT_EQ(HeaderText(toUplink[0].header.fromName), "Sys Op");
  EXPECT_EQ(HeaderText(toUplink[0].header.subject), "UpPass7");
  // "+OS2.UTIL\r\r" is 11 characters: the plus, 8 for the tag and two CRs.
  EXPECT_EQ(toUplink[0].text.substr(toUplink[0].text.find('+'), 11), "+OS2.UTIL\r\r");
  // The uplink's robot password must not reach the log.
  EXPECT_EQ(node_.Log().find("UpPass7"), std::string::npos);
  EXPECT_NE(node_.Log().find("Area OS2.UTIL asked of uplink 2:2476/7.0 for 2:240/5.0"),
            std::string::npos);

  // A second downlink joins without a second request to the uplink; asking
  // again is answered as waiting.
  FromPoint("+OS2.UTIL");
  // The point joins the waiting list of the pending request ("is asked"); the node asking again
  // gets "for you already".
  EXPECT_NE(ScanAndLastReply().find("it is asked of our uplink 2:2476/7"), std::string::npos);
  FromNode("+OS2.UTIL");
  EXPECT_NE(ScanAndLastReply().find("was asked of our uplink 2:2476/7 for you already"),
            std::string::npos);
  std::size_t uplinkRequests = 0;
  for (const StoredRequest& m : node_.Messages())
    uplinkRequests += m.header.destAddress == kUplink7;
  EXPECT_EQ(uplinkRequests, 1u);

  RunResult run = node_.Run({"list", "nodes"});
  EXPECT_NE(run.output.find("OS2.UTIL             2:2476/7.0           2:240/5.0"),
            std::string::npos)
      << run.output;
  // The listing must not show the uplink's robot password either.
  EXPECT_EQ(run.output.find("UpPass7"), std::string::npos);
  run = node_.Run({"query", "5"});
  EXPECT_NE(run.output.find("Downlink '2:240/5.0' waits for area 'OS2.UTIL', asked of uplink "
                            "2:2476/7.0"),
            std::string::npos)
      << run.output;

  // The first file of the area comes in from the uplink side; uplink 2:2476/7 creates FILES areas
  // automatically.
  ReceiveNews("OS2TOOL.ZIP", "OS2.UTIL");
  run = node_.Run({"tick"});
  EXPECT_EQ(run.exitCode & 8, 8) << run.output;
  // The new area is linked to both waiting downlinks, in the order they asked.
  EXPECT_EQ(node_.ConfigValue("AREA OS2.UTIL", "Downlinks"), "2:240/5.0 2:240/6.1");
  EXPECT_NE(FlowOf(node_, "00f00005").find("OS2TOOL.ZIP"), std::string::npos) << run.output;
  EXPECT_NE(FlowOf(node_, "00000001").find("OS2TOOL.ZIP"), std::string::npos);
  // The pending list is gone once its only entry is served.
  EXPECT_FALSE(test::FileExists(node_.Sub("hold/ZVUPREQ.LST")));
  std::size_t told = 0;
  for (const StoredRequest& reply : node_.Replies()) {
    if (reply.text.find("Area OS2.UTIL, which you asked for, has arrived") != std::string::npos)
      ++told;
  }
  // Each waiting downlink is told once that the area arrived.
  EXPECT_EQ(told, 2u) << Texts(node_.Replies());
}

// A run killed at any moment neither loses the area asked of the uplink nor
// asks the uplink twice: the next scan finishes the request.
TEST_P(RobotMore, KilledRunAsksTheUplinkExactlyOnce) {
  // A fresh node for each delay keeps the kills apart; the delays spread the kill over the run.
  for (long delay : {0L, 3000L, 8000L, 15000L, 30000L, 60000L, 120000L}) {
    RequestNode node(GetParam());
    node.Configure("", kSections);
    test::WriteFile(node.Sub("fwd7.lst"), "OS2.UTIL   OS/2 utilities\r\n");
    ASSERT_TRUE(node.Request("secret", "+OS2.UTIL"));
    (void)test::RunZorvikKilledAfter(node.root(), {"scan"}, delay);
    // 0 when the killed run had finished everything, 4 when this run still answered the request.
    const RunResult again = node.Run();
    ASSERT_TRUE(again.exitCode == 0 || again.exitCode == 4) << again.output;

    std::size_t asked = 0;
    std::size_t answered = 0;
    for (const StoredRequest& m : node.Messages()) {
      asked += m.header.destAddress == kUplink7;
      answered += m.text.find("it was asked of our uplink") != std::string::npos;
    }
    EXPECT_EQ(asked, 1u) << "delay " << delay;
    EXPECT_EQ(answered, 1u) << "delay " << delay;
    // No file has arrived, so the pending entry, tag, uplink and downlink, must still be on
    // record.
    EXPECT_NE(test::ReadFile(node.Sub("hold/ZVUPREQ.LST")).find("OS2.UTIL 2:2476/7.0 2:240/5.0"),
              std::string::npos)
        << delay;
  }
}

TEST_P(RobotMore, ResendSendsOneListedFileOfALinkedArea) {
  // GONE.TXT is listed but has no file; UTIL is linked only to the point, not to 2:240/5.
  test::WriteFile(node_.Sub("areas/news/FILES.BBS"),
                  "NEWS1.TXT First news\r\nNEWS2.TXT Second news\r\nGONE.TXT Not on disk\r\n");
  test::WriteFile(node_.Sub("areas/news/NEWS1.TXT"), "one");
  test::WriteFile(node_.Sub("areas/news/NEWS2.TXT"), "two");
  test::WriteFile(node_.Sub("areas/util/FILES.BBS"), "TOOL.ZIP A tool\r\n");
  test::WriteFile(node_.Sub("areas/util/TOOL.ZIP"), "tool");

  // Lines test a lowercase name, a name with an area, a missing file, an unlinked area, a relative
  // path and a bare command.
  FromNode("%resend news2.txt\r%RESEND NEWS1.TXT NEWS\r%resend gone.txt\r"
           "%resend tool.zip util\r%resend ../areas/news/NEWS1.TXT\r%resend\r");
  EXPECT_EQ(ScanAndLastReply(),
            "Command %resend :\r\r"
            "Sending again : 'NEWS2.TXT' from area 'NEWS'\r"
            "Sending again : 'NEWS1.TXT' from area 'NEWS'\r"
            "Not found     : 'GONE.TXT' in your areas\r"
            "Not linked to : 'UTIL' -> resend not possible\r"
            "Not found     : '../AREAS/NEWS/NEWS1.TXT' in your areas\r"
            "Ignored line  : '%RESEND' - write %RESEND NAME [AREA]\r"
            "\r--- Zorvik/2 1.07 beta.2k\r");
  const std::string flow = FlowOf(node_, "00f00005");
  EXPECT_NE(flow.find("areas/news/NEWS2.TXT\r\n"), std::string::npos) << flow;
  EXPECT_NE(flow.find("areas/news/NEWS1.TXT\r\n"), std::string::npos) << flow;
  // Nothing is sent from an area the downlink is not linked to.
  EXPECT_EQ(flow.find("TOOL.ZIP"), std::string::npos);
}

TEST_P(RobotMore, MasksReachTheGrantedGroupsWithinTheAreaLimit) {
  // Reconfiguring replaces the fixture's ZORVIK.CFG; the new downlink may hold at most three
  // areas.
  node_.Configure("", std::string(kSections) +
                          "[AREA OS2.A]\nGroup FILES\nPath areas/a\n"
                          "[AREA OS2.B]\nGroup FILES\nPath areas/b\n"
                          "[AREA OS2.SECRET]\nGroup PRIVATE\nPath areas/s\n"
                          "[AREA DOS.C]\nGroup FILES\nPath areas/c\n"
                          "[DOWNLINK 2:240/7.0]\nPassword Seven\nGroups FILES\nMaxAreas 3\n");
  // Traced: +OS2.* links OS2.A and OS2.B, skipping OS2.SECRET of an ungranted group; +NEWS makes
  // three; +DOS.C hits the limit; -os2.? frees two; +DOS.* then links DOS.C; +XYZ* matches
  // nothing.
  ASSERT_TRUE(node_.Put("Sam Seven", FidoAddress{2, 240, 7, 0}, "Zorvik", kNodeMain, "seven",
                        "+OS2.*\r+NEWS\r+DOS.C\r-os2.?\r+DOS.*\r+XYZ*\r"));
  EXPECT_EQ(ScanAndLastReply(),
            "Linked to area : OS2.A \r"
            "\rLinked to area : OS2.B \r"
            "\rLinked to area : NEWS \r"
            "\rNot linked to area : DOS.C (you are linked to 3 areas, the limit of this node) \r"
            "\rUnlinked from area : OS2.A \r"
            "\rUnlinked from area : OS2.B \r"
            "\rLinked to area : DOS.C \r"
            "\rNo area of your groups matches : XYZ* \r"
            "\r--- Zorvik/2 1.07 beta.2k\r");
  // An area whose last downlink is removed, or which never had one, has no Downlinks key at all.
  EXPECT_EQ(node_.ConfigValue("AREA OS2.SECRET", "Downlinks"), "<none>");
  EXPECT_EQ(node_.ConfigValue("AREA DOS.C", "Downlinks"), "2:240/7.0");
  EXPECT_EQ(node_.ConfigValue("AREA NEWS", "Downlinks"), "2:240/5.0 2:240/6.1 2:240/7.0");

  // The console takes the same masks, within the node's groups.
  RunResult run = node_.Run({"link", "os2.*", "2:240/6.1"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Node '2:240/6.1' linked to Area 'OS2.A' by mask 'OS2.*'"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(node_.ConfigValue("AREA OS2.B", "Downlinks"), "2:240/6.1");
  EXPECT_EQ(node_.ConfigValue("AREA OS2.SECRET", "Downlinks"), "<none>");
  // The short address 2:240/7 is matched as 2:240/7.0.
  run = node_.Run({"unlink", "DOS.?", "2:240/7"});
  EXPECT_NE(run.output.find("Node '2:240/7.0' unlinked from Area 'DOS.C' by mask 'DOS.?'"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(node_.ConfigValue("AREA DOS.C", "Downlinks"), "<none>");
  // Only OS2.SECRET ends in SECRET here, and it belongs to PRIVATE, which 2:240/7 is not granted.
  run = node_.Run({"link", "*SECRET", "2:240/7"});
  EXPECT_NE(run.output.find("No area of the Groups of Downlink '2:240/7.0' matches '*SECRET'"),
            std::string::npos)
      << run.output;
}

}  // namespace
}  // namespace zorvik
