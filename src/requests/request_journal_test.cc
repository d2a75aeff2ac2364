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

RequestBatch SampleBatch() {
  RequestBatch batch;
  batch.folder = "$netmail/robot";
  batch.highest = 9;
  RequestJournal first = SampleJournal();
  batch.edits = std::move(first.edits);
  first.edits.clear();
  RequestJournal second;
  second.folder = batch.folder;
  second.number = 8;
  second.highest = 9;
  second.fingerprint = 42;
  second.replyTo = "Pete Point";
  second.replies = {"Your current password : 'X'\r"};
  batch.requests = {first, second};
  return batch;
}

// A batch reads back as written, with its marks appended after it; a mark
// cut off by a kill counts as not written, while a batch without its
// "taken" record is no journal at all.
TEST_F(RequestJournalTest, WrittenBatchAndMarksReadBack) {
  RequestBatch batch = SampleBatch();
  std::string err;
  ASSERT_TRUE(RequestBatchWrite(&batch, &err)) << err;
  EXPECT_EQ(DirName(batch.path), MainSettings.holdDir);
  using Kind = BatchMark::Kind;
  ASSERT_TRUE(RequestBatchNote(&batch, {{Kind::Saved, 0, 0}, {Kind::PassedUp, 0, 1}}, &err));
  ASSERT_TRUE(RequestBatchNote(&batch, {{Kind::Posted, 0, 1}, {Kind::Posted, 1, 0}}, &err));
  ASSERT_TRUE(RequestBatchNote(&batch, {{Kind::Marked, 1, 0}}, &err));
  std::string bytes = test::ReadFile(batch.path);

  std::vector<std::string> unreadable;
  std::vector<RequestBatch> pending = RequestBatchesPending(&unreadable);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(unreadable.empty());
  const RequestBatch& back = pending[0];
  EXPECT_EQ(back.path, batch.path);
  EXPECT_EQ(back.folder, batch.folder);
  EXPECT_EQ(back.highest, 9u);
  EXPECT_EQ(back.edits, batch.edits);
  ASSERT_EQ(back.requests.size(), 2u);
  ExpectSame(back.requests[0], batch.requests[0]);
  EXPECT_EQ(back.requests[1].replyTo, "Pete Point");
  EXPECT_EQ(back.requests[1].replies, batch.requests[1].replies);
  EXPECT_TRUE(back.saved);
  EXPECT_EQ(back.requests[0].posted, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(back.requests[0].passedUp, (std::vector<bool>{false, true}));
  EXPECT_EQ(back.requests[1].posted, (std::vector<bool>{true}));
  EXPECT_FALSE(back.requests[0].forwarded);
  EXPECT_EQ(back.marked, (std::vector<bool>{false, true}));

  RequestBatch cut;
  ASSERT_TRUE(DecodeRequestBatch(bytes + "forwarded 1\n0", &cut));  // cut off: no final LF
  EXPECT_FALSE(cut.requests[0].forwarded);
  // Marks of requests or replies the batch does not hold are passed over.
  ASSERT_TRUE(DecodeRequestBatch(bytes + "marked 1\n7\nposted 3\n1 9\n", &cut));
  EXPECT_EQ(cut.marked, (std::vector<bool>{false, true}));
  const std::size_t taken = bytes.rfind("taken 0\n");
  ASSERT_NE(taken, std::string::npos);
  EXPECT_FALSE(DecodeRequestBatch(bytes.substr(0, taken + 6), &cut));
  EXPECT_FALSE(DecodeRequestBatch(bytes.substr(0, taken), &cut));
  EXPECT_FALSE(DecodeRequestBatch("", &cut));

  // Once removed it is no longer pending; the temporary file of a write
  // that was cut off goes; an unreadable journal is reported and kept.
  ASSERT_TRUE(RequestBatchRemove(&batch, &err)) << err;
  test::WriteFile(batch.path + ".~123", "ZVRQ2 0\n\nfolder 3\nnet");
  test::WriteFile(MainSettings.holdDir + "/ZVRQ00000000.JNL", "garbage");
  pending = RequestBatchesPending(&unreadable);
  EXPECT_TRUE(pending.empty());
  EXPECT_FALSE(test::FileExists(batch.path + ".~123"));
  EXPECT_EQ(unreadable, std::vector<std::string>{MainSettings.holdDir + "/ZVRQ00000000.JNL"});
}

// A journal of one request, as a run of an earlier version left it, is
// read as a batch of one: its edits become the batch's, its marks count.
TEST_F(RequestJournalTest, OneRequestJournalReadsAsBatchOfOne) {
  const RequestJournal j = SampleJournal();
  const std::string bytes = EncodeRequestJournal(j) + "saved 0\n\nposted 1\n2\nforwarded 0\n\n";
  RequestBatch batch;
  ASSERT_TRUE(DecodeRequestBatch(bytes, &batch));
  EXPECT_EQ(batch.folder, j.folder);
  EXPECT_EQ(batch.highest, j.highest);
  EXPECT_EQ(batch.edits, j.edits);
  ASSERT_EQ(batch.requests.size(), 1u);
  EXPECT_TRUE(batch.requests[0].edits.empty());
  EXPECT_EQ(batch.requests[0].replies, j.replies);
  EXPECT_TRUE(batch.saved);
  EXPECT_EQ(batch.requests[0].posted, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(batch.requests[0].forwarded);
  EXPECT_EQ(batch.marked, std::vector<bool>{false});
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

// A batch's edits are told from the sections it changed alone, and undone
// from them: the same edits as a comparison of the whole store, and after
// the undo the store writes the file it read and finds what it found.
TEST_F(RequestJournalTest, TrackedEditsAreTheWholeDifferenceAndUndoLeavesNoTrace) {
  const std::string before =
      "[MAIN]\nAddress 2:240/1\n[AREA NEWS]\nDownlinks 2:240/6.1\n; what it holds\n"
      "Desc News\n; the node\n[DOWNLINK 2:240/5.0]\nPassword OLD\n"
      "[AREA LAST]\nPath /srv/last\n; closing\nDesc Last\n; end of file\n";
  std::vector<ProfileEdit> expected;
  for (const bool light : {false, true}) {
    SCOPED_TRACE(light ? "light load" : "full load");
    if (light)
      ProfileLoadLightFromText(before);
    else
      ProfileLoadFromText(before);
    const ProfileStore old = Profile;
    ProfileTrackChanges();
    ASSERT_TRUE(ProfileSelectSection("AREA NEWS"));
    ASSERT_TRUE(ProfileAppendWrapped("Downlinks", " 2:240/5.0", 60));
    ASSERT_TRUE(ProfileDeleteEntry("Desc"));  // its comment goes to the next section
    ASSERT_TRUE(ProfileSetValue("Group", "FILES"));
    ASSERT_TRUE(ProfileSelectSection("DOWNLINK 2:240/5"));
    ASSERT_TRUE(ProfileSetValue("Password", "NEW"));
    ASSERT_TRUE(ProfileSetEntryComment("; password remotely changed by downlink !"));
    ASSERT_TRUE(ProfileSelectSection("AREA LAST"));
    ASSERT_TRUE(ProfileDeleteEntry("Desc"));  // its comment goes to the end of the file
    ASSERT_TRUE(ProfileAddSection("AREA FRESH"));
    ASSERT_TRUE(ProfileSetValue("Path", "/srv/fresh"));
    // A light load reads a section before its first change: the same edits.
    const std::vector<ProfileEdit> edits = ProfileEditsSinceTracked();
    if (!light)
      expected = ProfileEdits(old, Profile);
    EXPECT_EQ(edits, expected);
    EXPECT_EQ(edits.size(), 6u);

    ProfileUndoChanges();
    EXPECT_EQ(ProfileToText(), before);
    EXPECT_TRUE(ProfileEditsSinceTracked().empty());  // tracking ended
    EXPECT_FALSE(ProfileSelectSection("AREA FRESH"));
    ASSERT_TRUE(ProfileSelectSection("area news"));
    EXPECT_EQ(ProfileGetValue("Desc"), "News");
    ASSERT_TRUE(ProfileSelectSection("DOWNLINK 2:240/5.0"));
    EXPECT_EQ(ProfileGetValue("Password"), "OLD");
    ASSERT_TRUE(ProfileAddSection("AREA FRESH"));  // its name is free again
  }
}

}  // namespace
}  // namespace zorvik
