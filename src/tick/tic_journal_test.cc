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
    JournalStartRun();
    WriteFile(dir_.Sub("in/NEWS.TIC"), "tic");
    WriteFile(dir_.Sub("in/NEWS.ZIP"), "news");
  }

  TempDir dir_;
};

// What one run notes, the next one reads back; a line cut short by a kill
// or a full disk does not count.
TEST_F(TicJournalTest, NotedStepsAreReadBackByTheNextRun) {
  TicJournal journal;
  ASSERT_TRUE(JournalLoad(dir_.Sub("in/NEWS.TIC"), &journal));
  EXPECT_FALSE(journal.exists);
  std::string err;
  ASSERT_TRUE(JournalBegin(&journal, &err)) << err;
  for (const char* line : {"Copy /area/NEWS.ZIP", "Copied", "Listed", "Sent 2:240/1.0"}) {
    ASSERT_TRUE(JournalNote(&journal, line, &err)) << err;
  }
  ASSERT_TRUE(AppendRecord(journal.path, "1 Sent 2:240/2"));

  JournalStartRun();
  TicJournal next;
  ASSERT_TRUE(JournalLoad(dir_.Sub("in/NEWS.TIC"), &next));
  EXPECT_TRUE(next.exists && next.resumed);
  EXPECT_EQ(next.copy, "/area/NEWS.ZIP");
  EXPECT_TRUE(next.copied && next.listed && !next.done);
  EXPECT_EQ(next.sent, std::vector<std::string>{"2:240/1.0"});
  EXPECT_TRUE(JournalSent(next, "2:240/1.0"));
  EXPECT_FALSE(JournalSent(next, "2:240/2.0"));

  // Another TIC's lines are never taken for this one's; a TIC gone in a
  // later journal is not resumed from an earlier one; a journal of one TIC
  // whose lines carry no number is read too.
  WriteFile(dir_.Sub("hold/ZVJ0.JNL"), "1 ZVJ1 /elsewhere/OTHER.TIC\n1 Copied\n"
                                       "2 ZVJ1 /elsewhere/GONE.TIC\n2 Listed\n");
  WriteFile(dir_.Sub("hold/ZVJ1.JNL"), "7 ZVJ1 /elsewhere/GONE.TIC\n7 Gone\n");
  WriteFile(dir_.Sub("hold/ZVJ2.JNL"), "ZVJ1 /elsewhere/SINGLE.TIC\nListed\n");
  JournalStartRun();
  ASSERT_TRUE(JournalLoad(dir_.Sub("in/NEWS.TIC"), &next));
  EXPECT_TRUE(next.listed && next.copy == "/area/NEWS.ZIP");
  ASSERT_TRUE(JournalLoad("/elsewhere/OTHER.TIC", &next));
  EXPECT_TRUE(next.exists && next.copied && !next.listed);
  ASSERT_TRUE(JournalLoad("/elsewhere/GONE.TIC", &next));
  EXPECT_FALSE(next.exists);
  ASSERT_TRUE(JournalLoad("/elsewhere/SINGLE.TIC", &next));
  EXPECT_TRUE(next.exists && next.listed);
}

// A batch's journal goes when the batch ends with all of its TICs gone, and
// stays for a TIC that is not.
TEST_F(TicJournalTest, BatchJournalGoesWhenEveryTicInItIsGone) {
  std::string err;
  for (bool keepOne : {false, true}) {
    JournalStartRun();
    TicJournal first;
    TicJournal second;
    ASSERT_TRUE(JournalLoad(dir_.Sub("in/NEWS.TIC"), &first));
    ASSERT_TRUE(JournalLoad(dir_.Sub("in/OTHER.TIC"), &second));
    ASSERT_TRUE(JournalBegin(&first, &err)) << err;
    ASSERT_TRUE(JournalNote(&second, "Copied", &err)) << err;  // no lines yet: nothing
    ASSERT_TRUE(JournalBegin(&second, &err)) << err;
    ASSERT_TRUE(JournalNote(&second, "Copied", &err)) << err;
    EXPECT_EQ(first.path, second.path);
    JournalRemove(&first);
    if (!keepOne) JournalRemove(&second);
    JournalEndBatch();
    EXPECT_EQ(ListDir(dir_.Sub("hold")).size(), keepOne ? 1u : 0u) << keepOne;
  }
}

// Lines that may wait go out with the next one that must be on record; a
// TIC none of whose lines went out leaves nothing, while a resumed one is
// marked gone in the new journal all the same; a batch's Done lines go out
// together.
TEST_F(TicJournalTest, HeldLinesGoOutWithTheNextNote) {
  std::string err;
  WriteFile(dir_.Sub("hold/ZVJ0.JNL"), "1 ZVJ1 " + dir_.Sub("in/OLD.TIC") + "\n1 Copy /a/OLD\n");
  TicJournal first, held, resumed;
  ASSERT_TRUE(JournalLoad(dir_.Sub("in/NEWS.TIC"), &first));
  ASSERT_TRUE(JournalBegin(&first, &err)) << err;  // makes the batch's journal
  ASSERT_TRUE(JournalNote(&first, "Copy /area/NEWS.ZIP", &err)) << err;
  JournalNoteLater(&first, "Copied");
  EXPECT_TRUE(first.copied);
  auto onDisk = [&] { return ReadFile(first.path); };
  EXPECT_EQ(onDisk().find("Copied"), std::string::npos);

  ASSERT_TRUE(JournalLoad(dir_.Sub("in/HELD.TIC"), &held));
  ASSERT_TRUE(JournalBegin(&held, &err)) << err;
  EXPECT_EQ(onDisk().find("HELD.TIC"), std::string::npos);
  ASSERT_TRUE(JournalLoad(dir_.Sub("in/OLD.TIC"), &resumed));
  ASSERT_TRUE(resumed.resumed);
  ASSERT_TRUE(JournalBegin(&resumed, &err)) << err;
  JournalRemove(&held);
  JournalRemove(&resumed);
  EXPECT_EQ(onDisk().find("HELD.TIC"), std::string::npos);
  EXPECT_NE(onDisk().find("OLD.TIC"), std::string::npos);

  ASSERT_TRUE(JournalNote(&first, "Listed", &err)) << err;
  EXPECT_NE(onDisk().find(" Copied\n" + std::to_string(first.number) + " Listed\n"),
            std::string::npos)
      << onDisk();
  TicJournal second;
  ASSERT_TRUE(JournalLoad(dir_.Sub("in/OTHER.TIC"), &second));
  ASSERT_TRUE(JournalBegin(&second, &err)) << err;
  ASSERT_TRUE(JournalNoteEach({&first, &second}, "Done", &err)) << err;

  JournalStartRun();
  for (const char* tic : {"in/NEWS.TIC", "in/OTHER.TIC"}) {
    TicJournal next;
    ASSERT_TRUE(JournalLoad(dir_.Sub(tic), &next));
    EXPECT_TRUE(next.exists && next.done) << tic;
  }
  TicJournal next;
  ASSERT_TRUE(JournalLoad(dir_.Sub("in/HELD.TIC"), &next));
  EXPECT_FALSE(next.exists);
  ASSERT_TRUE(JournalLoad(dir_.Sub("in/OLD.TIC"), &next));
  EXPECT_FALSE(next.exists);
}

TEST_F(TicJournalTest, OwnsOnlyTheCopyItNamedWithTheSameBytes) {
  TicJournal journal;
  ASSERT_TRUE(JournalLoad(dir_.Sub("in/NEWS.TIC"), &journal));
  WriteFile(dir_.Sub("area/NEWS.ZIP"), "news");
  WriteFile(dir_.Sub("area/OTHER.ZIP"), "news");
  EXPECT_FALSE(JournalOwnsCopy(journal, dir_.Sub("in/NEWS.ZIP"), dir_.Sub("area/NEWS.ZIP")));
  journal.copy = dir_.Sub("area/NEWS.ZIP");
  EXPECT_TRUE(JournalOwnsCopy(journal, dir_.Sub("in/NEWS.ZIP"), dir_.Sub("area/NEWS.ZIP")));
  EXPECT_FALSE(JournalOwnsCopy(journal, dir_.Sub("in/NEWS.ZIP"), dir_.Sub("area/OTHER.ZIP")));
  WriteFile(dir_.Sub("area/NEWS.ZIP"), "NEWS");  // same size, other bytes
  EXPECT_FALSE(JournalOwnsCopy(journal, dir_.Sub("in/NEWS.ZIP"), dir_.Sub("area/NEWS.ZIP")));
}

// A journal's lines are the TIC's only while they name its bytes: another
// TIC of the same name is new work, and of two journals naming different
// bytes for one path the later one holds. Lines that name no bytes (older
// journals) count by the path.
TEST_F(TicJournalTest, LinesCountOnlyForTheTicWhoseBytesTheyName) {
  const std::string older = TicIdentity("File NEWS.ZIP\r\n");
  const std::string newer = TicIdentity("File NEWZ.ZIP\r\n");
  ASSERT_NE(older, newer);
  EXPECT_EQ(TicIdentity("tic"), "CC3DF992 3");
  TicJournal journal;
  ASSERT_TRUE(JournalLoad(dir_.Sub("in/NEWS.TIC"), &journal, nullptr, older));
  std::string err;
  ASSERT_TRUE(JournalBegin(&journal, &err)) << err;
  ASSERT_TRUE(JournalNote(&journal, "Listed", &err)) << err;
  ASSERT_TRUE(JournalNoteEach({&journal}, "Done", &err)) << err;
  EXPECT_NE(ReadFile(journal.path).find("1 Tic " + older + "\n"), std::string::npos);

  struct Case {
    const char* name;
    std::string identity;
    bool resumed;
  };
  const Case cases[] = {{"same bytes", older, true},
                        {"other bytes", newer, false},
                        {"bytes not read", "", false}};
  for (const Case& c : cases) {
    JournalStartRun();
    TicJournal next;
    ASSERT_TRUE(JournalLoad(dir_.Sub("in/NEWS.TIC"), &next, nullptr, c.identity)) << c.name;
    EXPECT_EQ(next.resumed, c.resumed) << c.name;
    EXPECT_EQ(next.done, c.resumed) << c.name;
  }

  const std::string path = dir_.Sub("in/NEWS.TIC");
  WriteFile(dir_.Sub("hold/ZVJ0.JNL"), "1 ZVJ1 " + path + "\n1 Copied\n1 Sent 2:240/1.0\n");
  WriteFile(dir_.Sub("hold/ZVJZ.JNL"),
            "4 ZVJ1 " + path + "\n4 Tic " + newer + "\n4 Copy /area/NEWZ.ZIP\n");
  JournalStartRun();
  TicJournal next;
  ASSERT_TRUE(JournalLoad(path, &next, nullptr, newer));
  EXPECT_TRUE(next.resumed && !next.done && !next.listed && next.sent.empty());
  EXPECT_EQ(next.copy, "/area/NEWZ.ZIP");
  ASSERT_TRUE(RemoveFile(dir_.Sub("hold/ZVJZ.JNL")) == FsResult::Ok);
  JournalStartRun();
  ASSERT_TRUE(JournalLoad(path, &next, nullptr, older));
  EXPECT_TRUE(next.resumed && next.copied && next.listed && next.done);
  EXPECT_EQ(next.sent, std::vector<std::string>{"2:240/1.0"});
}

// Journals stay while their TIC is there, as .TIC or set aside as .BAD.
TEST_F(TicJournalTest, SweepRemovesOnlyJournalsWhoseTicIsGone) {
  std::string err;
  for (const char* tic : {"in/NEWS.TIC", "in/gone.tic", "in/aside.tic"}) {
    WriteFile(dir_.Sub(tic), "tic");
    TicJournal journal;
    ASSERT_TRUE(JournalLoad(dir_.Sub(tic), &journal));
    ASSERT_TRUE(JournalBegin(&journal, &err)) << err;
    ASSERT_TRUE(JournalFlush(&journal, &err)) << err;
  }
  ASSERT_TRUE(RemoveFile(dir_.Sub("in/gone.tic")) == FsResult::Ok);
  ASSERT_TRUE(RenameFile(dir_.Sub("in/aside.tic"), dir_.Sub("in/aside.bad")) == FsResult::Ok);
  WriteFile(dir_.Sub("hold/ZV000001.TIC"), "a TIC for the mailer");
  WriteFile(dir_.Sub("hold/ZVJ0.JNL"), "1 ZVJ1 " + dir_.Sub("in/gone.tic") + "\n");
  JournalSweep();
  EXPECT_EQ(ListDir(dir_.Sub("hold")).size(), 2u);  // the batch's journal and the mailer's TIC
  JournalStartRun();
  for (const char* tic : {"in/NEWS.TIC", "in/aside.tic"}) {
    TicJournal journal;
    ASSERT_TRUE(JournalLoad(dir_.Sub(tic), &journal));
    EXPECT_TRUE(journal.exists) << tic;
  }
  EXPECT_EQ(ReadFile(dir_.Sub("hold/ZV000001.TIC")), "a TIC for the mailer");
}

}  // namespace
}  // namespace zorvik
