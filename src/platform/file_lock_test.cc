#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "test_util.h"

namespace zorvik {
namespace {

// A child process that takes a classic fcntl record lock on byte 0 of path,
// as other message-base software does, and holds it until told to end.
class ForeignLockHolder {
 public:
  explicit ForeignLockHolder(const std::string& path) {
    int ready[2], release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(path.c_str(), O_RDWR);
      struct flock range;
      std::memset(&range, 0, sizeof range);
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_start = 0;
      range.l_len = 1;
      char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &range) == 0) ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      char dummy;
      (void)!::read(release[0], &dummy, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char ok = 'n';
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    ::close(ready[0]);
    releaseFd_ = release[1];
  }
  ~ForeignLockHolder() { End(); }
  void End() {
    if (pid_ <= 0)
      return;
    ::close(releaseFd_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int releaseFd_ = -1;
};

TEST(FileRangeLockTest, ExcludesOtherProgramsAndOtherHolders) {
  test::TempDir dir;
  std::string path = dir.Sub("echo.sqd");
  test::WriteFile(path, std::string(256, '\0'));

  {
    ForeignLockHolder other(path);
    FileRangeLock lock;
    std::string err;
    EXPECT_EQ(lock.TryLock(path, 0, 1, &err), LockResult::Busy);
    EXPECT_NE(err.find("locked by another program"), std::string::npos) << err;
    EXPECT_FALSE(lock.held());
    // Bytes the other program does not hold stay free.
    EXPECT_EQ(lock.TryLock(path, 1, 1), LockResult::Locked);
    lock.Release();
    other.End();
    EXPECT_EQ(lock.TryLock(path, 0, 1), LockResult::Locked);
  }

  // Two holders in one process exclude each other, and the lock goes with
  // its object, not with the process.
  FileRangeLock first, second;
  ASSERT_EQ(first.TryLock(path, 0, 1), LockResult::Locked);
  EXPECT_EQ(second.TryLock(path, 0, 1), LockResult::Busy);
  first.Release();
  EXPECT_EQ(second.TryLock(path, 0, 1), LockResult::Locked);
}

TEST(FileRangeLockTest, MissingFileFails) {
  test::TempDir dir;
  FileRangeLock lock;
  std::string err;
  EXPECT_EQ(lock.TryLock(dir.Sub("none.sqd"), 0, 1, &err), LockResult::Failed);
  EXPECT_NE(err.find("none.sqd"), std::string::npos) << err;
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace zorvik
