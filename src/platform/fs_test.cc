/*
 * Exercises the platform file layer against real temporary directories: path joining,
 * case-insensitive name lookup and the per-directory name memory, copying or linking received
 * files, atomic replacement, record appends, exclusive creation, and listing trees without
 * following links. Failures are injected in two ways. ScopedHooks swaps one operation (link,
 * rename, content copy or free-space query) for the rest of a block, and a file-size limit forces
 * short writes. Each test builds its own TempDir, so no files are shared between tests. Tests that
 * switch on process-wide state (kept directory names, deferred sync) switch it off again before
 * they end.
 */
#include "platform/fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include "fault_util.h"
#include "platform/crc32.h"
#include "platform/dir_search.h"
#include "platform/hooks.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::ListDir;
using test::ReadFile;
using test::TempDir;
using test::MakeDirs;
using test::WriteFile;

TEST(PathsTest, JoinBaseAndDirName) {
  // JoinPath adds no second slash when the base already ends in one, and an empty base leaves the
  // name as it is.
  EXPECT_EQ(JoinPath("/in", "A.TIC"), "/in/A.TIC");
  EXPECT_EQ(JoinPath("/in/", "A.TIC"), "/in/A.TIC");
  EXPECT_EQ(JoinPath("", "A.TIC"), "A.TIC");
  EXPECT_EQ(BaseName("/in/A.TIC"), "A.TIC");
  EXPECT_EQ(BaseName("A.TIC"), "A.TIC");
  EXPECT_EQ(DirName("/in/A.TIC"), "/in");
  // A file at the root has "/" as its directory, and a bare name has ".".
  EXPECT_EQ(DirName("/A.TIC"), "/");
  EXPECT_EQ(DirName("A.TIC"), ".");
}

TEST(NameCaseTest, FindsNameInAnyCasePreferringExactCase) {
  TempDir dir;
  WriteFile(dir.Sub("news.zip"), "lower");
  // With only the lowercase file present, any spelling finds it; FindPathNoCase gives the full
  // path instead of the bare name.
  EXPECT_EQ(FindNameNoCase(dir.path(), "NEWS.ZIP"), "news.zip");
  EXPECT_EQ(FindPathNoCase(dir.path(), "News.Zip"), dir.Sub("news.zip"));
  EXPECT_TRUE(ExistsNoCase(dir.path(), "NEWS.ZIP"));

  WriteFile(dir.Sub("NEWS.ZIP"), "upper");
  WriteFile(dir.Sub("News.zip"), "mixed");
  // Once three spellings exist, an exact match wins over the others.
  EXPECT_EQ(FindNameNoCase(dir.path(), "NEWS.ZIP"), "NEWS.ZIP");
  EXPECT_EQ(FindNameNoCase(dir.path(), "news.zip"), "news.zip");
  // No exact match: the first in byte order, so repeated runs agree.
  EXPECT_EQ(FindNameNoCase(dir.path(), "nEWS.ZIP"), "NEWS.ZIP");
}

TEST(NameCaseTest, RejectsMissingNamesAndNamesWithSlashes) {
  TempDir dir;
  WriteFile(dir.Sub("sub/a.tic"), "x");
  EXPECT_EQ(FindNameNoCase(dir.path(), "B.TIC"), std::nullopt);
  // A name with a slash is refused even though sub/a.tic exists, so a lookup never leaves the one
  // directory.
  EXPECT_EQ(FindNameNoCase(dir.path(), "sub/a.tic"), std::nullopt);
  // ".." and the empty name are refused rather than matched against directory entries.
  EXPECT_EQ(FindNameNoCase(dir.path(), ".."), std::nullopt);
  EXPECT_EQ(FindNameNoCase(dir.path(), ""), std::nullopt);
  // A directory that does not exist gives nullopt, the same as a missing name.
  EXPECT_EQ(FindNameNoCase(dir.Sub("missing"), "a.tic"), std::nullopt);
}

TEST(NameCaseTest, WritesGoToTheExistingNameInAnotherCase) {
  TempDir dir;
  // With nothing present, the requested spelling is used as it is.
  EXPECT_EQ(PathForWrite(dir.path(), "FILES.BBS"), dir.Sub("FILES.BBS"));
  WriteFile(dir.Sub("files.bbs"), "");
  // Once files.bbs exists the write goes to it, so no second file that differs only in case
  // appears.
  EXPECT_EQ(PathForWrite(dir.path(), "FILES.BBS"), dir.Sub("files.bbs"));
}

// A kept directory answers other-case searches from memory: what this
// process creates, renames or removes there is seen at once; a remembered
// name someone else removed is not given out; an exact name someone else
// added is still found on disk.
TEST(NameCaseTest, KeptDirectoryNamesFollowOwnChangesAndCheckTheDisk) {
  TempDir dir;
  WriteFile(dir.Sub("area/old.zip"), "old");
  const std::string area = dir.Sub("area");
  // From here the names of area are held in memory, and each change below is checked through
  // other-case lookups.
  KeepDirectoryNames(area);
  EXPECT_EQ(FindNameNoCase(area, "OLD.ZIP"), "old.zip");  // read once here

  WriteFile(dir.Sub("in.bin"), "received");
  // The copy records new.zip in the kept names, so the next lookup finds it without reading the
  // directory again.
  ASSERT_EQ(CopyReceivedFile(dir.Sub("in.bin"), JoinPath(area, "new.zip"), false),
            CopyResult::Ok);
  EXPECT_EQ(FindNameNoCase(area, "NEW.ZIP"), "new.zip");
  // NEW.ZIP matches the kept new.zip in another case, so the copy is refused as Exists.
  EXPECT_EQ(CopyReceivedFile(dir.Sub("in.bin"), JoinPath(area, "NEW.ZIP"), false),
            CopyResult::Exists);
  // An atomic write, an append, a rename and a remove each update the kept names, as the lookup
  // after each shows.
  ASSERT_TRUE(WriteFileAtomic(JoinPath(area, "files.bbs"), "x\r\n"));
  EXPECT_EQ(PathForWrite(area, "FILES.BBS"), JoinPath(area, "files.bbs"));
  ASSERT_TRUE(AppendRecord(JoinPath(area, "log.txt"), "line\n"));
  EXPECT_TRUE(ExistsNoCase(area, "LOG.TXT"));
  ASSERT_EQ(RenameFile(JoinPath(area, "log.txt"), JoinPath(area, "moved.txt")), FsResult::Ok);
  EXPECT_FALSE(ExistsNoCase(area, "LOG.TXT"));
  EXPECT_TRUE(ExistsNoCase(area, "MOVED.TXT"));
  ASSERT_EQ(RemoveFile(JoinPath(area, "new.zip")), FsResult::Ok);
  EXPECT_EQ(FindNameNoCase(area, "NEW.ZIP"), std::nullopt);

  ::unlink(JoinPath(area, "old.zip").c_str());  // behind our back
  // old.zip was removed with plain unlink, outside this layer, yet the lookup gives nullopt rather
  // than the remembered name.
  EXPECT_EQ(FindNameNoCase(area, "OLD.ZIP"), std::nullopt);
  WriteFile(JoinPath(area, "UPLOAD.ZIP"), "");  // so is this one
  // UPLOAD.ZIP was written without telling the kept names; asked for in its exact spelling, it is
  // still found.
  EXPECT_EQ(FindNameNoCase(area, "UPLOAD.ZIP"), "UPLOAD.ZIP");

  // A second spelling of the directory shares the names.
  KeepDirectoryNames(area + "/.");
  // MOVED.TXT was renamed in through area, and the lookup through area + "/." sees it too.
  EXPECT_EQ(FindNameNoCase(area + "/.", "MOVED.TXT"), "moved.txt");
  ForgetDirectoryNames();
  // After ForgetDirectoryNames the lookup reads the directory afresh and still finds files.bbs,
  // which was written earlier.
  EXPECT_EQ(FindNameNoCase(area, "FILES.BBS"), "files.bbs");
}

// On one file system a received file becomes a second name of the same
// file; a file with another name elsewhere, or where links fail, is copied.
TEST(CopyTest, ReceivedFileIsLinkedWhereItCanBe) {
  TempDir dir;
  test::MakeDirs(dir.Sub("area"));
  // The inode number, or 0 when stat fails, tells a hard link (same number) apart from a copy.
  auto inode = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  WriteFile(dir.Sub("in/a.zip"), "aaa");
  ASSERT_EQ(CopyReceivedFile(dir.Sub("in/a.zip"), dir.Sub("area/a.zip"), false), CopyResult::Ok);
  EXPECT_EQ(inode(dir.Sub("area/a.zip")), inode(dir.Sub("in/a.zip")));
  WriteFile(dir.Sub("area/r.zip"), "old");
  // r.zip exists in another case, so without replacing, the copy is refused.
  ASSERT_EQ(CopyReceivedFile(dir.Sub("in/a.zip"), dir.Sub("area/R.ZIP"), false),
            CopyResult::Exists);
  // Replacing: linked under a temporary name and renamed over the old one.
  WriteFile(dir.Sub("in/b.zip"), "bbb");
  ASSERT_EQ(CopyReceivedFile(dir.Sub("in/b.zip"), dir.Sub("area/R.ZIP"), true), CopyResult::Ok);
  EXPECT_EQ(ReadFile(dir.Sub("area/r.zip")), "bbb");
  // The existing lowercase name r.zip receives the new bytes, and no R.ZIP appears beside it.
  EXPECT_EQ(ListDir(dir.Sub("area")), (std::vector<std::string>{"a.zip", "r.zip"}));

  WriteFile(dir.Sub("in/c.zip"), "ccc");
  // Giving in/c.zip a second name makes it a file with another name elsewhere, so it is copied, as
  // the differing inode shows.
  ASSERT_EQ(::link(dir.Sub("in/c.zip").c_str(), dir.Sub("other").c_str()), 0);
  ASSERT_EQ(CopyReceivedFile(dir.Sub("in/c.zip"), dir.Sub("area/c.zip"), false), CopyResult::Ok);
  EXPECT_NE(inode(dir.Sub("area/c.zip")), inode(dir.Sub("in/c.zip")));

  ScopedHooks hooks;
  // The link hook fails with EXDEV, as a link across file systems would, and the bytes are copied
  // instead.
  hooks->linkFile = [](const std::string&, const std::string&) {
    errno = EXDEV;
    return false;
  };
  WriteFile(dir.Sub("in/d.zip"), "ddd");
  ASSERT_EQ(CopyReceivedFile(dir.Sub("in/d.zip"), dir.Sub("area/d.zip"), false), CopyResult::Ok);
  EXPECT_NE(inode(dir.Sub("area/d.zip")), inode(dir.Sub("in/d.zip")));
  EXPECT_EQ(ReadFile(dir.Sub("area/d.zip")), "ddd");
}

TEST(CopyTest, KeepsContentsAndDate) {
  TempDir dir;
  // A 300000-byte body with a distinct tail, so a copy cut short differs from the source.
  WriteFile(dir.Sub("src/NEWS.ZIP"), std::string(300000, 'z') + "end");
  ASSERT_TRUE(SetFileModTime(dir.Sub("src/NEWS.ZIP"), 946684800));  // 2000-01-01
  test::MakeDirs(dir.Sub("area"));
  std::string err;
  ASSERT_EQ(CopyFile(dir.Sub("src/NEWS.ZIP"), dir.Sub("area/NEWS.ZIP"), false, &err),
            CopyResult::Ok)
      << err;
  EXPECT_EQ(ReadFile(dir.Sub("area/NEWS.ZIP")), ReadFile(dir.Sub("src/NEWS.ZIP")));
  // The copy carries over the source's modification time.
  EXPECT_EQ(FileModTime(dir.Sub("area/NEWS.ZIP")), 946684800);
  // Only the target is in the directory, so no temporary file stayed behind.
  EXPECT_EQ(ListDir(dir.Sub("area")), std::vector<std::string>{"NEWS.ZIP"});
}

TEST(CopyTest, RefusesExistingTargetInAnotherCaseUnlessReplacing) {
  TempDir dir;
  WriteFile(dir.Sub("in/NEWS.ZIP"), "new");
  WriteFile(dir.Sub("area/news.zip"), "old");
  std::string err;
  EXPECT_EQ(CopyFile(dir.Sub("in/NEWS.ZIP"), dir.Sub("area/NEWS.ZIP"), false, &err),
            CopyResult::Exists);
  // The message names the existing spelling news.zip, the file that blocked the copy.
  EXPECT_NE(err.find("news.zip"), std::string::npos) << err;
  EXPECT_EQ(ReadFile(dir.Sub("area/news.zip")), "old");

  // Replacing keeps the one existing name instead of adding a second file.
  EXPECT_EQ(CopyFile(dir.Sub("in/NEWS.ZIP"), dir.Sub("area/NEWS.ZIP"), true, &err),
            CopyResult::Ok)
      << err;
  // Still one file, under its old lowercase name.
  EXPECT_EQ(ListDir(dir.Sub("area")), std::vector<std::string>{"news.zip"});
  EXPECT_EQ(ReadFile(dir.Sub("area/news.zip")), "new");
}

TEST(CopyTest, FailuresLeaveNoFileUnderTheTargetName) {
  TempDir dir;
  WriteFile(dir.Sub("in/BIG.ZIP"), std::string(100000, 'b'));
  test::MakeDirs(dir.Sub("area"));
  std::string err;
  EXPECT_EQ(CopyFile(dir.Sub("in/MISSING.ZIP"), dir.Sub("area/MISSING.ZIP"), false, &err),
            CopyResult::Failed);
  // A missing source is Failed, and the message carries the source name.
  EXPECT_NE(err.find("MISSING.ZIP"), std::string::npos) << err;

  {
    ScopedHooks hooks;
    // The disk fills up half-way through the data.
    hooks->copyContents = [](int fromFd, int toFd, std::uint64_t size, std::string* error) {
      // Half the data really is written before the failure, so CopyFile must remove a partly
      // written temporary file.
      RealCopyContents(fromFd, toFd, size / 2, error);
      *error = "No space left on device";
      return false;
    };
    EXPECT_EQ(CopyFile(dir.Sub("in/BIG.ZIP"), dir.Sub("area/BIG.ZIP"), false, &err),
              CopyResult::Failed);
    EXPECT_EQ(err, "No space left on device");
  }
  {
    ScopedHooks hooks;
    // With rename failing, a replacing copy cannot put its file over the target.
    hooks->renameFile = [](const std::string&, const std::string&, std::string* error) {
      *error = "injected rename failure";
      return FsResult::Failed;
    };
    WriteFile(dir.Sub("area/BIG.ZIP"), "old");
    EXPECT_EQ(CopyFile(dir.Sub("in/BIG.ZIP"), dir.Sub("area/BIG.ZIP"), true, &err),
              CopyResult::Failed);
    // The old target survives the failed rename unchanged. It is then removed so the listing below
    // checks only for leftovers.
    EXPECT_EQ(ReadFile(dir.Sub("area/BIG.ZIP")), "old");
    ASSERT_EQ(RemoveFile(dir.Sub("area/BIG.ZIP")), FsResult::Ok);
  }
  EXPECT_TRUE(ListDir(dir.Sub("area")).empty());  // no temporary file left either
}

// Only the temporary files of runs that are gone are removed: never one of
// this process or a live one, nothing else, nothing through a link.
TEST(AtomicWriteTest, DeadRunsTemporaryFilesAreSweptAndNothingElse) {
  TempDir dir;
  // A name in the swept pattern carrying this process's own pid, which must be kept.
  const std::string own = ".zv" + std::to_string(::getpid()) + "_1.tmp";
  // Each other kept name differs from a removable one in one way: pid 1, a non-numeric pid, an
  // empty pid, no leading dot, or no sequence part.
  const std::vector<std::string> kept = {own, ".zv1_3.tmp", ".zvx_1.tmp", ".zv_1.tmp",
                                         "zv999999_1.tmp", ".zv999999.tmp"};
  for (const std::string& name : kept) WriteFile(dir.Sub(name), "kept");
  // The test expects no process with this id, so both of its files count as a dead run's and are
  // removed.
  WriteFile(dir.Sub(".zv999998_1.tmp"), "left by a killed run");
  WriteFile(dir.Sub(".zv999998_2.tmp"), "");
  // A symlink that matches a dead run's pattern is left in place, so the count is 2, not 3.
  ASSERT_EQ(::symlink("elsewhere", dir.Sub(".zv999997_1.tmp").c_str()), 0);
  EXPECT_EQ(RemoveDeadRunsTemporaryFiles(dir.path()), 2);
  std::vector<std::string> left = kept;
  left.push_back(".zv999997_1.tmp");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(ListDir(dir.path()), left);
  // A missing directory removes nothing and returns 0.
  EXPECT_EQ(RemoveDeadRunsTemporaryFiles(dir.Sub("missing")), 0);
}

TEST(AtomicWriteTest, ReplacesFileAndKeepsBackup) {
  TempDir dir;
  WriteFile(dir.Sub("FILES.BBS"), "old\r\n");
  ::chmod(dir.Sub("FILES.BBS").c_str(), 0640);
  std::string err;
  // The options give the temporary name and the backup name. The old text ends up in FILES.BAK.
  ASSERT_TRUE(WriteFileAtomic(dir.Sub("FILES.BBS"), "new\r\n", &err,
                              {dir.Sub("FILES.TM$"), dir.Sub("FILES.BAK")}))
      << err;
  EXPECT_EQ(ReadFile(dir.Sub("FILES.BBS")), "new\r\n");
  EXPECT_EQ(ReadFile(dir.Sub("FILES.BAK")), "old\r\n");
  // The temporary FILES.TM$ is gone after the rename.
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"FILES.BAK", "FILES.BBS"}));
  struct stat st;
  ASSERT_EQ(::stat(dir.Sub("FILES.BBS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // With no existing file, the target is simply created, with no backup.
  ASSERT_TRUE(WriteFileAtomic(dir.Sub("NEW.CFG"), "created", &err)) << err;
  EXPECT_EQ(ReadFile(dir.Sub("NEW.CFG")), "created");
}

TEST(AtomicWriteTest, FailedRenameKeepsOldFileAndRemovesTemp) {
  TempDir dir;
  WriteFile(dir.Sub("ZORVIK.CFG"), "[MAIN]\r\n");
  ScopedHooks hooks;
  hooks->renameFile = [](const std::string&, const std::string&, std::string* error) {
    *error = "injected rename failure";
    return FsResult::Failed;
  };
  std::string err;
  // The failed rename's own message is passed back as the error.
  EXPECT_FALSE(WriteFileAtomic(dir.Sub("ZORVIK.CFG"), "broken", &err));
  EXPECT_EQ(err, "injected rename failure");
  EXPECT_EQ(ReadFile(dir.Sub("ZORVIK.CFG")), "[MAIN]\r\n");
  // The temporary file was removed, so only the untouched target remains.
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"ZORVIK.CFG"});

  // A missing parent directory fails already when the temporary file is created, and the message
  // names the path.
  EXPECT_FALSE(WriteFileAtomic(dir.Sub("missing/ZORVIK.CFG"), "x", &err));
  EXPECT_NE(err.find("missing"), std::string::npos) << err;
}

// A deferred batch changes when the data reaches the disk, not what the
// files hold or which names exist.
TEST(DeferredSyncTest, BatchedWritesLookLikeDurableOnesAndFlushOnce) {
  TempDir dir;
  WriteFile(dir.Sub("in/A.ZIP"), std::string(70000, 'a'));
  ASSERT_TRUE(SetFileModTime(dir.Sub("in/A.ZIP"), 946684800));
  test::MakeDirs(dir.Sub("area"));
  test::MakeDirs(dir.Sub("gone"));
  // Switches on process-wide deferral, so the writes below may leave their flushes to
  // SyncDeferredWrites.
  SetDeferredSync(true);
  std::string err;
  ASSERT_EQ(CopyFile(dir.Sub("in/A.ZIP"), dir.Sub("area/A.ZIP"), false, &err, true),
            CopyResult::Ok)
      << err;
  AtomicWriteOptions options;
  options.deferSync = true;
  ASSERT_TRUE(WriteFileAtomic(dir.Sub("area/FILES.BBS"), "A.ZIP x\r\n", &err, options)) << err;
  // The appended file and then its directory are removed before the flush, so the batch holds a
  // name that no longer exists.
  ASSERT_TRUE(AppendRecord(dir.Sub("gone/00f00001.hlo"), "line\r\n", &err)) << err;
  ASSERT_EQ(RemoveFile(dir.Sub("gone/00f00001.hlo")), FsResult::Ok);
  ASSERT_EQ(RemoveDirectory(dir.Sub("gone")), FsResult::Ok);
  // A noted file that is gone (a TIC the mailer sent and deleted) is skipped.
  EXPECT_TRUE(SyncDeferredWrites(&err)) << err;
  // Switched off again, so that later tests write durably.
  SetDeferredSync(false);
  EXPECT_EQ(ReadFile(dir.Sub("area/A.ZIP")), ReadFile(dir.Sub("in/A.ZIP")));
  EXPECT_EQ(FileModTime(dir.Sub("area/A.ZIP")), 946684800);
  EXPECT_EQ(ListDir(dir.Sub("area")), (std::vector<std::string>{"A.ZIP", "FILES.BBS"}));
  EXPECT_TRUE(SyncDeferredWrites(&err));  // nothing noted: nothing to do
}

TEST(AppendRecordTest, CreatesAndAppendsWholeRecords) {
  TempDir dir;
  std::string err;
  // The first append creates the flow file, and the second lands right after it.
  ASSERT_TRUE(AppendRecord(dir.Sub("00010002.flo"), "^/hold/ZV000001.TIC\r\n", &err)) << err;
  ASSERT_TRUE(AppendRecord(dir.Sub("00010002.flo"), "/area/NEWS.ZIP\r\n", &err)) << err;
  EXPECT_EQ(ReadFile(dir.Sub("00010002.flo")), "^/hold/ZV000001.TIC\r\n/area/NEWS.ZIP\r\n");
  // A missing directory is a failure: appending does not create directories.
  EXPECT_FALSE(AppendRecord(dir.Sub("no/such/dir/x.flo"), "x", &err));
}

// A write that runs out of room must not leave half a line for the next
// record to be glued onto: the file ends as before, and the failure says why.
TEST(AppendRecordTest, ShortWriteIsCutOffAgain) {
  TempDir dir;
  const std::string flow = dir.Sub("00010002.flo");
  WriteFile(flow, "/area/OLD.ZIP\r\n");
  std::string err;
  {
    // The old file holds 15 bytes under a 20-byte limit, so only 5 of the record's 16 bytes fit
    // and the write comes up short.
    test::ScopedFileSizeLimit limit(20);
    EXPECT_FALSE(AppendRecord(flow, "/area/NEWS.ZIP\r\n", &err));
    // The unsynced variant must cut its short write back in the same way.
    EXPECT_FALSE(AppendRecordUnsynced(flow, "/area/NEWS.ZIP\r\n", &err));
  }
  EXPECT_NE(err.find("cannot append to"), std::string::npos) << err;
  // The errno left behind is one the caller may treat as transient and retry.
  EXPECT_TRUE(IsTransientErrno(LastFsErrno()));
  EXPECT_EQ(ReadFile(flow), "/area/OLD.ZIP\r\n");
  // With the limit lifted, the same record appends whole, directly after the old line.
  ASSERT_TRUE(AppendRecord(flow, "/area/NEWS.ZIP\r\n", &err)) << err;
  EXPECT_EQ(ReadFile(flow), "/area/OLD.ZIP\r\n/area/NEWS.ZIP\r\n");
}

TEST(CreateExclusiveTest, NeverReplacesAndNeverFollowsLinks) {
  TempDir dir;
  std::string err;
  // 4096 bytes are reserved for a file whose text is 5 bytes.
  EXPECT_EQ(CreateFileExclusive(dir.Sub("a.bsy"), "mine\n", 4096, &err), CreateResult::Created)
      << err;
  EXPECT_EQ(ReadFile(dir.Sub("a.bsy")), "mine\n");
  EXPECT_EQ(FileSize(dir.Sub("a.bsy")), 5u);  // the reserved room is not part of the file
  // The second create is refused, and the first text stays.
  EXPECT_EQ(CreateFileExclusive(dir.Sub("a.bsy"), "theirs\n"), CreateResult::Exists);
  EXPECT_EQ(ReadFile(dir.Sub("a.bsy")), "mine\n");
  ASSERT_EQ(::symlink(dir.Sub("target").c_str(), dir.Sub("link").c_str()), 0);
  // A dangling symlink counts as an existing name: the create neither follows it nor makes the
  // target.
  EXPECT_EQ(CreateFileExclusive(dir.Sub("link"), "x"), CreateResult::Exists);
  EXPECT_FALSE(FileExists(dir.Sub("target")));
  // A missing directory is Failed, not Exists.
  EXPECT_EQ(CreateFileExclusive(dir.Sub("no/dir/a"), "x", 0, &err), CreateResult::Failed);
}

// A busy flag is never seen empty: it appears with its text or not at all,
// and no temporary file stays behind either way.
TEST(CreateExclusiveTest, WholeFileAppearsWithItsTextOrNotAtAll) {
  TempDir dir;
  std::string err;
  EXPECT_EQ(CreateWholeFileExclusive(dir.Sub("a.bsy"), "mine\n", &err), CreateResult::Created)
      << err;
  EXPECT_EQ(ReadFile(dir.Sub("a.bsy")), "mine\n");
  EXPECT_EQ(CreateWholeFileExclusive(dir.Sub("a.bsy"), "theirs\n", &err), CreateResult::Exists);
  EXPECT_EQ(ReadFile(dir.Sub("a.bsy")), "mine\n");
  ASSERT_EQ(::symlink(dir.Sub("target").c_str(), dir.Sub("link").c_str()), 0);
  EXPECT_EQ(CreateWholeFileExclusive(dir.Sub("link"), "x", &err), CreateResult::Exists);
  EXPECT_FALSE(FileExists(dir.Sub("target")));
  EXPECT_EQ(CreateWholeFileExclusive(dir.Sub("no/dir/a"), "x", &err), CreateResult::Failed);
  // Only the flag and the link are left: each of the four attempts removed its temporary name.
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"a.bsy", "link"}));
}

TEST(FileOpsTest, RenameAndRemoveTellMissingFromFailed) {
  TempDir dir;
  WriteFile(dir.Sub("A.TIC"), "x");
  std::string err;
  EXPECT_EQ(RenameFile(dir.Sub("A.TIC"), dir.Sub("A.BAD"), &err), FsResult::Ok);
  // Renaming the already moved name reports NotFound, and the message names the source.
  EXPECT_EQ(RenameFile(dir.Sub("A.TIC"), dir.Sub("A.BAD"), &err), FsResult::NotFound);
  EXPECT_NE(err.find("A.TIC"), std::string::npos) << err;
  // The source exists but the target directory does not: that is a failure.
  EXPECT_EQ(RenameFile(dir.Sub("A.BAD"), dir.Sub("none/A.BAD"), &err), FsResult::Failed);
  EXPECT_EQ(RemoveFile(dir.Sub("A.BAD"), &err), FsResult::Ok);
  EXPECT_EQ(RemoveFile(dir.Sub("A.BAD"), &err), FsResult::NotFound);
  test::MakeDirs(dir.Sub("d"));
  // A directory given to RemoveFile is Failed, not NotFound.
  EXPECT_EQ(RemoveFile(dir.Sub("d"), &err), FsResult::Failed);
}

TEST(FileOpsTest, ReadOnlyIsClearedAndDirectoriesAreMade) {
  TempDir dir;
  WriteFile(dir.Sub("RO.ZIP"), "x");
  ::chmod(dir.Sub("RO.ZIP").c_str(), 0444);
  EXPECT_TRUE(IsReadOnly(dir.Sub("RO.ZIP")));
  ASSERT_TRUE(ClearReadOnly(dir.Sub("RO.ZIP")));
  EXPECT_FALSE(IsReadOnly(dir.Sub("RO.ZIP")));
  // Clearing read-only on a missing file reports false.
  EXPECT_FALSE(ClearReadOnly(dir.Sub("NONE.ZIP")));

  // MakeDirectory creates one level only, and a missing parent gives NotFound.
  EXPECT_EQ(MakeDirectory(dir.Sub("a/b")), FsResult::NotFound);
  // MakeDirectories creates each missing level and accepts a trailing slash.
  ASSERT_TRUE(MakeDirectories(dir.Sub("a/b/c/")));
  EXPECT_TRUE(IsDirectory(dir.Sub("a/b/c")));
  // An existing directory counts as Ok.
  EXPECT_EQ(MakeDirectory(dir.Sub("a")), FsResult::Ok);
  // A file already at the name is Failed, and so is a path through it.
  EXPECT_EQ(MakeDirectory(dir.Sub("RO.ZIP")), FsResult::Failed);
  EXPECT_FALSE(MakeDirectories(dir.Sub("RO.ZIP/sub")));
  EXPECT_EQ(RemoveDirectory(dir.Sub("a")), FsResult::Failed);  // not empty
  EXPECT_EQ(RemoveDirectory(dir.Sub("a/b/c")), FsResult::Ok);
  EXPECT_EQ(RemoveDirectory(dir.Sub("a/b/c")), FsResult::NotFound);
  EXPECT_EQ(FileSize(dir.Sub("RO.ZIP")), 1u);
  EXPECT_EQ(FileSize(dir.Sub("NONE")), std::nullopt);
}

TEST(FileOpsTest, ReadWholeFileKeepsBytes) {
  TempDir dir;
  // The explicit length keeps the NUL. CR LF, 0x1a and 0xff must come back unchanged as well.
  const std::string bytes("a\r\nb\0\x1a\xff", 7);
  WriteFile(dir.Sub("BIN"), bytes);
  EXPECT_EQ(ReadWholeFile(dir.Sub("BIN")), bytes);
  std::string err;
  EXPECT_EQ(ReadWholeFile(dir.Sub("NONE"), &err), std::nullopt);
  EXPECT_NE(err.find("NONE"), std::string::npos);
}

TEST(FreeSpaceTest, RealQueryAnswersAndHookOverrides) {
  TempDir dir;
  // value_or(0) turns a failed query into a test failure through the > 0 check.
  EXPECT_GT(FreeDiskBytes(dir.path()).value_or(0), 0u);
  EXPECT_EQ(FreeDiskBytes(dir.Sub("missing")), std::nullopt);
  ScopedHooks hooks;
  hooks->diskFreeBytes = [](const std::string&) -> std::optional<std::uint64_t> {
    return std::uint64_t{5} << 40;  // 5 TiB: must not wrap
  };
  // The hook's value passes through FreeDiskBytes unchanged.
  EXPECT_EQ(FreeDiskBytes(dir.path()), std::uint64_t{5} << 40);
}

// Whatever came from the network is looked at itself: a link, a FIFO or a
// directory is never read, copied or summed as if it were the file.
TEST(ReceivedEntryTest, LinksAndSpecialFilesAreNeverFollowed) {
  TempDir outside;
  TempDir dir;
  // A file outside the tested directory that the link below points at; it must never be read or
  // changed.
  WriteFile(outside.Sub("secret"), "password");
  WriteFile(dir.Sub("plain"), "data");
  ASSERT_EQ(symlink(outside.Sub("secret").c_str(), dir.Sub("link").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.Sub("fifo").c_str(), 0600), 0);
  EXPECT_EQ(KindOf(dir.Sub("plain")), EntryKind::Regular);
  EXPECT_EQ(KindOf(dir.Sub("link")), EntryKind::Link);
  EXPECT_EQ(KindOf(dir.Sub("fifo")), EntryKind::Other);
  // Kinds come from the entry itself: the link is Link, not the Regular file it names.
  EXPECT_EQ(KindOf(dir.Sub("none")), EntryKind::Missing);
  EXPECT_EQ(RegularFileSize(dir.Sub("plain")), 4u);
  EXPECT_EQ(ReadRegularFile(dir.Sub("plain"), 4), "data");
  // A limit below the file's 4 bytes gives nullopt, not a cut-off read.
  EXPECT_EQ(ReadRegularFile(dir.Sub("plain"), 3), std::nullopt);  // over the limit
  // For each refused entry, every size, read, checksum and copy call fails instead of following
  // it.
  for (const char* name : {"link", "fifo", "none"}) {
    EXPECT_EQ(RegularFileSize(dir.Sub(name)), std::nullopt) << name;
    EXPECT_EQ(ReadRegularFile(dir.Sub(name), 100), std::nullopt) << name;
    EXPECT_EQ(Crc32OfReceivedFile(dir.Sub(name)), std::nullopt) << name;
    EXPECT_EQ(CopyReceivedFile(dir.Sub(name), dir.Sub("copy"), false), CopyResult::Failed) << name;
  }
  EXPECT_EQ(CopyReceivedFile(dir.Sub("plain"), dir.Sub("copy"), false), CopyResult::Ok);
  // The copy of plain sums to the CRC of its four bytes.
  EXPECT_EQ(Crc32OfReceivedFile(dir.Sub("copy")), Crc32("data"));
  // A link in a listing is marked, so that the tick run can refuse it.
  const auto entries = ListDirectory(dir.path(), "*");
  ASSERT_TRUE(entries);
  for (const DirEntry& entry : *entries) EXPECT_EQ(entry.link, entry.name == "link") << entry.name;
  EXPECT_EQ(ReadFile(outside.Sub("secret")), "password");
}

// A received file opened once: its CRC read from the descriptor, then its
// copy made from the same descriptor starts at the first byte, and its
// link names the file that was opened, not what the name names by then.
TEST(ReceivedEntryTest, OpenedFileServesChecksumCopyAndLink) {
  TempDir dir;
  test::MakeDirs(dir.Sub("area"));
  const std::string bytes = std::string(70000, 'x') + "end";
  WriteFile(dir.Sub("in/a.zip"), bytes);
  ReceivedFile file;
  // Open keeps one descriptor, which the checksum and both copies below use.
  ASSERT_TRUE(file.Open(dir.Sub("in/a.zip")));
  EXPECT_EQ(file.size(), bytes.size());
  std::size_t fed = 0;
  // The callback is handed each chunk as it is summed, so fed adds up to all 70003 bytes.
  EXPECT_EQ(Crc32OfReceivedFile(file, [&fed](const unsigned char*, std::size_t n) { fed += n; }),
            Crc32(bytes));
  EXPECT_EQ(fed, bytes.size());
  {
    ScopedHooks hooks;  // no link: the bytes are copied
    hooks->linkFile = [](const std::string&, const std::string&) {
      errno = EXDEV;
      return false;
    };
    // The CRC read has already gone through all 70003 bytes, yet the copy through the same
    // descriptor still holds all of them.
    ASSERT_EQ(CopyReceivedFile(file, dir.Sub("area/copy.zip"), false), CopyResult::Ok);
  }
  EXPECT_EQ(ReadFile(dir.Sub("area/copy.zip")), bytes);
  // The target differs from copy.zip only in case, so it is refused.
  EXPECT_EQ(CopyReceivedFile(file, dir.Sub("area/COPY.ZIP"), false), CopyResult::Exists);
  // Another file put under the name since the open is not linked in its place.
  ASSERT_EQ(::rename(dir.Sub("in/a.zip").c_str(), dir.Sub("in/moved.zip").c_str()), 0);
  WriteFile(dir.Sub("in/a.zip"), "other");
  // in/a.zip now holds "other", yet the copy carries the 70003 opened bytes.
  ASSERT_EQ(CopyReceivedFile(file, dir.Sub("area/b.zip"), false), CopyResult::Ok);
  EXPECT_EQ(ReadFile(dir.Sub("area/b.zip")), bytes);

  WriteFile(dir.Sub("outside"), "secret");
  ASSERT_EQ(symlink(dir.Sub("outside").c_str(), dir.Sub("in/link.zip").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.Sub("in/fifo.zip").c_str(), 0600), 0);
  const std::pair<const char*, int> refused[] = {
      {"in/link.zip", ELOOP}, {"in/fifo.zip", 0}, {"in/none.zip", ENOENT}};
  for (const auto& [name, errnum] : refused) {
    EXPECT_FALSE(file.Open(dir.Sub(name))) << name;
    EXPECT_EQ(file.error(), errnum) << name;
    // After a failed Open, the object does not claim that name as open.
    EXPECT_FALSE(file.IsOpenFor(dir.Sub(name))) << name;
  }
}

TEST(ReceivedEntryTest, RegularFileIsReadWithTheStampOfWhatWasRead) {
  TempDir dir;
  WriteFile(dir.Sub("a.tic"), "File A.ZIP\r\n");
  WriteFile(dir.Sub("empty.tic"), "");
  FileStamp stamp;
  EXPECT_EQ(ReadRegularFile(dir.Sub("a.tic"), 100, &stamp), "File A.ZIP\r\n");
  // The stamp returned with the read equals what StampOf reports for the file afterwards.
  EXPECT_EQ(StampOf(dir.Sub("a.tic")), stamp);
  // An empty file reads as an empty string, not as nullopt.
  EXPECT_EQ(ReadRegularFile(dir.Sub("empty.tic"), 100, &stamp), "");
  EXPECT_EQ(ReadRegularFile(dir.Sub("a.tic"), 5, &stamp), std::nullopt);  // over the limit
  // Cleared first, so the ENOENT below is known to come from this read.
  ClearLastFsErrno();
  EXPECT_EQ(ReadRegularFile(dir.Sub("none.tic"), 100, &stamp), std::nullopt);
  EXPECT_EQ(LastFsErrno(), ENOENT);
}

TEST(ReceivedEntryTest, PrivateDirectoriesAreListedAndRemovedWithoutFollowingLinks) {
  TempDir outside;
  TempDir dir;
  WriteFile(outside.Sub("keep/me"), "kept");
  std::string err;
  const std::optional<std::string> mine = MakePrivateDirectory(dir.path(), ".zic", &err);
  ASSERT_TRUE(mine) << err;
  const std::optional<std::string> other = MakePrivateDirectory(dir.path(), ".zic", &err);
  ASSERT_TRUE(other);
  // Two calls with the same prefix give two distinct directories.
  EXPECT_NE(*mine, *other);
  EXPECT_EQ(BaseName(*mine).rfind(".zic", 0), 0u);
  WriteFile(*mine + "/a.tic", "abc");
  WriteFile(*mine + "/sub/b.tic", "de");
  ASSERT_EQ(symlink(outside.Sub("keep").c_str(), (*mine + "/sub/link").c_str()), 0);

  // Four entries: a.tic, sub, sub/b.tic and sub/link. The link is listed but not entered, so
  // keep/me is not among them.
  auto tree = ListTree(*mine, 100);
  ASSERT_TRUE(tree);
  std::map<std::string, std::pair<EntryKind, std::uint64_t>> seen;
  for (const TreeEntry& entry : *tree) seen[entry.relative] = {entry.kind, entry.size};
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen["a.tic"], std::make_pair(EntryKind::Regular, std::uint64_t{3}));
  EXPECT_EQ(seen["sub"].first, EntryKind::Directory);
  EXPECT_EQ(seen["sub/b.tic"], std::make_pair(EntryKind::Regular, std::uint64_t{2}));
  EXPECT_EQ(seen["sub/link"].first, EntryKind::Link);
  // The top level adds a.tic and sub (2 entries, not over 2). The walk then enters sub, adds its
  // first entry to reach 3, and stops before the next.
  EXPECT_EQ(ListTree(*mine, 2)->size(), 3u);  // stops one past the limit

  // Moving onto the existing sub/b.tic is refused and leaves its text alone.
  EXPECT_EQ(MoveNoReplace(*mine + "/a.tic", *mine + "/sub/b.tic"), FsResult::Failed);
  EXPECT_EQ(ReadFile(*mine + "/sub/b.tic"), "de");
  EXPECT_EQ(MoveNoReplace(*mine + "/a.tic", *mine + "/c.tic"), FsResult::Ok);
  // The source is gone after the move, so a second move reports NotFound.
  EXPECT_EQ(MoveNoReplace(*mine + "/a.tic", *mine + "/d.tic"), FsResult::NotFound);

  EXPECT_TRUE(RemoveTree(*mine));
  EXPECT_FALSE(test::FileExists(*mine));
  // RemoveTree removed the link, not the directory it named.
  EXPECT_EQ(ReadFile(outside.Sub("keep/me")), "kept");
}

TEST(ReceivedEntryTest, PathsAreComparedResolvedAndDirectoriesByIdentity) {
  TempDir dir;
  MakeDirs(dir.Sub("real/in"));
  ASSERT_EQ(symlink(dir.Sub("real").c_str(), dir.Sub("alias").c_str()), 0);
  const std::optional<std::string> real = ResolvedPath(dir.Sub("real"));
  ASSERT_TRUE(real);
  // The alias resolves to real, in/.. collapses, the missing new/x is kept as written, and the
  // trailing slash is dropped.
  EXPECT_EQ(ResolvedPath(dir.Sub("alias/in/../new/x/")), *real + "/new/x");
  // The same directory reached through the link has the same identity.
  EXPECT_EQ(IdentityOf(dir.Sub("alias/in")), IdentityOf(dir.Sub("real/in")));
  EXPECT_NE(IdentityOf(dir.Sub("real")), IdentityOf(dir.Sub("real/in")));
  EXPECT_EQ(IdentityOf(dir.Sub("none")), std::nullopt);
}

}  // namespace
}  // namespace zorvik
