#include "tick/inbound_tics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/profile.h"
#include "platform/fs.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::TempDir;
using test::WriteFile;

// Each TIC is read once before the first is processed; at its turn the
// text read is used while the file is the one read, and read again when the
// file changed or its text was not kept. A TIC gone meanwhile (taken along
// by an earlier one) or replaced by a link is passed over.
TEST(InboundTicsTest, TextReadOnceIsUsedWhileTheFileIsUnchanged) {
  ResetProfile();
  TempDir dir;
  const std::vector<std::string> names = {"same.tic", "changed.tic", "gone.tic", "link.tic",
                                          "big.tic"};
  for (const std::string& name : names) WriteFile(dir.Sub(name), "File " + name + "\r\n");
  WriteFile(dir.Sub("big.tic"), std::string(100, 'x'));
  InboundTics read = ReadInboundTics(dir.path(), names, /*keepBytes=*/80);
  ASSERT_EQ(read.tics.size(), names.size());
  EXPECT_TRUE(read.tics[0].kept);
  EXPECT_FALSE(read.tics[4].kept);  // beyond what is kept: read at its turn

  WriteFile(dir.Sub("changed.tic"), "File changed.tic\r\nArea NEW\r\n");
  ASSERT_EQ(::unlink(dir.Sub("gone.tic").c_str()), 0);
  ASSERT_EQ(::unlink(dir.Sub("link.tic").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Sub("same.tic").c_str(), dir.Sub("link.tic").c_str()), 0);

  struct Case {
    std::size_t index;
    TicPresence presence;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {0, TicPresence::Present, "File same.tic\r\n"},
      {1, TicPresence::Present, "File changed.tic\r\nArea NEW\r\n"},
      {2, TicPresence::Gone, std::nullopt},
      {3, TicPresence::Gone, std::nullopt},
      {4, TicPresence::Present, std::string(100, 'x')},
  };
  for (const Case& c : cases) {
    InboundTic& tic = read.tics[c.index];
    SCOPED_TRACE(tic.name);
    EXPECT_EQ(RefreshInboundTic(dir.path(), &tic), c.presence);
    EXPECT_EQ(tic.text, c.text);
  }
}

// A TIC that cannot be read now keeps the reason, for the run to keep it
// for the next run rather than take it for an incomplete one.
TEST(InboundTicsTest, UnreadableTicKeepsTheReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  ResetProfile();
  TempDir dir;
  WriteFile(dir.Sub("locked.tic"), "File A.ZIP\r\n");
  ASSERT_EQ(::chmod(dir.Sub("locked.tic").c_str(), 0), 0);
  InboundTics read = ReadInboundTics(dir.path(), {"locked.tic"});
  ASSERT_EQ(read.tics.size(), 1u);
  EXPECT_EQ(RefreshInboundTic(dir.path(), &read.tics[0]), TicPresence::Present);
  EXPECT_EQ(read.tics[0].text, std::nullopt);
  EXPECT_EQ(read.tics[0].errnum, EACCES);
}

}  // namespace
}  // namespace zorvik
