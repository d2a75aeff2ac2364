/*
 * Drives the FILES.BBS module through real files in a temporary directory and checks the exact
 * bytes left on disk. FilesBbsTest runs with deferred sync off, so each update there is a full
 * rewrite that leaves FILES.BAK and no FILES.TM$. FilesBbsAppendTest switches a tick-run batch on,
 * where new names are appended, and checks which cases still rewrite, including listings changed
 * by another writer between calls. The remaining tests cover the entry line layout, lookup, bulk
 * edits, kill files, and long descriptions taken from a FILE_ID.DIZ packed with the real zip
 * program or from the Ldesc lines.
 */
#include "listing/files_bbs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/settings.h"
#include "fault_util.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "test_util.h"
#include "tic/tic_file.h"

namespace zorvik {
namespace {

using test::Crlf;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Each test starts from default settings and an empty TIC; dir_ is the area directory and Bbs()
// reads its FILES.BBS as raw bytes.
class FilesBbsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests below change MainSettings (counter, MaxDescLen, KillFileExt), so they are reset here
    // before every test.
    ResetSettings();
    TicClear(&tic_);
  }

  std::string Bbs() const { return ReadFile(dir_.Sub("FILES.BBS")); }

  TempDir dir_;
  TicRecord tic_;
};

TEST_F(FilesBbsTest, ReplacesEntriesAndKeepsOtherLinesInOrder) {
  struct Case {
    const char* label;
    std::string before;
    std::optional<std::string> name;
    std::optional<std::string> replaces;
    std::string after;
  };
  // Each case writes its own "before" over the last case's listing; "after" is written with LF and
  // turned into CR LF by Crlf, since a rewrite ends every line with CR LF.
  const Case cases[] = {
      {"namesake moves to the end", "; header\nNEW.ZIP old text\nA.ZIP a\n", "NEW.ZIP",
       std::nullopt, "; header\nA.ZIP a\nNEW.ZIP desc\n"},
      {"any letter case is the same entry", "new.zip old\nA.ZIP a\n", "NEW.ZIP", std::nullopt,
       "A.ZIP a\nNEW.ZIP desc\n"},
      {"replaced entry leaves in the same rewrite", "OLD.ZIP o\nA.ZIP a\n", "NEW.ZIP",
       "old.zip", "A.ZIP a\nNEW.ZIP desc\n"},
      {"replaces equal to the name is no second removal", "NEW.ZIP o\nA.ZIP a\n", "NEW.ZIP",
       "new.zip", "A.ZIP a\nNEW.ZIP desc\n"},
      {"a shorter name keeps the longer one's entry", "FOO.ZIP keep\n", "FOO.ZI", std::nullopt,
       "FOO.ZIP keep\nFOO.ZI desc\n"},
      {"only removing", "OLD.ZIP o\n  continuation\n", std::nullopt, "OLD.ZIP",
       "  continuation\n"},
      {"tab after the name still marks the entry", "NEW.ZIP\told\n", "NEW.ZIP", std::nullopt,
       "NEW.ZIP desc\n"},
      {"LF-only and unterminated lines get CR LF", "A.ZIP a\nB.ZIP b", "C.ZIP", std::nullopt,
       "A.ZIP a\nB.ZIP b\nC.ZIP desc\n"},
      {"Ctrl-Z inside a line ends that line", "A.ZIP a\x1atrailer\nB.ZIP b\n", "C.ZIP",
       std::nullopt, "A.ZIP a\nB.ZIP b\nC.ZIP desc\n"},
      {"Ctrl-Z at the start of a line ends the text", "A.ZIP a\n\x1a\nB.ZIP b\n", "C.ZIP",
       std::nullopt, "A.ZIP a\nC.ZIP desc\n"},
      {"no listing yet", "", "NEW.ZIP", std::nullopt, "NEW.ZIP desc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(dir_.Sub("FILES.BBS"), c.before);
    // Deferred sync is off here, so even the new-name cases rewrite the listing rather than append
    // to it.
    ASSERT_TRUE(FilesBbsUpdate(dir_.path(), c.name, c.replaces, std::string("desc"), 128, false));
    EXPECT_EQ(Bbs(), Crlf(c.after));
    // The backup is the old listing byte for byte, LF-only lines, Ctrl-Z and text past the end
    // mark included, not the cleaned text.
    EXPECT_EQ(ReadFile(dir_.Sub("FILES.BAK")), c.before);
    EXPECT_FALSE(test::FileExists(dir_.Sub("FILES.TM$")));
  }
}

TEST_F(FilesBbsTest, KeptLinesAreCutToMaxDescLen) {
  WriteFile(dir_.Sub("FILES.BBS"), std::string(300, 'x') + "\r\n");
  ASSERT_TRUE(FilesBbsUpdate(dir_.path(), std::nullopt, std::nullopt, std::nullopt, 128, false));
  // After ResetSettings MaxDescLen is 255, so the 300-character kept line is cut to 255 and ended
  // with CR LF.
  EXPECT_EQ(Bbs(), std::string(255, 'x') + "\r\n");
}

TEST_F(FilesBbsTest, UpdatesAListingInAnotherLetterCase) {
  WriteFile(dir_.Sub("files.bbs"), "A.ZIP a\r\n");
  WriteFile(dir_.Sub("files.bak"), "older\r\n");
  ASSERT_TRUE(FilesBbsUpdate(dir_.path(), std::string("B.ZIP"), std::nullopt,
                             std::string("b"), 128, false));
  // Only the lower-case names exist afterwards: the rewrite reuses files.bbs and files.bak rather
  // than creating FILES.BBS beside them, and the old files.bak is replaced.
  EXPECT_EQ(test::ListDir(dir_.path()), (std::vector<std::string>{"files.bak", "files.bbs"}));
  EXPECT_EQ(ReadFile(dir_.Sub("files.bbs")), "A.ZIP a\r\nB.ZIP b\r\n");
  EXPECT_EQ(ReadFile(dir_.Sub("files.bak")), "A.ZIP a\r\n");
}

TEST_F(FilesBbsTest, FailsAndKeepsTheListingWhenTheTempFileCannotBeMade) {
  WriteFile(dir_.Sub("FILES.BBS"), "A.ZIP a\r\n");
  // FILES.TM$ cannot be created as a file here, so the rewrite fails before the old listing is
  // touched, and the error names the temp file.
  test::MakeDirs(dir_.Sub("FILES.TM$"));  // a directory in the way
  std::string err;
  EXPECT_FALSE(FilesBbsUpdate(dir_.path(), std::string("B.ZIP"), std::nullopt, std::string("b"),
                              128, false, &err));
  EXPECT_NE(err.find("FILES.TM$"), std::string::npos) << err;
  EXPECT_EQ(Bbs(), "A.ZIP a\r\n");
}

TEST_F(FilesBbsTest, ClearsReadOnlyListing) {
  WriteFile(dir_.Sub("FILES.BBS"), "A.ZIP a\r\n");
  std::filesystem::permissions(dir_.Sub("FILES.BBS"), std::filesystem::perms::owner_read |
                                   std::filesystem::perms::group_read |
                                   std::filesystem::perms::others_read);
  // A listing readable by nobody for writing is still rewritten, and the new FILES.BBS is left
  // writable.
  ASSERT_TRUE(FilesBbsUpdate(dir_.path(), std::string("B.ZIP"), std::nullopt, std::string("b"),
                             128, false));
  EXPECT_FALSE(IsReadOnly(dir_.Sub("FILES.BBS")));
}

// Within a tick run's batch a new name is appended; everything else still
// rewrites the listing. The follow-up name shows that the listing takes
// appends afterwards (the rewrite left it clean, the names known).
class FilesBbsAppendTest : public FilesBbsTest {
 protected:
  void SetUp() override {
    FilesBbsTest::SetUp();
    // Names kept in memory by earlier tests would otherwise decide append or rewrite here.
    ResetListingCache();
    SetDeferredSync(true);
  }
  void TearDown() override {
    // The batch's appends become durable only here; a failing sync fails the test that made them.
    EXPECT_TRUE(SyncDeferredWrites());
    SetDeferredSync(false);
  }

  bool Update(const std::string& dir, const std::string& name,
              const std::optional<std::string>& replaces = std::nullopt) {
    return FilesBbsUpdate(dir, name, replaces, std::string("desc"), 128, false);
  }
};

TEST_F(FilesBbsAppendTest, AppendsNewNamesAndRewritesOtherwise) {
  struct Case {
    const char* label;
    std::optional<std::string> before;  // nullopt: no listing yet
    std::string name;
    std::optional<std::string> replaces;
    bool appended;
    std::string after;
  };
  const Case cases[] = {
      {"new name", "A.ZIP a\r\n", "NEW.ZIP", std::nullopt, true,
       "A.ZIP a\r\nNEW.ZIP desc\r\n"},
      {"no listing yet", std::nullopt, "NEW.ZIP", std::nullopt, true, "NEW.ZIP desc\r\n"},
      {"empty listing", "", "NEW.ZIP", std::nullopt, true, "NEW.ZIP desc\r\n"},
      {"replaces naming the same file", "A.ZIP a\r\n", "NEW.ZIP", "new.zip", true,
       "A.ZIP a\r\nNEW.ZIP desc\r\n"},
      {"a longer name's entry is another name", "NEW.ZIPX a\r\n", "NEW.ZIP", std::nullopt, true,
       "NEW.ZIPX a\r\nNEW.ZIP desc\r\n"},
      {"listed in another case", "new.zip old\r\nA.ZIP a\r\n", "NEW.ZIP", std::nullopt, false,
       "A.ZIP a\r\nNEW.ZIP desc\r\n"},
      {"listed behind a tab", "NEW.ZIP\told\r\n", "NEW.ZIP", std::nullopt, false,
       "NEW.ZIP desc\r\n"},
      {"replaces another name", "OLD.ZIP o\r\nA.ZIP a\r\n", "NEW.ZIP", "old.zip", false,
       "A.ZIP a\r\nNEW.ZIP desc\r\n"},
      {"end mark", "A.ZIP a\r\n\x1a", "NEW.ZIP", std::nullopt, false,
       "A.ZIP a\r\nNEW.ZIP desc\r\n"},
      {"no final line end", "A.ZIP a", "NEW.ZIP", std::nullopt, false,
       "A.ZIP a\r\nNEW.ZIP desc\r\n"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh subdirectory per case, so no case starts from a listing or backup another case left
    // behind.
    const std::string dir = dir_.Sub(std::to_string(++number));
    test::MakeDirs(dir);
    if (c.before) WriteFile(dir + "/FILES.BBS", *c.before);
    ASSERT_TRUE(Update(dir, c.name, c.replaces));
    EXPECT_EQ(ReadFile(dir + "/FILES.BBS"), c.after);
    const std::string bak = dir + "/FILES.BAK";
    if (c.appended) {
      EXPECT_FALSE(test::FileExists(bak));
    } else {
      // A rewritten case keeps its old listing as FILES.BAK, like the rewrites of FilesBbsTest.
      EXPECT_EQ(ReadFile(bak), c.before.value_or(""));
    }
    // The listing is known now: the next new name is appended, and a name
    // just added counts as listed.
    test::WriteFile(bak, "backup\r\n");
    ASSERT_TRUE(Update(dir, "NEXT.ZIP"));
    EXPECT_EQ(ReadFile(dir + "/FILES.BBS"), c.after + "NEXT.ZIP desc\r\n");
    // NEXT.ZIP is now known in memory, so next.zip counts as listed in another case and forces a
    // rewrite that drops the upper-case line and appends the new one.
    ASSERT_TRUE(Update(dir, "next.zip"));
    EXPECT_EQ(ReadFile(dir + "/FILES.BBS"), c.after + "next.zip desc\r\n");
    // The backup is the listing just before that rewrite, NEXT.ZIP line included, not the "backup"
    // text written above.
    EXPECT_EQ(ReadFile(bak), c.after + "NEXT.ZIP desc\r\n");
  }
}

TEST_F(FilesBbsAppendTest, ListingChangedBehindOurBackIsReadAgain) {
  const std::string bbs = dir_.Sub("files.bbs");
  WriteFile(bbs, "A.ZIP a\r\n");
  ASSERT_TRUE(Update(dir_.path(), "ONE.ZIP"));
  // Another program adds an entry: B.ZIP is listed now.
  ASSERT_TRUE(AppendRecordUnsynced(bbs, "B.ZIP b\r\n"));
  ASSERT_TRUE(Update(dir_.path(), "b.zip"));
  // b.zip was listed as B.ZIP, so the update rewrote: the old B.ZIP line is gone and the new entry
  // is last.
  EXPECT_EQ(ReadFile(bbs), "A.ZIP a\r\nONE.ZIP desc\r\nb.zip desc\r\n");
  // Another program puts a listing of the same size in its place.
  const std::string replacement = "C.ZIP a\r\nTWO.ZIP desc\r\nb.zip desc\r\n";
  // The size is the same on purpose: only the file's identity tells that the listing was replaced,
  // and TWO.ZIP must be seen as listed.
  ASSERT_EQ(replacement.size(), ReadFile(bbs).size());
  WriteFile(dir_.Sub("new.tmp"), replacement);
  ASSERT_EQ(RenameFile(dir_.Sub("new.tmp"), bbs), FsResult::Ok);
  ASSERT_TRUE(Update(dir_.path(), "TWO.ZIP"));
  EXPECT_EQ(ReadFile(bbs), "C.ZIP a\r\nb.zip desc\r\nTWO.ZIP desc\r\n");
  // Removed meanwhile: a new listing is begun.
  ASSERT_EQ(RemoveFile(bbs), FsResult::Ok);
  // With FILES.BBS gone the update starts a new listing under the upper-case name; the FILES.BAK
  // of the earlier rewrites stays.
  ASSERT_TRUE(Update(dir_.path(), "THREE.ZIP"));
  EXPECT_EQ(test::ListDir(dir_.path()), (std::vector<std::string>{"FILES.BAK", "FILES.BBS"}));
  EXPECT_EQ(ReadFile(dir_.Sub("FILES.BBS")), "THREE.ZIP desc\r\n");
}

// A batch appends through the listing held open; a listing that another
// program put in its place, or removed, meanwhile gets the next entry by
// name, never the file held open. The next batch opens it again.
TEST_F(FilesBbsAppendTest, ListingHeldOpenForTheBatchFollowsItsName) {
  const std::string bbs = dir_.Sub("FILES.BBS");
  WriteFile(bbs, "A.ZIP a\r\n");
  ASSERT_TRUE(Update(dir_.path(), "ONE.ZIP"));
  // ONE.ZIP and TWO.ZIP are both new names, so both are appended within the batch.
  ASSERT_TRUE(Update(dir_.path(), "TWO.ZIP"));
  EXPECT_EQ(ReadFile(bbs), "A.ZIP a\r\nONE.ZIP desc\r\nTWO.ZIP desc\r\n");
  const std::string replacement = "B.ZIP b\r\nONE.ZIP desc\r\nTWO.ZIP desc\r\n";
  ASSERT_EQ(replacement.size(), ReadFile(bbs).size());
  WriteFile(dir_.Sub("new.tmp"), replacement);
  ASSERT_EQ(RenameFile(dir_.Sub("new.tmp"), bbs), FsResult::Ok);
  ASSERT_TRUE(Update(dir_.path(), "THREE.ZIP"));
  // The file held open for the batch is not the one at that name any more; THREE.ZIP lands in the
  // replacement, after its lines.
  EXPECT_EQ(ReadFile(bbs), replacement + "THREE.ZIP desc\r\n");
  ASSERT_EQ(RemoveFile(bbs), FsResult::Ok);
  ASSERT_TRUE(Update(dir_.path(), "FOUR.ZIP"));
  // After removal FOUR.ZIP starts a listing of its own rather than going into the removed file
  // still held open.
  EXPECT_EQ(ReadFile(bbs), "FOUR.ZIP desc\r\n");
  // Ends the batch's open listings; FIVE.ZIP then opens FILES.BBS anew and is appended after
  // FOUR.ZIP.
  CloseListingFiles();
  ASSERT_TRUE(Update(dir_.path(), "FIVE.ZIP"));
  EXPECT_EQ(ReadFile(bbs), "FOUR.ZIP desc\r\nFIVE.ZIP desc\r\n");
}

// Older lines stay as they are until the next rewrite cuts them to
// MaxDescLen and ends them with CR LF.
TEST_F(FilesBbsAppendTest, AppendingLeavesOlderLinesAsTheyAre) {
  const std::string longLine(300, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {longLine + "\r\n", std::string(255, 'x') + "\r\n"},
      {"A.ZIP a\n", "A.ZIP a\r\n"},
  };
  // Case one is a 300-character line that an append keeps whole; case two is an LF-only line,
  // which still ends with a line end and so allows appending.
  for (const auto& [before, rewritten] : cases) {
    SCOPED_TRACE(before);
    WriteFile(dir_.Sub("FILES.BBS"), before);
    ASSERT_TRUE(Update(dir_.path(), "NEW.ZIP"));
    EXPECT_EQ(Bbs(), before + "NEW.ZIP desc\r\n");
    // new.zip is listed as NEW.ZIP in another case, so this is a rewrite, and only now are old
    // lines cut to 255 and given CR LF.
    ASSERT_TRUE(Update(dir_.path(), "new.zip"));
    EXPECT_EQ(Bbs(), rewritten + "new.zip desc\r\n");
  }
}

TEST_F(FilesBbsAppendTest, LookupSeesAppendsAndOtherWriters) {
  const std::string bbs = dir_.Sub("FILES.BBS");
  WriteFile(bbs, "A.ZIP a\r\nA.ZIP second\r\n");
  // Of two entries for A.ZIP the first one wins, and the name is matched in any case.
  EXPECT_EQ(FilesBbsLookup(dir_.path(), "a.zip"), "a");
  EXPECT_EQ(FilesBbsLookup(dir_.path(), "NEW.ZIP"), std::nullopt);
  MainSettings.downloadCounter = "[ 0]";
  MainSettings.downloadCounterColumn = 14;
  ASSERT_TRUE(FilesBbsUpdate(dir_.path(), std::string("NEW.ZIP"), std::nullopt,
                             std::string("desc"), 128, true));
  // NEW.ZIP is 7 characters and the counter starts at column 14, so 6 blanks follow the name; the
  // lookup drops the first blank and returns 5 blanks, the counter and the text.
  EXPECT_EQ(FilesBbsLookup(dir_.path(), "new.zip"), "     [ 0] desc");
  ASSERT_TRUE(AppendRecordUnsynced(bbs, "  B.ZIP\r\n"));
  // An indented line is still found by its first word; with nothing behind the name its
  // description is a single blank.
  EXPECT_EQ(FilesBbsLookup(dir_.path(), "B.ZIP"), " ");
  // A listing that is rewritten rather than appended to is read as it is.
  WriteFile(bbs, "C.ZIP c\x1a\r\nD.ZIP d");
  EXPECT_EQ(FilesBbsLookup(dir_.path(), "A.ZIP"), std::nullopt);
  EXPECT_EQ(FilesBbsLookup(dir_.path(), "D.ZIP"), "d");
}

TEST_F(FilesBbsAppendTest, OutsideABatchTheListingIsRewritten) {
  SetDeferredSync(false);
  WriteFile(dir_.Sub("FILES.BBS"), "A.ZIP a\r\n");
  ASSERT_TRUE(Update(dir_.path(), "NEW.ZIP"));
  EXPECT_EQ(Bbs(), "A.ZIP a\r\nNEW.ZIP desc\r\n");
  EXPECT_EQ(ReadFile(dir_.Sub("FILES.BAK")), "A.ZIP a\r\n");
  // Turned back on so TearDown syncs and switches off as for every other test of this fixture.
  SetDeferredSync(true);
}

TEST_F(FilesBbsAppendTest, ShortWriteLeavesTheListingAsItWas) {
  WriteFile(dir_.Sub("FILES.BBS"), "A.ZIP a\r\n");
  // ONE.ZIP is appended and the listing's names are now known, so TWO.ZIP below takes the append
  // path.
  ASSERT_TRUE(Update(dir_.path(), "ONE.ZIP"));  // known from here on
  const std::string before = Bbs();
  std::string err;
  {
    // TWO.ZIP's line is 14 bytes but only 5 more bytes fit, so the write comes up short; the
    // partial line is cut back off.
    test::ScopedFileSizeLimit limit(before.size() + 5);
    EXPECT_FALSE(FilesBbsUpdate(dir_.path(), std::string("TWO.ZIP"), std::nullopt,
                                std::string("desc"), 128, false, &err));
  }
  EXPECT_NE(err.find("cannot append to"), std::string::npos) << err;
  EXPECT_EQ(Bbs(), before);
  // A failed append never falls back to a rewrite, so no FILES.BAK appears.
  EXPECT_FALSE(test::FileExists(dir_.Sub("FILES.BAK")));
  // Once the limit is gone the same name is still new and is appended normally.
  ASSERT_TRUE(Update(dir_.path(), "TWO.ZIP"));
  EXPECT_EQ(Bbs(), before + "TWO.ZIP desc\r\n");
}

TEST_F(FilesBbsTest, EntryLineLayout) {
  struct Case {
    const char* label;
    std::string name;
    std::optional<std::string> description;
    int charLimit;
    bool counter;  // DownLoadCounter "[ 0]" with tab size 14
    std::string line;
  };
  // The bytes 0x80, 0xFE and 0xFF sit between plain letters, so each case shows which of them pass
  // the character limit.
  const std::string high = "a\x80\xfe\xff" "b";
  const Case cases[] = {
      {"lines and blank runs become single blanks", "NEW.ZIP",
       std::string("First line\nsecond  line\r\n\n third\n"), 128, false,
       "NEW.ZIP First line second line third "},
      {"leading blanks do not double the separator", "NEW.ZIP", std::string("  text"), 128,
       false, "NEW.ZIP text"},
      {"without HighBit codes from 128 vanish", "N.ZIP", high, 128, false, "N.ZIP ab"},
      {"with HighBit only 255 vanishes", "N.ZIP", high, 255, false,
       "N.ZIP a\x80\xfe" "b"},
      {"Ctrl-Z ends the description", "N.ZIP", std::string("abc\x1a" "def"), 128, false,
       "N.ZIP abc"},
      {"so does a NUL byte", "N.ZIP", std::string("abc\0def", 7), 128, false, "N.ZIP abc"},
      {"no description", "N.ZIP", std::nullopt, 128, false, "N.ZIP "},
      {"control characters show as blanks", "N.ZIP",
       std::string("\x01PID: x\tend\x1b[2J\x7f!"), 255, false, "N.ZIP PID: x end [2J !"},
      {"counter column", "NEW.ZIP", std::string("text"), 128, true,
       "NEW.ZIP      [ 0] text"},
      {"a name filling the column keeps a blank", "ABCDEFGHIJKLM.ZIP", std::string("text"),
       128, true, "ABCDEFGHIJKLM.ZIP [ 0] text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetSettings();
    if (c.counter) {
      MainSettings.downloadCounter = "[ 0]";
      MainSettings.downloadCounterColumn = 14;
    }
    // withCounter is always true here; only the cases that configure DownLoadCounter get a
    // counter, the others show none.
    EXPECT_EQ(FormatFilesBbsEntry(c.name, c.description, c.charLimit, true), c.line);
  }
}

TEST_F(FilesBbsTest, EntryLineHoldsAtMostMaxDescLenMinusOne) {
  const std::string longText(400, 'd');
  // Default MaxDescLen 255 gives at most 254 characters; with 128 the line holds 127.
  EXPECT_EQ(FormatFilesBbsEntry("NEW.ZIP", longText, 128, false).size(), 254u);
  MainSettings.maxDescLen = 128;
  EXPECT_EQ(FormatFilesBbsEntry("NEW.ZIP", longText, 128, false).size(), 127u);
  // The counter is left out when the caller does not ask for it, the column stays.
  MainSettings.downloadCounter = "[ 0]";
  MainSettings.downloadCounterColumn = 14;
  // "NEW.ZIP" plus 6 blanks fills columns 1 to 13, so x stands at column 14 where the counter
  // would be.
  EXPECT_EQ(FormatFilesBbsEntry("NEW.ZIP", std::string("x"), 128, false), "NEW.ZIP      x");
}

TEST_F(FilesBbsTest, Lookup) {
  WriteFile(dir_.Sub("files.bbs"),
            "; comment line\r\n"
            "\r\n"
            "NEW.ZIP  two blanks\r\n"
            "  INDENT.ZIP indented\r\n"
            "ONLY.ZIP\r\n"
            "TRAIL.ZIP \r\n"
            "A_RATHER_LONG_NAME.TAR.GZ long names are found too\n"
            "NEW.ZIP second entry is not seen\r\n");
  struct Case {
    const char* name;
    std::optional<std::string> description;
  };
  const Case cases[] = {
      {"new.zip", " two blanks"},
      {"INDENT.ZIP", "indented"},
      {"ONLY.ZIP", " "},
      {"TRAIL.ZIP", " "},
      {"a_rather_long_name.tar.gz", "long names are found too"},
      {"NEW.ZI", std::nullopt},
      {"MISSING.ZIP", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FilesBbsLookup(dir_.path(), c.name), c.description);
  }
  // A directory without a listing gives nullopt, the same as a name not listed.
  EXPECT_EQ(FilesBbsLookup(dir_.Sub("nowhere"), "NEW.ZIP"), std::nullopt);
}

TEST_F(FilesBbsTest, EditsManyEntriesInOneRewriteAndReadsEntriesBack) {
  WriteFile(dir_.Sub("FILES.BBS"),
            "; header\r\n"
            "OLD1.ZIP first\r\n"
            "  OLD2.ZIP a continuation line names no entry\r\n"
            "old2.zip\tsecond\r\n"
            "OLD1.ZIPX not OLD1.ZIP\r\n"
            "KEEP.ZIP kept\r\n"
            "MOVED.ZIP earlier entry\r\n");
  // The continuation line naming OLD2.ZIP is kept, since only lines beginning with a name are
  // entries; MOVED.ZIP loses its earlier line and comes back in add's order; NEW.ZIP without a
  // description becomes "NEW.ZIP ".
  ASSERT_TRUE(FilesBbsEdit(dir_.path(), {"OLD1.ZIP", "OLD2.ZIP", "ABSENT.ZIP"},
                           {{"MOVED.ZIP", "new entry"}, {"NEW.ZIP", std::nullopt}}, 256, false));
  EXPECT_EQ(Bbs(), Crlf("; header\n"
                        "  OLD2.ZIP a continuation line names no entry\n"
                        "OLD1.ZIPX not OLD1.ZIP\n"
                        "KEEP.ZIP kept\n"
                        "MOVED.ZIP new entry\n"
                        "NEW.ZIP \n"));
  EXPECT_EQ(ReadFile(dir_.Sub("FILES.BAK")).substr(0, 10), "; header\r\n");

  // Expected entries: A.ZIP behind a tab, B.ZIP with no text, an empty line and the continuation "
  // C.ZIP" skipped, D.ZIP cut at the Ctrl-Z, then E.ZIP; four in all.
  WriteFile(dir_.Sub("FILES.BBS"), "A.ZIP\ta tab\r\nB.ZIP\r\n\r\n  C.ZIP no\nD.ZIP d\x1a\r\nE.ZIP\r\n");
  std::optional<std::vector<FilesBbsEntry>> entries = FilesBbsEntries(dir_.path());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[0].name, "A.ZIP");
  EXPECT_EQ((*entries)[0].description, "a tab");
  EXPECT_EQ((*entries)[1].name, "B.ZIP");
  EXPECT_EQ((*entries)[1].description, " ");
  EXPECT_EQ((*entries)[2].name, "D.ZIP");
  EXPECT_EQ((*entries)[2].description, "d");  // a Ctrl-Z ends its line
  EXPECT_EQ((*entries)[3].name, "E.ZIP");
  EXPECT_EQ(FilesBbsEntries(dir_.Sub("nowhere")), std::nullopt);
}

TEST_F(FilesBbsTest, KillFileExtension) {
  // With no KillFileExt configured nothing is a kill file.
  EXPECT_FALSE(IsKillFile("OLD.KIL"));
  MainSettings.killFileExt = "KIL";
  EXPECT_TRUE(IsKillFile("OLD.kil"));
  // The extension must follow a dot and end the name, so neither OLDKIL nor OLD.KILL match.
  EXPECT_FALSE(IsKillFile("OLDKIL"));
  EXPECT_FALSE(IsKillFile("OLD.KILL"));
}

class LongDescriptionTest : public FilesBbsTest {
 protected:
  void SetUp() override {
    FilesBbsTest::SetUp();
    // ExtractFileIdDiz adds the archive's absolute path and FILE_ID.DIZ behind this prefix and
    // runs it in temp_.
    archivers_.zip = "unzip -o -j -C -qq";
    tic_.file = "NEW.ZIP";
    // Only "Ldesc " is taken off each line, so the expected text is "first line\n" and "
    // second\n", the extra blank kept.
    tic_.longDescLines = "Ldesc first line\nLdesc  second\n";
  }

  // Packs the given FILE_ID.DIZ contents (none: an archive without one) into
  // the area directory as NEW.ZIP, with the real zip program.
  void MakeArchive(const std::optional<std::string>& diz) {
    TempDir source;
    WriteFile(source.Sub("README.TXT"), "readme\r\n");
    // zip -j stores the files without their directories, so FILE_ID.DIZ lies at the archive's top
    // level.
    std::vector<std::string> argv = {"zip", "-q", "-j", dir_.Sub("NEW.ZIP"),
                                     source.Sub("README.TXT")};
    if (diz) {
      // Stored in lower case, so the extracted file is found whatever letter case it has.
      WriteFile(source.Sub("file_id.diz"), *diz);
      argv.push_back(source.Sub("file_id.diz"));
    }
    ProgramResult run = RunProgram(argv, source.path());
    ASSERT_TRUE(run.started && run.exitCode == 0) << run.error;
  }

  void Gather(const char* flags) {
    GatherLongDescription(tic_, flags, dir_.path(), archivers_, temp_.path());
  }

  ArchiverCommands archivers_;
  TempDir temp_;
};

TEST_F(LongDescriptionTest, FromFileIdDizOfARealZip) {
  MakeArchive("Great tool\r\nversion 2\r\n");
  Gather("Diz");
  EXPECT_EQ(tic_.longDescription, "Great tool\nversion 2\n");
  // The private unpack directory is removed again, leaving temp_ empty.
  EXPECT_TRUE(test::ListDir(temp_.path()).empty());  // the DIZ is gone again
}

TEST_F(LongDescriptionTest, FallsBackToLdescLines) {
  struct Case {
    const char* label;
    std::optional<std::string> diz;
    const char* flags;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"empty DIZ", std::string(), "Diz", "first line\n second\n"},
      {"archive without DIZ", std::nullopt, "DIZ", "first line\n second\n"},
      {"no Diz flag", std::string("from diz\r\n"), " ", "first line\n second\n"},
      {"NoLdesc", std::nullopt, "Diz NoLdesc", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    (void)RemoveFile(dir_.Sub("NEW.ZIP"));
    MakeArchive(c.diz);
    Gather(c.flags);
    EXPECT_EQ(tic_.longDescription, c.expected);
  }
}

TEST_F(LongDescriptionTest, StaleDizInTempDirIsNotTaken) {
  MakeArchive(std::nullopt);
  // This DIZ is not inside the archive; the unpack goes into a fresh directory, so it is never
  // read and the Ldesc lines are used.
  WriteFile(temp_.Sub("FILE_ID.DIZ"), "left over from another file\r\n");
  Gather("Diz");
  EXPECT_EQ(tic_.longDescription, "first line\n second\n");
}

TEST_F(LongDescriptionTest, UnknownArchiveTypeOrMissingArchiverGivesLdesc) {
  MakeArchive("from diz\r\n");
  // With no ZIP command configured no archiver fits, so the Ldesc lines are used.
  archivers_.zip.reset();
  Gather("Diz");
  EXPECT_EQ(tic_.longDescription, "first line\n second\n");
  archivers_.zip = "unzip -o -j -C -qq";
  // No archiver matches .EXE and there are no Ldesc lines, so no long description is set at all.
  tic_.file = "NEW.EXE";
  tic_.longDescLines = "";
  Gather("Diz");
  EXPECT_EQ(tic_.longDescription, std::nullopt);
}

TEST_F(FilesBbsTest, KillFileRemovesOnlyTheReplacedEntry) {
  WriteFile(dir_.Sub("FILES.BBS"), "OLD.ZIP old\r\nKEEP.ZIP keep\r\n");
  tic_.file = "OLD.KIL";
  tic_.replaces = "OLD.ZIP";
  // The kill file's own name is not added to the listing; only the entry of its Replaces goes.
  EXPECT_TRUE(HandleKillFile(tic_, "FILES", dir_.path()));
  EXPECT_EQ(Bbs(), "KEEP.ZIP keep\r\n");
}

}  // namespace
}  // namespace zorvik
