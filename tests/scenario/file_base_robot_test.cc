// The robot's %FIND and %NEW: answers from the file base, for the areas the
// requester may see only; the lines are no area requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request_node.h"

namespace zorvik {
namespace {

using test::RequestNode;
using test::RunResult;
using test::StoredRequest;
using test::WriteFile;

// Three areas each get a file and a FILES.BBS; reindex turns them into the file base that %FIND
// and %NEW search.
TEST(FileBaseRobot, FindAndNewAnswerForTheVisibleAreas) {
  RequestNode node;
  node.Configure();
  WriteFile(node.Sub("areas/news/DAILY.ZIP"), "daily");
  WriteFile(node.Sub("areas/news/FILES.BBS"), "DAILY.ZIP  Daily news digest\r\n");
  WriteFile(node.Sub("areas/util/TOOL.ZIP"), "tool");
  WriteFile(node.Sub("areas/util/FILES.BBS"), "TOOL.ZIP  A news reader\r\n");
  WriteFile(node.Sub("areas/secret/HIDDEN.ZIP"), "hidden");
  WriteFile(node.Sub("areas/secret/FILES.BBS"), "HIDDEN.ZIP  Secret news\r\n");
  const RunResult reindex = node.Run({"reindex"});
  ASSERT_EQ(reindex.exitCode, 0) << reindex.output;

  // Four robot lines separated by CR: a search, a three-day %NEW in UTIL, a %NEW of zero days, and
  // a %FIND without words.
  ASSERT_TRUE(node.Request("secret", "%FIND news\r%NEW 3 util\r%NEW 0\r%FIND\r"));
  const RunResult run = node.Run();
  EXPECT_EQ(run.exitCode, 4) << run.output;
  const std::vector<StoredRequest> replies = node.Replies();
  std::string all;
  for (const StoredRequest& reply : replies) all += reply.text + "\n";
  // Exactly one reply per robot line.
  ASSERT_EQ(replies.size(), 4u) << all;
  // rfind with position 0 checks for a prefix; the reply repeats the command with its words in
  // upper case.
  EXPECT_EQ(replies[0].text.rfind("Command %find NEWS :\r", 0), 0u) << all;
  EXPECT_NE(replies[0].text.find("\rDAILY.ZIP            NEWS"), std::string::npos) << all;
  EXPECT_NE(replies[0].text.find("\rTOOL.ZIP             UTIL"), std::string::npos) << all;
  // Every file matches "news", but the secret area's file appears in none of the replies.
  EXPECT_EQ(all.find("HIDDEN"), std::string::npos) << all;
  EXPECT_EQ(replies[1].text.rfind("Command %new 3 UTIL :\r", 0), 0u) << all;
  EXPECT_NE(replies[1].text.find("TOOL.ZIP"), std::string::npos) << all;
  // The %NEW restricted to UTIL must leave out the NEWS area's file.
  EXPECT_EQ(replies[1].text.find("DAILY.ZIP"), std::string::npos) << all;
  EXPECT_NE(replies[2].text.find("Usage: %NEW [DAYS] [AREA]"), std::string::npos) << all;
  EXPECT_NE(replies[3].text.find("Which words?"), std::string::npos) << all;
  // No link or unlink was tried for the lines.
  EXPECT_EQ(all.find("Unknown Area"), std::string::npos) << all;
  EXPECT_EQ(all.find("Illegal command"), std::string::npos) << all;
}

}  // namespace
}  // namespace zorvik
