/*
 * Tests OpenDirectory's listing and status lookups, and LinkListedFile's linking of an examined
 * file into an archive. The first test builds a directory holding a file, a subdirectory and a
 * symbolic link to a file outside it. It then checks the names read, the kinds where given,
 * statuses that describe the link itself, and the refusal of names that are not plain entries. The
 * LinkListedFile tests run inside DeferredBatch. They check that a link is made only in a batch
 * and only onto the identity examined, and that an existing target is replaced only when asked.
 */
#include "platform/open_directory.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include <gtest/gtest.h>

#include "platform/hooks.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::MakeDirs;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(OpenDirectoryTest, NamesAndStatusesWithoutFollowingLinks) {
  TempDir dir;
  WriteFile(dir.Sub("a/FILE.ZIP"), "four");
  MakeDirs(dir.Sub("a/sub"));
  WriteFile(dir.Sub("outside"), "secret bytes");
  ASSERT_EQ(::symlink(dir.Sub("outside").c_str(), dir.Sub("a/link.zip").c_str()), 0);

  OpenDirectory open;
  ASSERT_TRUE(open.Open(dir.Sub("a")));
  std::optional<std::vector<NamedEntry>> names = open.Names();
  ASSERT_TRUE(names);
  std::map<std::string, std::optional<EntryKind>> kinds;
  for (const NamedEntry& entry : *names) kinds[entry.name] = entry.kind;
  // The three entries made: FILE.ZIP, sub and link.zip.
  ASSERT_EQ(kinds.size(), 3u);  // no "." or ".."
  // Where the file system tells the kind, it is the right one.
  EXPECT_EQ(kinds["FILE.ZIP"].value_or(EntryKind::Regular), EntryKind::Regular);
  EXPECT_EQ(kinds["sub"].value_or(EntryKind::Directory), EntryKind::Directory);
  EXPECT_EQ(kinds["link.zip"].value_or(EntryKind::Link), EntryKind::Link);

  const std::optional<EntryStatus> file = open.StatusOf("FILE.ZIP");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind, EntryKind::Regular);
  // The size of "four".
  EXPECT_EQ(file->size, 4u);
  EXPECT_EQ(file->links, 1u);
  EXPECT_EQ(file->identity, IdentityOf(dir.Sub("a/FILE.ZIP")));
  EXPECT_EQ(open.StatusOf("sub")->kind, EntryKind::Directory);
  // The link itself, never what it names.
  EXPECT_EQ(open.StatusOf("link.zip")->kind, EntryKind::Link);

  // Each is either absent or not a plain entry name: empty, "." and "..", or holding '/' to climb
  // out of the directory.
  for (const char* name : {"missing", "", ".", "..", "sub/../FILE.ZIP", "../outside"})
    EXPECT_FALSE(open.StatusOf(name)) << name;
  // A second reading sees what changed since.
  WriteFile(dir.Sub("a/NEW.ZIP"), "new");
  // Names rewinds before reading, so the same open directory now finds NEW.ZIP too: 3 + 1.
  EXPECT_EQ(open.Names()->size(), 4u);

  OpenDirectory missing;
  // A failed Open leaves no handle, so the two calls after it return nullopt.
  EXPECT_FALSE(missing.Open(dir.Sub("none")));
  EXPECT_FALSE(missing.Names());
  EXPECT_FALSE(missing.StatusOf("FILE.ZIP"));
}

// Deferred sync on for the test's duration, as chkold runs its moves.
class DeferredBatch {
 public:
  DeferredBatch() { SetDeferredSync(true); }
  // The sync's result is not checked, so a failed flush does not fail the test here.
  ~DeferredBatch() {
    (void)SyncDeferredWrites();
    SetDeferredSync(false);
  }
};

std::vector<std::string> Names(const std::string& dir) { return test::ListDir(dir); }

TEST(LinkListedFileTest, GivesTheExaminedFileASecondName) {
  TempDir dir;
  WriteFile(dir.Sub("area/OLD.ZIP"), "old");
  WriteFile(dir.Sub("archive/OLD.ZIP"), "earlier");
  WriteFile(dir.Sub("area/NEW.ZIP"), "new");
  // Taken before any link, these identities stand for what the caller examined.
  const FileIdentity old = *IdentityOf(dir.Sub("area/OLD.ZIP"));
  const FileIdentity fresh = *IdentityOf(dir.Sub("area/NEW.ZIP"));

  // Without a batch the caller copies (and flushes) instead.
  EXPECT_EQ(LinkListedFile(dir.Sub("area/NEW.ZIP"), fresh, dir.Sub("archive/NEW.ZIP"), false),
            std::nullopt);
  // The batch begins only after the first call, so that call ran without deferred sync.
  DeferredBatch batch;
  std::string err;
  EXPECT_EQ(LinkListedFile(dir.Sub("area/NEW.ZIP"), fresh, dir.Sub("archive/NEW.ZIP"), false,
                           &err),
            CopyResult::Ok)
      << err;
  // The same device and inode shows a second name for the file, not a copy.
  EXPECT_EQ(IdentityOf(dir.Sub("archive/NEW.ZIP")), fresh);
  // Not asked to replace: an existing name stays.
  EXPECT_EQ(LinkListedFile(dir.Sub("area/OLD.ZIP"), old, dir.Sub("archive/OLD.ZIP"), false, &err),
            CopyResult::Exists);
  // The refused link left the earlier content in place.
  EXPECT_EQ(ReadFile(dir.Sub("archive/OLD.ZIP")), "earlier");
  EXPECT_EQ(LinkListedFile(dir.Sub("area/OLD.ZIP"), old, dir.Sub("archive/OLD.ZIP"), true, &err),
            CopyResult::Ok)
      << err;
  EXPECT_EQ(IdentityOf(dir.Sub("archive/OLD.ZIP")), old);
  // Only the two linked names remain in the archive.
  EXPECT_EQ(Names(dir.Sub("archive")), (std::vector<std::string>{"NEW.ZIP", "OLD.ZIP"}));
}

TEST(LinkListedFileTest, LeavesToTheCopyWhatItCannotVouchFor) {
  TempDir dir;
  WriteFile(dir.Sub("area/A.ZIP"), "a");
  MakeDirs(dir.Sub("archive"));
  const FileIdentity examined = *IdentityOf(dir.Sub("area/A.ZIP"));
  DeferredBatch batch;
  struct Case {
    const char* what;
    void (*change)(const TempDir& dir);
  } cases[] = {
      {"replaced since", [](const TempDir& d) {
         // Kept under another name, so that its inode number is not reused.
         ASSERT_EQ(::rename(d.Sub("area/A.ZIP").c_str(), d.Sub("kept").c_str()), 0);
         WriteFile(d.Sub("area/A.ZIP"), "another file");
       }},
      {"a link since", [](const TempDir& d) {
         WriteFile(d.Sub("secret"), "secret");
         ASSERT_EQ(::rename(d.Sub("area/A.ZIP").c_str(), d.Sub("kept").c_str()), 0);
         ASSERT_EQ(::symlink(d.Sub("secret").c_str(), d.Sub("area/A.ZIP").c_str()), 0);
       }},
      {"a second name elsewhere", [](const TempDir& d) {
         ASSERT_EQ(::link(d.Sub("area/A.ZIP").c_str(), d.Sub("twin").c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh directory, so the change from one case never reaches the next.
    TempDir fresh;
    WriteFile(fresh.Sub("area/A.ZIP"), "a");
    MakeDirs(fresh.Sub("archive"));
    const FileIdentity identity = *IdentityOf(fresh.Sub("area/A.ZIP"));
    c.change(fresh);
    // Neither setting of replace links a file that no longer matches what was examined.
    for (bool replace : {false, true}) {
      EXPECT_EQ(LinkListedFile(fresh.Sub("area/A.ZIP"), identity, fresh.Sub("archive/A.ZIP"),
                               replace),
                std::nullopt)
          << c.what;
      EXPECT_TRUE(Names(fresh.Sub("archive")).empty()) << c.what << ": nothing left behind";
    }
  }

  // A link call that fails with EXDEV, as between file systems, must also yield nullopt and leave
  // the archive empty.
  ScopedHooks hooks;  // another file system
  hooks->linkFile = [](const std::string&, const std::string&) {
    errno = EXDEV;
    return false;
  };
  EXPECT_EQ(LinkListedFile(dir.Sub("area/A.ZIP"), examined, dir.Sub("archive/A.ZIP"), false),
            std::nullopt);
  EXPECT_TRUE(Names(dir.Sub("archive")).empty());
}

}  // namespace
}  // namespace zorvik
