// The netmail robot run end to end: requests put into a *.msg folder or a
// Squish base, `zorvik scan`, and the replies and the configuration read
// back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "request_node.h"
#include "tick_node.h"

namespace zorvik {
namespace {

using test::kDownlink;
using test::kNodeAka;
using test::kNodeMain;
using test::kPointDownlink;
using test::RequestNode;
using test::RunResult;
using test::StoredRequest;

// The tear line that ends every reply checked below, so each expected text is built as body +
// kTear.
constexpr char kTear[] = "\r--- Zorvik/2 1.07 beta.2k\r";

// Joins the texts, each in angle brackets and followed by a newline, only for failure output; two
// messages "a" and "b" give "<a>\n<b>\n".
std::string Texts(const std::vector<StoredRequest>& messages) {
  std::string all;
  for (const StoredRequest& m : messages)
    all += "<" + m.text + ">\n";
  return all;
}

// Each test is given a base path as its parameter, and the constructor builds a fresh RequestNode
// from it, so no test sees another's messages or configuration.
class RequestScan : public ::testing::TestWithParam<const char*> {
 protected:
  RequestScan() : node_(GetParam()) {}
  RequestNode node_;
};

// Every test runs twice: once against a *.msg folder and once against a Squish base, which is the
// path with a leading '$'.
INSTANTIATE_TEST_SUITE_P(BothBaseTypes, RequestScan,
                         ::testing::Values("netmail", "$netmail/robot"),
                         [](const auto& info) {
                           // The suffix names the base type by the path's first character: '$'
                           // gives "Squish" and anything else gives "Msg".
                           return std::string(info.param[0] == '$' ? "Squish" : "Msg");
                         });

TEST_P(RequestScan, LinksUnlinksAndAnswersWithResultsAndQuery) {
  node_.Configure();
  // The "-Q" after the password in the subject asks for a separate query reply. The indented "
  // secret" is still read as area SECRET, and no reply line mentions the lines from the "---
  // GoldED" tear line on.
  ASSERT_TRUE(node_.Request("secret -Q",
                            "news\r-util\r  secret\rnosuch\r%bogus\r--- GoldED\r\x01Via x\r"));

  const RunResult run = node_.Run();
  EXPECT_EQ(run.exitCode, 4) << run.output;

  const std::vector<StoredRequest> replies = node_.Replies();
  // Exactly two replies: the area commands together in one reply, and the query in a second.
  ASSERT_EQ(replies.size(), 2u) << Texts(node_.Messages()) << run.output;
  EXPECT_EQ(replies[0].text,
            std::string("Linked to area : NEWS \r"
                        "\rUnlinked from area : UTIL \r"
                        "\r2:240/5.0 not authorized in area : SECRET \r"
                        "\rUnknown Area : NOSUCH \r"
                        "\rIllegal command : '%BOGUS' \r") +
                kTear);
  EXPECT_EQ(replies[1].text,
            std::string("Command %query :\r\r"
                        "You are currently connected to following Groups / Areas : \r\r"
                        "   NEWS          [FILES] News of the day\r"
                        "\r\r") +
                kTear);
  for (const StoredRequest& reply : replies) {
    const MessageHeader& h = reply.header;
    EXPECT_EQ(HeaderText(h.toName), "Joe Downlink");
    EXPECT_EQ(HeaderText(h.subject), "Your recent request");
    EXPECT_EQ(h.origAddress, kNodeMain);
    EXPECT_EQ(h.destAddress, kDownlink);
    EXPECT_NE(h.attributes & kMsgAttrLocal, 0u);
    EXPECT_EQ(h.attributes & (kMsgAttrKillSent | kMsgAttrReceived), 0u);
  }
  const StoredRequest request = node_.Messages().front();
  // The processed request is marked Received, and that mark is what makes the second run below
  // skip it.
  EXPECT_NE(request.header.attributes & kMsgAttrReceived, 0u);

  // The requester is appended after the existing downlink in NEWS, removed from UTIL, and SECRET
  // stays empty because the link was refused.
  EXPECT_EQ(node_.ConfigValue("AREA NEWS", "Downlinks"), "2:240/6.1 2:240/5.0");
  EXPECT_EQ(node_.ConfigValue("AREA UTIL", "Downlinks"), "2:240/6.1");
  EXPECT_EQ(node_.ConfigValue("AREA SECRET", "Downlinks"), "");
  EXPECT_NE(node_.Log().find("Processing request from 2:240/5.0"), std::string::npos);
  // Console lines carry a " ... " prefix, while the log line is checked without it.
  EXPECT_NE(run.output.find(" ... Processing request from 2:240/5.0\n"), std::string::npos);

  // Taken once: a second run answers nothing.
  const RunResult again = node_.Run();
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_EQ(node_.Replies().size(), 2u);
}

TEST_P(RequestScan, RefusesStrangersAndTouchesNothingButRequests) {
  node_.Configure();
  // Password-Error: from the main address and without Kill/Sent whatever the
  // downlink's Flags say.
  ASSERT_TRUE(node_.Put("Pete Point", kPointDownlink, "Zorvik", kNodeAka, "wrong -L", "NEWS\r"));
  ASSERT_TRUE(node_.Put("Stranger", {2, 240, 77, 0}, "robot", kNodeMain, "x", "NEWS\r"));
  // Not requests: another node's robot, the robot's own name, another
  // recipient, one already taken, and an empty text (only marked).
  ASSERT_TRUE(node_.Put("Joe Downlink", kDownlink, "Zorvik", {2, 240, 999, 0}, "secret", "NEWS"));
  ASSERT_TRUE(node_.Put("Zorvik/2", kDownlink, "Zorvik", kNodeMain, "secret", "NEWS"));
  ASSERT_TRUE(node_.Put("Joe Downlink", kDownlink, "Sys Op", kNodeMain, "secret", "NEWS"));
  ASSERT_TRUE(node_.Put("Joe Downlink", kDownlink, "Zorvik", kNodeMain, "secret", "NEWS",
                        kMsgAttrReceived | kMsgAttrPrivate));
  // An empty text is only marked Received and gets no reply, so there are just two replies here.
  ASSERT_TRUE(node_.Put("Joe Downlink", kDownlink, "Zorvik", kNodeMain, "secret -Q -H", ""));

  const RunResult run = node_.Run();
  EXPECT_EQ(run.exitCode, 4) << run.output;
  const std::vector<StoredRequest> replies = node_.Replies();
  ASSERT_EQ(replies.size(), 2u) << Texts(replies);
  EXPECT_EQ(replies[0].text, std::string(" Password-Error !!\r\r") + kTear);
  EXPECT_EQ(replies[0].header.destAddress, kPointDownlink);
  EXPECT_EQ(replies[0].header.origAddress, kNodeMain);
  EXPECT_EQ(replies[0].header.attributes & kMsgAttrKillSent, 0u);
  EXPECT_EQ(HeaderText(replies[0].header.toName), "Pete Point");
  EXPECT_EQ(replies[1].text, std::string("You are not allowed to use Zorvik/2 !\r\r") + kTear);
  EXPECT_EQ(replies[1].header.destAddress, (FidoAddress{2, 240, 77, 0}));

  const std::vector<StoredRequest> all = node_.Messages();
  // Nine messages: the seven put above plus the two replies.
  ASSERT_EQ(all.size(), 9u);
  // Received flags in put order: the two refused requests are marked; the other node's robot, the
  // robot's own name and the other recipient are untouched; the already taken one keeps its flag;
  // the empty one is marked.
  const std::uint32_t expected[] = {kMsgAttrReceived, kMsgAttrReceived, 0, 0, 0,
                                    kMsgAttrReceived, kMsgAttrReceived};
  // Only the first seven are checked, since the last two are the replies.
  for (std::size_t i = 0; i < 7; ++i)
    EXPECT_EQ(all[i].header.attributes & kMsgAttrReceived, expected[i]) << "message " << i;
  // NEWS is unchanged because no request here was accepted.
  EXPECT_EQ(node_.ConfigValue("AREA NEWS", "Downlinks"), "2:240/6.1");
}

TEST_P(RequestScan, AkaMatchKillSLinkModeAndPassword) {
  node_.Configure();
  // The subject "POINT" matches the stored password 'Point' regardless of case. A bare "%tic"
  // reports the current mode, so its output repeats that of "%tic none".
  ASSERT_TRUE(node_.Put("Pete Point", kPointDownlink, "Zorvik", kNodeAka, "POINT",
                        "%tic none\r%pwd newpass\r%tic\r"));
  const RunResult run = node_.Run();
  EXPECT_EQ(run.exitCode, 4) << run.output;

  const std::vector<StoredRequest> replies = node_.Replies();
  ASSERT_EQ(replies.size(), 2u) << Texts(replies);
  const std::string none = "Command %tic : \r\rFiles are sent to you now w/o TIC's (mode = \"none\")  \r\r";
  // Both %tic outputs go into one reply, and %pwd gets its own.
  EXPECT_EQ(replies[0].text, none + none + "\r" + kTear);
  EXPECT_EQ(replies[1].text,
            std::string("Command %pwd : \r\rYour old password : 'Point' \r"
                        "Your new password : 'NEWPASS' \r\r") +
                kTear);
  for (const StoredRequest& reply : replies) {
    EXPECT_EQ(reply.header.origAddress, kNodeAka);
    EXPECT_EQ(reply.header.destAddress, kPointDownlink);
    EXPECT_NE(reply.header.attributes & kMsgAttrKillSent, 0u);
  }
  // KillS accounts for the Kill/Sent on these replies, and AkaMatch for the aka as origin address.
  EXPECT_EQ(node_.ConfigValue("DOWNLINK 2:240/6.1", "Flags"), "KillS AkaMatch FileOnly");
  // Only the password line (and the comment put above it) is written anew.
  EXPECT_NE(node_.Config().find("; password remotely changed by downlink !\r\n"
                                "Password       NEWPASS\r\n"),
            std::string::npos)
      << node_.Config();
  // Neither the new nor the old password may appear in the log.
  EXPECT_EQ(node_.Log().find("NEWPASS"), std::string::npos);
  EXPECT_EQ(node_.Log().find("Point"), std::string::npos);

  // The new password is accepted in any case; sent to the main address,
  // the reply comes from the main address.
  ASSERT_TRUE(node_.Put("Pete Point", kPointDownlink, "Zorvik", kNodeMain, "newPass", "%query"));
  EXPECT_EQ(node_.Run().exitCode, 4);
  const std::vector<StoredRequest> more = node_.Replies();
  // The replies of both runs are listed together; the query reply of this run is the third.
  ASSERT_EQ(more.size(), 3u);
  EXPECT_EQ(more[2].text.substr(0, 16), "Command %query :");
  EXPECT_EQ(more[2].header.origAddress, kNodeMain);
}

TEST_P(RequestScan, DeleteRequestsSkipsNoneAndTakesNoneTwice) {
  // With DeleteRequests, processed requests are removed rather than marked.
  node_.Configure("MISC           DeleteRequests\n");
  ASSERT_TRUE(node_.Request("secret", "NEWS"));
  ASSERT_TRUE(node_.Put("Joe Downlink", kDownlink, "Sys Op", kNodeMain, "hello", "Hi"));
  // This second request unlinks NEWS, which the first request of the same run linked.
  ASSERT_TRUE(node_.Request("secret", "-NEWS\r+UTIL"));
  ASSERT_TRUE(node_.Put("Pete Point", kPointDownlink, "Zorvik", kNodeMain, "point", "%QUERY"));

  const RunResult run = node_.Run();
  EXPECT_EQ(run.exitCode, 4) << run.output;
  const std::vector<StoredRequest> all = node_.Messages();
  // Four messages remain: the one to Sys Op and three replies, one per request.
  ASSERT_EQ(all.size(), 4u) << Texts(all);
  EXPECT_EQ(HeaderText(all[0].header.toName), "Sys Op");
  // The message to another recipient is neither deleted nor marked.
  EXPECT_EQ(all[0].header.attributes & kMsgAttrReceived, 0u);
  const std::vector<StoredRequest> replies = node_.Replies();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].text.find("Linked to area : NEWS"), 0u) << Texts(all);
  EXPECT_EQ(
      replies[1].text.find("Unlinked from area : NEWS \r\r2:240/5.0 not authorized in area : UTIL"),
      0u);
  EXPECT_EQ(replies[2].text.find("Command %query :"), 0u);
  // Linked and unlinked within one run, NEWS ends where it started.
  EXPECT_EQ(node_.ConfigValue("AREA NEWS", "Downlinks"), "2:240/6.1");
}

TEST_P(RequestScan, SecondRequestOfOneRunSeesTheFirstOnesLinks) {
  node_.Configure();
  ASSERT_TRUE(node_.Request("Secret", "news"));
  // "%-all" removes the NEWS link made by the first request of this run as well as UTIL, and then
  // "news" links NEWS again.
  ASSERT_TRUE(node_.Request("SECRET", "%-all\rnews\r%query"));

  const RunResult run = node_.Run();
  EXPECT_EQ(run.exitCode, 4) << run.output;
  const std::vector<StoredRequest> replies = node_.Replies();
  // Three replies: the first request's link, this request's area commands, and its %query.
  ASSERT_EQ(replies.size(), 3u) << Texts(replies);
  EXPECT_EQ(replies[1].text, std::string("Command %-All :\r\r-NEWS\r-UTIL\r"
                                         "\r2:240/5.0 unlinked from all areas.\r\r"
                                         "\rLinked to area : NEWS \r") +
                                 kTear);
  EXPECT_NE(replies[2].text.find("   NEWS          [FILES] News of the day\r"), std::string::npos);
  // The query is built after "%-all", so UTIL, now unlinked, is absent.
  EXPECT_EQ(replies[2].text.find("UTIL"), std::string::npos);
  EXPECT_EQ(node_.ConfigValue("AREA NEWS", "Downlinks"), "2:240/6.1 2:240/5.0");
  EXPECT_EQ(node_.ConfigValue("AREA UTIL", "Downlinks"), "2:240/6.1");
}

TEST_P(RequestScan, HostileRequestsAreAnsweredInPiecesWithoutHarm) {
  node_.Configure("DEFAULTMSGLEN  2000\n");
  std::string lines;
  // 5000 lines ending in "\n" rather than "\r"; the line limit stops reading after 256 of them.
  for (int i = 0; i < 5000; ++i)
    lines += "AREA" + std::to_string(i) + "\n";
  ASSERT_TRUE(node_.Request("secret \xff\x01-\x80", lines));
  // An area named like a path, a %rescan with a path, a 7000-byte line, and a 10000-byte line
  // carrying a NUL and then "news".
  ASSERT_TRUE(node_.Request("secret", "../../etc\r%rescan ../\r" + std::string(7000, 'T') +
                                          "\r" + std::string(10000, 'T') +
                                          std::string("\0news\r", 6)));
  // A 7000-byte line of one non-ASCII byte, followed by a 1 MiB line.
  ASSERT_TRUE(node_.Request("secret", std::string(7000, '\xe4') + "\r" +
                                          std::string(1 << 20, '\xe4')));
  ASSERT_TRUE(node_.Put("Joe Downlink", {65535, 65535, 65535, 65535}, "Zorvik", kNodeMain,
                        std::string(72, 'S'), "news"));

  const RunResult run = node_.Run();
  EXPECT_EQ(run.exitCode, 4) << run.output.substr(0, 2000);
  const std::vector<StoredRequest> replies = node_.Replies();
  std::size_t unknown = 0;
  for (const StoredRequest& reply : replies) {
    EXPECT_LE(reply.text.size(), 2u * 2000u + 200u);
    std::size_t at = 0;
    while ((at = reply.text.find("Unknown Area : AREA", at)) != std::string::npos) {
      ++unknown;
      ++at;
    }
  }
  // The robot reads 256 lines and 8000 bytes of a request and says so.
  EXPECT_EQ(unknown, 256u);
  // At most ten pieces for each of the three downlink requests, plus the refusal.
  EXPECT_LE(replies.size(), 3u * 10u + 1u);
  const std::string all = Texts(replies);
  std::size_t notRead = 0;
  for (std::size_t at = 0; (at = all.find("the rest was not read", at)) != std::string::npos; ++at)
    ++notRead;
  // One "not read" note per cut request: the first by its line count, the second and third by
  // bytes.
  EXPECT_EQ(notRead, 3u);
  // Overlong request lines are quoted cut, once each; the line cut by the
  // byte limit is not read at all.
  EXPECT_NE(all.find("Unknown Area : " + std::string(256, 'T') + "... \r"), std::string::npos);
  std::size_t cutLines = 0;
  const std::string cutT = "Unknown Area : " + std::string(256, 'T');
  for (std::size_t at = 0; (at = all.find(cutT, at)) != std::string::npos; ++at)
    ++cutLines;
  EXPECT_EQ(cutLines, 1u) << all.substr(0, 9000);
  EXPECT_NE(all.find("Unknown Area : " + std::string(256, '\xe4') + "... \r"), std::string::npos);
  EXPECT_NE(all.find("Unknown Area : ../../ETC \r"), std::string::npos);
  // The %rescan argument gets its own differently worded "Unknown area" message.
  EXPECT_NE(all.find("Unknown area  : '../' \r"), std::string::npos);
  EXPECT_NE(replies.back().text.find("You are not allowed"), std::string::npos);
  EXPECT_EQ(node_.ConfigValue("AREA NEWS", "Downlinks"), "2:240/6.1");
  // Nothing was placed in the outbound.
  EXPECT_TRUE(test::ListDir(node_.Sub("out")).empty());
}

// Files of FILES.BBS in the area directory, dated daysAgo days back.
void PutAreaFile(const RequestNode& node, const std::string& name, int daysAgo) {
  // Writes the file, then sets its modification time daysAgo times 24 hours back; 60 days gives
  // 1440 hours.
  const std::string path = node.Sub("areas/news/" + name);
  test::WriteFile(path, "contents of " + name);
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo));
}

// Every line of every flow file under the outbound.
std::string FlowLines(const RequestNode& node) {
  std::string lines;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(node.Sub("out"))) {
    // Keeps extensions of four characters, dot included, that end in "lo"; ".hlo".substr(2) is
    // "lo", and ".clo" passes the same way.
    if (entry.path().extension().string().size() == 4 &&
        entry.path().extension().string().substr(2) == "lo")
      lines += test::ReadFile(entry.path().string());
  }
  return lines;
}

TEST_P(RequestScan, RescanSendsTheAreasRecentFilesWithTics) {
  node_.Configure();
  // FILES.BBS lists NEWS1.TXT with a continuation line, old.txt, GONE.TXT (which has no file), and
  // news2.txt in lower case with no description.
  test::WriteFile(node_.Sub("areas/news/FILES.BBS"),
                  "NEWS1.TXT First news\r\n OLD continuation\r\nold.txt Old news\r\n"
                  "GONE.TXT Listed but missing\r\nnews2.txt\r\n");
  // File ages are 0, 3 and 60 days against the default 30-day rescan window, so two files are
  // found.
  PutAreaFile(node_, "NEWS1.TXT", 0);
  PutAreaFile(node_, "NEWS2.TXT", 3);
  PutAreaFile(node_, "old.txt", 60);
  // "util, 5" narrows the window to 5 days, "5x" is refused as an extra parameter, and SECRET is
  // not linked for this point.
  ASSERT_TRUE(node_.Put("Pete Point", kPointDownlink, "Zorvik", kNodeMain, "point",
                        "%rescan news\r%RESCAN util, 5\r%rescan news,5x\r%rescan secret"));

  const RunResult run = node_.Run();
  EXPECT_EQ(run.exitCode, 4) << run.output;
  const std::vector<StoredRequest> replies = node_.Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].text,
            std::string("Command %rescan :\r\r"
                        "Now scanning  : 'NEWS' for files not older than 30 days\r"
                        "                 2 file(s) found and forwarded\r"
                        "Now scanning  : 'UTIL' for files not older than 5 days\r"
                        "Ignored line  : '%RESCAN NEWS,5X' - illegal extra parameter(s)\r"
                        "Not linked to : 'SECRET' -> rescan not possible\r") +
                kTear);
  EXPECT_NE(node_.Log().find("Rescan: 2 file(s) sent to node '2:240/6.1'"), std::string::npos);

  const std::string flow = FlowLines(node_);
  // NEWS2.TXT is sent under the case found on disk, although FILES.BBS lists it in lower case.
  EXPECT_NE(flow.find("areas/news/NEWS1.TXT\r\n"), std::string::npos) << flow;
  EXPECT_NE(flow.find("areas/news/NEWS2.TXT\r\n"), std::string::npos) << flow;
  EXPECT_EQ(flow.find("old.txt"), std::string::npos);
  EXPECT_EQ(flow.find("GONE"), std::string::npos);
  // Each file is followed by its TIC, which the mailer deletes after sending.
  std::string tics;
  // TIC lines start with "^" after a CRLF: "at" points at the '\n', at + 2 is the path's first
  // character, and the path runs up to the next '\r'.
  for (std::size_t at = flow.find("\n^"); at != std::string::npos; at = flow.find("\n^", at + 1))
    tics += test::ReadFile(flow.substr(at + 2, flow.find('\r', at) - at - 2));
  EXPECT_NE(tics.find("Area NEWS\r\n"), std::string::npos) << tics;
  EXPECT_NE(tics.find("File NEWS1.TXT\r\n"), std::string::npos) << tics;
  EXPECT_NE(tics.find("Desc First news\r\n"), std::string::npos) << tics;
  EXPECT_NE(tics.find("File NEWS2.TXT\r\n"), std::string::npos) << tics;
}

// A run killed at any moment neither answers a request twice nor loses the
// configuration edit of a request it answered.
TEST_P(RequestScan, KilledRunNeverAnswersTwiceNorLosesAnsweredEdits) {
  // Each value is a kill delay for a scan run, so the kill lands at a different stage of the run
  // each time.
  for (long delay : {0L, 3000L, 8000L, 15000L, 30000L, 60000L, 120000L}) {
    // A fresh node for every delay, so no kill leaves state behind for the next.
    RequestNode node(GetParam());
    node.Configure();
    ASSERT_TRUE(node.Request("secret", "news\r%pwd changed"));
    (void)test::RunZorvikKilledAfter(node.root(), {"scan"}, delay);
    const RunResult again = node.Run();
    // The follow-up run exits with 0 if the killed run had already answered, or 4 if it answers
    // now.
    ASSERT_TRUE(again.exitCode == 0 || again.exitCode == 4) << again.output;

    std::size_t linked = 0;
    std::size_t changed = 0;
    for (const StoredRequest& reply : node.Replies()) {
      linked += reply.text.find("Linked to area : NEWS") != std::string::npos;
      changed += reply.text.find("Your new password") != std::string::npos;
    }
    EXPECT_LE(linked, 1u) << "delay " << delay;
    EXPECT_LE(changed, 1u) << "delay " << delay;
    // Any reply that reports the link requires the configuration edit to be present too, even when
    // the run was killed right after replying.
    if (linked == 1) {
      EXPECT_EQ(node.ConfigValue("AREA NEWS", "Downlinks"), "2:240/6.1 2:240/5.0") << delay;
    }
    if (changed == 1) {
      EXPECT_EQ(node.ConfigValue("DOWNLINK 2:240/5.0", "Password"), "CHANGED") << delay;
    }
  }
}

}  // namespace
}  // namespace zorvik
