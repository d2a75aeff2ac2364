#include "requests/request_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "platform/fs.h"
#include "test_util.h"

namespace zorvik {
namespace {

RequestJournal SampleJournal() {
  RequestJournal j;
  j.folder = "$netmail/robot";
  j.number = 7;
  j.highest = 9;
  j.fingerprint = 0xfedcba9876543210ull;
  j.replyTo = "Joe Downlink";
  j.replyOrig = {2, 240, 1001, 0};
  j.replyDest = {2, 240, 6, 1};
  j.killSent = true;
  j.edits.push_back({"AREA NEWS", "Downlinks", false, "2:240/5.0\n 2:240/6.1", std::nullopt});
  j.edits.push_back({"DOWNLINK 2:240/5.0", "Password", false, "NEW",
                     "; password remotely changed by downlink !\n"});
  j.edits.push_back({"AREA UTIL", "Desc", true, std::nullopt, std::nullopt});
  // Reply texts keep every byte: CRs, a NUL, a line that looks like a record.
  j.replies = {"Linked to area : NEWS \r\r--- x\r", std::string("a\0b\nreply 3\nxyz\n", 16), ""};
  j.forwardTo = {2, 240, 6, 1};
  j.forwards.push_back({"AREA NEWS", "A.ZIP", "/srv/news", "two words", 0x1234abcd});
  j.passUps.push_back({{"OS2.UTIL", "2:2476/7.0", "2:240/6.1", 1772874302, "Pete Point"}, true});
  j.passUps.push_back({{"LINUX", "2:2476/8.0", "2:240/6.1", 5, ""}, false});
  return j;
}

void ExpectSame(const RequestJournal& a, const RequestJournal& b) {
  EXPECT_EQ(a.folder, b.folder);
  EXPECT_EQ(a.number, b.number);
  EXPECT_EQ(a.highest, b.highest);
  EXPECT_EQ(a.fingerprint, b.fingerprint);
  EXPECT_EQ(a.replyTo, b.replyTo);
  EXPECT_EQ(FormatAddressFull(a.replyOrig), FormatAddressFull(b.replyOrig));
  EXPECT_EQ(FormatAddressFull(a.replyDest), FormatAddressFull(b.replyDest));
  EXPECT_EQ(a.killSent, b.killSent);
  EXPECT_EQ(a.edits, b.edits);
  EXPECT_EQ(a.replies, b.replies);
  ASSERT_EQ(a.forwards.size(), b.forwards.size());
  EXPECT_EQ(a.forwards[0].description, b.forwards[0].description);
  EXPECT_EQ(a.forwards[0].crc32, b.forwards[0].crc32);
  EXPECT_EQ(FormatAddressFull(a.forwardTo), FormatAddressFull(b.forwardTo));
  EXPECT_EQ(a.passUps, b.passUps);
}

class RequestJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    ResetSettings();
    ResetProfile();
    MainSettings.holdDir = dir_.Sub("hold");
  }
  test::TempDir dir_;
};

// The journal reads back as written, with the marks appended after it; a
// mark cut off by a kill counts as not written, while a body without its
// "taken" record is no journal at all.
TEST_F(RequestJournalTest, WrittenJournalAndMarksReadBack) {
  RequestJournal j = SampleJournal();
  std::string err;
  ASSERT_TRUE(RequestJournalWrite(&j, &err)) << err;
  EXPECT_EQ(DirName(j.path), MainSettings.holdDir);
  ASSERT_TRUE(RequestJournalMarkSaved(&j, &err));
  ASSERT_TRUE(RequestJournalMarkPosted(&j, 1, &err));
  ASSERT_TRUE(RequestJournalMarkPassedUp(&j, 1, &err));
  std::string bytes = test::ReadFile(j.path);

  std::vector<std::string> unreadable;
  std::vector<RequestJournal> pending = RequestJournalsPending(&unreadable);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(unreadable.empty());
  ExpectSame(pending[0], j);
  EXPECT_TRUE(pending[0].saved);
  EXPECT_EQ(pending[0].posted, (std::vector<bool>{false, true, false}));
  EXPECT_FALSE(pending[0].forwarded);
  EXPECT_EQ(pending[0].passedUp, (std::vector<bool>{false, true}));

  RequestJournal back;
  ASSERT_TRUE(DecodeRequestJournal(bytes + "forwarded 0\n", &back));  // cut off: no final LF
  EXPECT_FALSE(back.forwarded);
  const std::size_t taken = bytes.find("taken 0\n");
  ASSERT_NE(taken, std::string::npos);
  EXPECT_FALSE(DecodeRequestJournal(bytes.substr(0, taken + 6), &back));
  EXPECT_FALSE(DecodeRequestJournal(bytes.substr(0, taken), &back));
  EXPECT_FALSE(DecodeRequestJournal("", &back));

  // The temporary file of a write that was cut off goes; an unreadable
  // journal is reported and kept.
  test::WriteFile(j.path + ".~123", "ZVRQ1 0\n\nfolder 3\nnet");
  test::WriteFile(MainSettings.holdDir + "/ZVRQ00000000.JNL", "garbage");
  pending = RequestJournalsPending(&unreadable);
  EXPECT_EQ(pending.size(), 1u);
  EXPECT_FALSE(test::FileExists(j.path + ".~123"));
  EXPECT_EQ(unreadable, std::vector<std::string>{MainSettings.holdDir + "/ZVRQ00000000.JNL"});
}

// The edits a request made, applied to the configuration as it was before,
// give the configuration it left; applied again they change nothing.
TEST_F(RequestJournalTest, EditsReplayOnceWhateverWasSaved) {
  const std::string before =
      "[AREA NEWS]\nDownlinks 2:240/6.1\nDesc News\n[DOWNLINK 2:240/5.0]\nPassword OLD\n";
  ProfileLoadFromText(before);
  const ProfileStore old = Profile;
  ASSERT_TRUE(ProfileSelectSection("AREA NEWS"));
  (void)ProfileAppendValue("Downlinks", " 2:240/5.0");
  (void)ProfileDeleteEntry("Desc");
  (void)ProfileSetValue("Group", "FILES");
  ASSERT_TRUE(ProfileSelectSection("DOWNLINK 2:240/5.0"));
  (void)ProfileSetValue("Password", "NEW");
  (void)ProfileSetEntryComment("; password remotely changed by downlink !");
  ASSERT_TRUE(ProfileAddSection("AREA FRESH"));
  (void)ProfileSetValue("Path", "/srv/fresh");
  const std::string after = ProfileToText();
  const std::vector<ProfileEdit> edits = ProfileEdits(old, Profile);
  EXPECT_EQ(edits.size(), 5u);

  ProfileLoadFromText(before);
  EXPECT_TRUE(ApplyProfileEdits(edits));
  EXPECT_EQ(ProfileToText(), after);
  EXPECT_FALSE(ApplyProfileEdits(edits));
  EXPECT_EQ(ProfileToText(), after);
  EXPECT_TRUE(ProfileEdits(Profile, Profile).empty());
}

}  // namespace
}  // namespace zorvik
