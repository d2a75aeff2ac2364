// Replies of the netmail robot as a tosser exports them: the zones and
// points in INTL/FMPT/TOPT and the REPLY line that threads them, checked in
// the bytes of the message base itself (Squish and *.msg).
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "request_node.h"
#include "test_util.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Every byte the folder's files hold, in name order.
std::string FolderBytes(const RequestNode& node) {
  if (node.folder()[0] == '$') return ReadFile(node.Sub(node.folder().substr(1) + ".sqd"));
  std::string bytes;
  for (const std::string& name : ListDir(node.Sub(node.folder()))) {
    bytes += ReadFile(node.Sub(node.folder() + "/" + name));
  }
  return bytes;
}

class NetmailKludges : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(BothBaseTypes, NetmailKludges,
                         ::testing::Values("netmail", "$netmail/robot"),
                         [](const auto& info) {
                           return std::string(info.param[0] == '$' ? "Squish" : "Msg");
                         });

TEST_P(NetmailKludges, RepliesToAPointAndToAnotherZone) {
  RequestNode node(GetParam());
  node.Configure("", std::string(kRequestNodeSections) +
                         "[DOWNLINK 1:100/5.0]\nPassword Zone\nGroups FILES\n");
  ASSERT_TRUE(node.Put("Pete Point", kPointDownlink, "Zorvik", kNodeMain, "point", "%QUERY\r"));
  ASSERT_TRUE(node.Put("Zed Zone", {1, 100, 5, 0}, "Zorvik", kNodeMain, "zone", "%QUERY\r"));
  const RunResult run = node.Run();
  ASSERT_EQ(run.exitCode, 4) << run.output;

  const std::string bytes = FolderBytes(node);
  // To the point 2:240/6.1: its point in TOPT, no INTL within the zone.
  EXPECT_THAT(bytes, HasSubstr("\x01TOPT 1"));
  EXPECT_THAT(bytes, HasSubstr("\x01REPLY: 2:240/6.1 12345678"));
  // To 1:100/5 from 2:240/1000: both zones in INTL, destination first.
  EXPECT_THAT(bytes, HasSubstr("\x01INTL 1:100/5 2:240/1000"));
  EXPECT_THAT(bytes, HasSubstr("\x01REPLY: 1:100/5.0 12345678"));
  // The replies follow the requests (the fixture's request from the point
  // carries FMPT itself).
  const std::string replies = bytes.substr(bytes.find("Your recent request"));
  EXPECT_THAT(replies, Not(HasSubstr("\x01" "FMPT")));
  // Plain ASCII replies name no character set.
  EXPECT_THAT(replies, Not(HasSubstr("CHRS")));
}

}  // namespace
}  // namespace zorvik::test
