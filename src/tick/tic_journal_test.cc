#include "tick/tic_journal.h"

#include <gtest/gtest.h>

#include "core/settings.h"
#include "platform/fs.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::ListDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class TicJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    MainSettings.holdDir = dir_.Sub("hold");
    WriteFile(dir_.Sub("in/NEWS.TIC"), "tic");
    WriteFile(dir_.Sub("in/NEWS.ZIP"), "news");
  }

  TempDir dir_;
};

// What one run notes, the next one reads back; a line cut short by a kill
// or a full disk does not count.
TEST_F(TicJournalTest, NotedStepsAreReadBackByTheNextRun) {
  TicJournal journal;
  JournalLoad(dir_.Sub("in/NEWS.TIC"), &journal);
  EXPECT_FALSE(journal.exists);
  std::string err;
  ASSERT_TRUE(JournalBegin(&journal, &err)) << err;
  for (const char* line : {"Copy /area/NEWS.ZIP", "Copied", "Listed", "Sent 2:240/1.0"}) {
    ASSERT_TRUE(JournalNote(&journal, line, &err)) << err;
  }
  ASSERT_TRUE(AppendRecord(journal.path, "Sent 2:240/2"));

  TicJournal next;
  JournalLoad(dir_.Sub("in/NEWS.TIC"), &next);
  EXPECT_TRUE(next.exists && next.resumed);
  EXPECT_EQ(next.copy, "/area/NEWS.ZIP");
  EXPECT_TRUE(next.copied && next.listed && !next.done);
  EXPECT_EQ(next.sent, std::vector<std::string>{"2:240/1.0"});
  EXPECT_TRUE(JournalSent(next, "2:240/1.0"));
  EXPECT_FALSE(JournalSent(next, "2:240/2.0"));

  // Another TIC's journal under the same name is never taken for this one's.
  WriteFile(next.path, "ZVJ1 /elsewhere/OTHER.TIC\nCopied\n");
  JournalLoad(dir_.Sub("in/NEWS.TIC"), &next);
  EXPECT_FALSE(next.exists);
  EXPECT_TRUE(next.path.empty());
  EXPECT_FALSE(JournalBegin(&next, &err));
}

TEST_F(TicJournalTest, OwnsOnlyTheCopyItNamedWithTheSameBytes) {
  TicJournal journal;
  JournalLoad(dir_.Sub("in/NEWS.TIC"), &journal);
  WriteFile(dir_.Sub("area/NEWS.ZIP"), "news");
  WriteFile(dir_.Sub("area/OTHER.ZIP"), "news");
  EXPECT_FALSE(JournalOwnsCopy(journal, dir_.Sub("in/NEWS.ZIP"), dir_.Sub("area/NEWS.ZIP")));
  journal.copy = dir_.Sub("area/NEWS.ZIP");
  EXPECT_TRUE(JournalOwnsCopy(journal, dir_.Sub("in/NEWS.ZIP"), dir_.Sub("area/NEWS.ZIP")));
  EXPECT_FALSE(JournalOwnsCopy(journal, dir_.Sub("in/NEWS.ZIP"), dir_.Sub("area/OTHER.ZIP")));
  WriteFile(dir_.Sub("area/NEWS.ZIP"), "NEWS");  // same size, other bytes
  EXPECT_FALSE(JournalOwnsCopy(journal, dir_.Sub("in/NEWS.ZIP"), dir_.Sub("area/NEWS.ZIP")));
}

// Journals stay while their TIC is there, as .TIC or set aside as .BAD.
TEST_F(TicJournalTest, SweepRemovesOnlyJournalsWhoseTicIsGone) {
  std::string err;
  for (const char* tic : {"in/NEWS.TIC", "in/gone.tic", "in/aside.tic"}) {
    WriteFile(dir_.Sub(tic), "tic");
    TicJournal journal;
    JournalLoad(dir_.Sub(tic), &journal);
    ASSERT_TRUE(JournalBegin(&journal, &err)) << err;
  }
  ASSERT_TRUE(RemoveFile(dir_.Sub("in/gone.tic")) == FsResult::Ok);
  ASSERT_TRUE(RenameFile(dir_.Sub("in/aside.tic"), dir_.Sub("in/aside.bad")) == FsResult::Ok);
  WriteFile(dir_.Sub("hold/ZV000001.TIC"), "a TIC for the mailer");
  JournalSweep();
  EXPECT_EQ(ListDir(dir_.Sub("hold")).size(), 3u);
  for (const char* tic : {"in/NEWS.TIC", "in/aside.tic"}) {
    TicJournal journal;
    JournalLoad(dir_.Sub(tic), &journal);
    EXPECT_TRUE(journal.exists) << tic;
  }
  EXPECT_EQ(ReadFile(dir_.Sub("hold/ZV000001.TIC")), "a TIC for the mailer");
}

}  // namespace
}  // namespace zorvik
