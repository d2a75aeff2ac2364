// The netmail robot under stress: runs killed before any of their file
// system calls and then finished by a clean run, and hostile requests that
// try to flood the node with replies or lock a downlink out.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fault_util.h"
#include "request_node.h"
#include "strace_run.h"

namespace zorvik {
namespace {

using test::kDownlink;
using test::RequestNode;
using test::RunResult;
using test::StoredRequest;

int Count(const std::vector<StoredRequest>& replies, const std::string& text) {
  return static_cast<int>(std::count_if(replies.begin(), replies.end(), [&](const auto& r) {
    return r.text.find(text) != std::string::npos;
  }));
}

std::string Texts(const std::vector<StoredRequest>& messages) {
  std::string all;
  for (const StoredRequest& m : messages)
    all += "<" + m.text.substr(0, 200) + ">\n";
  return all;
}

// Files of dir (and its subdirectories) whose names match the test.
std::vector<std::string> FilesWhere(const std::string& dir,
                                    const std::function<bool(const std::string&)>& match) {
  std::vector<std::string> found;
  for (const std::string& name : test::ListDir(dir)) {
    const std::string path = dir + "/" + name;
    if (std::filesystem::is_directory(path)) {
      for (std::string& sub : FilesWhere(path, match))
        found.push_back(std::move(sub));
    } else if (match(name)) {
      found.push_back(path);
    }
  }
  return found;
}

bool EndsWithNoCase(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size())
    return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[name.size() - suffix.size() + i])) !=
        std::tolower(static_cast<unsigned char>(suffix[i])))
      return false;
  }
  return true;
}

// The folders the kill test runs over: a *.msg folder whose requests are
// marked, and a Squish base whose requests are deleted (a deletion moves the
// messages behind it) or marked (the Received bit written in place).
struct KillCase {
  const char* folder;
  bool deleteRequests;
};

void PrintTo(const KillCase& c, std::ostream* out) {
  *out << c.folder << (c.deleteRequests ? ", DeleteRequests" : "");
}

// Three requests of the downlink 2:240/5, taken in one batch: a link, an
// unlink and a password change.
void PutThreeRequests(RequestNode& node, const KillCase& c) {
  node.Configure(c.deleteRequests ? "MISC           DeleteRequests\n" : "");
  ASSERT_TRUE(node.Request("secret", "news\r"));
  ASSERT_TRUE(node.Request("secret", "-util\r"));
  ASSERT_TRUE(node.Request("secret", "%pwd newpw\r"));
}

// After whatever the first run did and a clean run: each request answered
// exactly once, every edit made and answered, nothing half-written, no flag
// or journal left.
void ExpectThreeRequestsDone(RequestNode& node, const KillCase& c, const std::string& context) {
  SCOPED_TRACE(context);
  const std::vector<StoredRequest> all = node.Messages();
  int received = 0;
  int requests = 0;
  for (const StoredRequest& m : all) {
    if (HeaderText(m.header.toName) != "Zorvik")
      continue;
    ++requests;
    received += (m.header.attributes & kMsgAttrReceived) != 0 ? 1 : 0;
  }
  EXPECT_EQ(requests, c.deleteRequests ? 0 : 3);
  EXPECT_EQ(received, requests);
  const std::vector<StoredRequest> replies = node.Replies();
  EXPECT_EQ(replies.size(), 3u) << Texts(replies);
  EXPECT_EQ(Count(replies, "Linked to area : NEWS"), 1) << Texts(replies);
  EXPECT_EQ(Count(replies, "Unlinked from area : UTIL"), 1) << Texts(replies);
  EXPECT_EQ(Count(replies, "Your new password : 'NEWPW'"), 1) << Texts(replies);
  EXPECT_EQ(node.ConfigValue("DOWNLINK 2:240/5.0", "Password"), "NEWPW");
  EXPECT_TRUE(ContainsWord(node.ConfigValue("AREA NEWS", "Downlinks"), "2:240/5.0"));
  EXPECT_FALSE(ContainsWord(node.ConfigValue("AREA UTIL", "Downlinks"), "2:240/5.0"));
  const auto empty = FilesWhere(node.Sub("netmail"), [&](const std::string& name) {
    return EndsWithNoCase(name, ".msg") && test::ReadFile(node.Sub("netmail/" + name)).empty();
  });
  EXPECT_TRUE(empty.empty()) << empty.front();
  EXPECT_TRUE(FilesWhere(node.Sub("hold"), [](const std::string& name) {
                return name.rfind("ZVRQ", 0) == 0;
              }).empty());
  EXPECT_TRUE(FilesWhere(node.Sub("out"), [](const std::string& name) {
                return EndsWithNoCase(name, ".bsy");
              }).empty());
}

class RequestScanKilled : public ::testing::TestWithParam<KillCase> {};

INSTANTIATE_TEST_SUITE_P(Folders, RequestScanKilled,
                         ::testing::Values(KillCase{"netmail", false},
                                           KillCase{"$netmail/robot", true},
                                           KillCase{"$netmail/robot", false}),
                         [](const auto& info) {
                           const bool squish = info.param.folder[0] == '$';
                           return std::string(squish ? "Squish" : "Msg") +
                                  (info.param.deleteRequests ? "Deleted" : "Marked");
                         });

// A scan killed before any one of its file system calls, then a clean scan:
// no request of the batch is lost or answered twice, and every edit made is
// answered.
TEST_P(RequestScanKilled, EveryRequestIsTakenExactlyOnce) {
  std::string why;
  if (!test::StraceAvailable(&why))
    GTEST_SKIP() << why;
  // A RAM disk makes the many fsyncs of some hundred runs cost nothing.
  struct RamTemp {
    RamTemp() : old(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "") {
      if (::access("/dev/shm", W_OK) == 0)
        setenv("TMPDIR", "/dev/shm", 1);
    }
    ~RamTemp() {
      if (old.empty())
        unsetenv("TMPDIR");
      else
        setenv("TMPDIR", old.c_str(), 1);
    }
    std::string old;
  } ramTemp;
  const KillCase c = GetParam();
  std::vector<test::StopPoint> points;
  {
    RequestNode node(c.folder);
    PutThreeRequests(node, c);
    points = test::StopPoints(node.root(), {"scan"}, test::kFileChangingCalls);
    ExpectThreeRequestsDone(node, c, "a run that is not stopped");
  }
  ASSERT_GT(points.size(), 20u);
  int killed = 0;
  for (const test::StopPoint& point : points) {
    const std::string where = point.name + " #" + std::to_string(point.n);
    RequestNode node(c.folder);
    PutThreeRequests(node, c);
    const RunResult stopped =
        test::RunZorvikStopped(node.root(), {"scan"}, point.name, "KILL", point.n);
    if (stopped.exitCode == 128 + 9)
      ++killed;
    const RunResult clean = node.Run();
    // 0 when the stopped run had done all but its last words.
    EXPECT_EQ(clean.exitCode & ~4, 0) << where << clean.output;
    ExpectThreeRequestsDone(node, c, "killed before " + where + "\n" + node.Log());
    if (HasFailure())
      return;
  }
  const int runs = static_cast<int>(points.size());
  // Every one of them was stopped where it was meant to be.
  EXPECT_EQ(killed, runs);
}

// Two requests of one batch that draw the same reply, killed once the first
// reply is in the folder but before it went on record: the next run takes
// that message for the first request's reply only, and writes the second.
TEST(RequestScanJournal, SameReplyOfTwoRequestsIsFoundOnceAfterAKill) {
  std::string why;
  if (!test::StraceAvailable(&why))
    GTEST_SKIP() << why;
  RequestNode node;
  node.Configure();
  ASSERT_TRUE(node.Request("secret", "%QUERY\r"));
  ASSERT_TRUE(node.Request("secret", "%query\r"));
  // A reply goes into place with a link of its whole file: the second link
  // would be the second reply.
  const RunResult stopped = test::RunZorvikStopped(node.root(), {"scan"}, "link", "KILL", 2);
  ASSERT_EQ(stopped.exitCode, 128 + 9) << stopped.output;
  ASSERT_EQ(node.Replies().size(), 1u);
  EXPECT_EQ(node.Run().exitCode, 4);
  const std::vector<StoredRequest> replies = node.Replies();
  ASSERT_EQ(replies.size(), 2u) << Texts(replies);
  EXPECT_EQ(replies[0].text, replies[1].text);
}

// A request whose journal cannot be written is not taken: nothing of it
// happens, the run says why on standard error, and a later run answers it.
TEST(RequestScanJournal, RequestWithoutJournalIsLeftForALaterRun) {
  RequestNode node;
  node.Configure();
  ASSERT_TRUE(node.Request("secret", "news\r%pwd newpw\r"));
  const std::string config = node.Config();
  // A HoldDir that is read-only: the journal cannot be written there.
  const std::string blockedDir = node.Sub("hold/blocked");
  std::filesystem::create_directories(blockedDir);
  std::string why;
  if (!test::MountRamDisk(blockedDir, 1 << 20, &why))
    GTEST_SKIP() << "no RAM disk here: " << why;
  ASSERT_TRUE(test::SetRamDiskReadOnly(blockedDir, true));
  std::string blocked = config;
  blocked.replace(blocked.find("HoldDir        hold"), 19, "HoldDir        hold/blocked");
  test::WriteFile(node.Sub("ZORVIK.CFG"), blocked);

  const RunResult failed = test::RunZorvik(node.root(), {"scan"}, {{"TZ", "UTC"}}, true);
  test::UnmountRamDisk(blockedDir);
  EXPECT_NE(failed.errors.find("The request from 2:240/5.0 in netmail was not taken"),
            std::string::npos)
      << failed.errors;
  EXPECT_NE(failed.exitCode & 32, 0) << failed.errors;
  EXPECT_NE(node.Log().find("was not taken"), std::string::npos);
  EXPECT_TRUE(node.Replies().empty());
  EXPECT_EQ(node.ConfigValue("DOWNLINK 2:240/5.0", "Password"), "Secret");

  test::WriteFile(node.Sub("ZORVIK.CFG"), config);
  EXPECT_EQ(node.Run().exitCode, 4);
  const std::vector<StoredRequest> replies = node.Replies();
  EXPECT_EQ(Count(replies, "Linked to area : NEWS"), 1) << Texts(replies);
  EXPECT_EQ(Count(replies, "Your new password : 'NEWPW'"), 1) << Texts(replies);
  EXPECT_EQ(node.ConfigValue("DOWNLINK 2:240/5.0", "Password"), "NEWPW");
}

// Requests meant to flood the node or lock the downlink out: the replies
// stay few, the password stays usable, and the downlink is answered next
// time with the password it had.
class HostileRequests : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(BothBaseTypes, HostileRequests,
                         ::testing::Values("netmail", "$netmail/robot"),
                         [](const auto& info) {
                           return std::string(info.param[0] == '$' ? "Squish" : "Msg");
                         });

TEST_P(HostileRequests, RepliesAreBoundedAndNothingLocksOut) {
  std::string manyLines;
  for (int i = 0; i < 20000; ++i)
    manyLines += "NOSUCH" + std::to_string(i) + "\r";
  std::string huge(12u << 20, 'x');
  for (std::size_t i = 70; i < huge.size(); i += 71)
    huge[i] = '\r';
  std::string manyAreas;
  for (int i = 0; i < 1500; ++i)
    manyAreas += "[AREA FILLER" + std::to_string(i) + "]\nGroup FILES\nPath areas/f\n";
  struct Case {
    const char* name;
    std::string subject;
    std::string text;
    bool restNotRead;
    const char* expected;
    bool manyAreas = false;  // listings that would fill dozens of messages
  } cases[] = {
      {"20000 lines", "secret", manyLines, true, "Unknown Area : NOSUCH255"},
      {"12 MB", "secret -Q", huge, true, "Unknown Area : XXX"},
      {"blanks in the password", "secret", "%pwd new word\r", false, "refused"},
      {"5000 characters", "secret", "%pwd " + std::string(5000, 'a') + "\r", false, "refused"},
      {"control characters", "secret", "%pwd ab\x02\x7f" "c\rnews\x03\r", false, "refused"},
      {"every listing", "secret -L -Q -U -H", "%list\r%query\rnews\r%pwd\r", false,
       "were left out", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestNode node(GetParam());
    node.Configure("", std::string(test::kRequestNodeSections) + (c.manyAreas ? manyAreas : ""));
    ASSERT_TRUE(node.Request(c.subject, c.text));
    const RunResult run = node.Run();
    EXPECT_EQ(run.exitCode, 4) << run.output.substr(0, 2000);
    std::vector<StoredRequest> replies = node.Replies();
    EXPECT_GE(replies.size(), 1u);
    EXPECT_LE(replies.size(), 10u);
    EXPECT_GE(Count(replies, c.expected), 1) << Texts(replies);
    if (c.manyAreas) {
      // The change and its report go out whatever the listings drew.
      EXPECT_EQ(replies.size(), 10u);
      EXPECT_EQ(Count(replies, "Linked to area : NEWS"), 1) << Texts(replies);
      EXPECT_EQ(Count(replies, "Your current password"), 1) << Texts(replies);
    }
    EXPECT_EQ(Count(replies, "the rest was not read"), c.restNotRead ? 1 : 0);
    EXPECT_EQ(node.ConfigValue("DOWNLINK 2:240/5.0", "Password"), "Secret");

    // The downlink is still answered with its password.
    ASSERT_TRUE(node.Request("SECRET", "%pwd\r"));
    EXPECT_EQ(node.Run().exitCode, 4);
    const std::size_t before = replies.size();
    replies = node.Replies();
    ASSERT_EQ(replies.size(), before + 1);
    EXPECT_NE(replies.back().text.find("Your current password : 'Secret'"), std::string::npos)
        << replies.back().text;
  }
}

}  // namespace
}  // namespace zorvik
