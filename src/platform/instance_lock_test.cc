#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "child_process.h"
#include "test_util.h"

namespace zorvik {
namespace {

TEST(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstReleases) {
  test::TempDir dir;
  const std::string path = dir.Sub("ZORVIK.SEM");
  InstanceLock first;
  ASSERT_TRUE(first.TryAcquire(path));
  EXPECT_TRUE(first.held());
  EXPECT_TRUE(first.TryAcquire(path));  // already held: still true

  {
    InstanceLock second;
    std::string err;
    EXPECT_EQ(second.TryLock(path, &err), LockAttempt::Busy);
    EXPECT_FALSE(second.held());
    EXPECT_NE(err.find("held by another process"), std::string::npos) << err;
  }
  first.Release();
  EXPECT_FALSE(first.held());

  {
    InstanceLock third;
    EXPECT_TRUE(third.TryAcquire(path));
  }  // the destructor releases
  InstanceLock fourth;
  EXPECT_TRUE(fourth.TryAcquire(path));
}

TEST(InstanceLockTest, KilledHolderLeavesNoLock) {
  test::TempDir dir;
  const std::string path = dir.Sub("ZORVIK.SEM");
  InstanceLock held;  // acquired in the child's copy only
  const int child = test::StartHoldingChild([&] { return held.TryAcquire(path); });
  ASSERT_GT(child, 0);

  InstanceLock mine;
  EXPECT_FALSE(mine.TryAcquire(path));
  test::KillAndWait(child);
  EXPECT_TRUE(mine.TryAcquire(path));
}

TEST(InstanceLockTest, UnopenableLockFileIsReported) {
  test::TempDir dir;
  // A directory this process may not write in: root writes anywhere but in
  // sysfs, which refuses to create files with EACCES too.
  const std::string locked = dir.Sub("locked");
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  const std::string unwritable = ::geteuid() == 0 ? "/sys" : locked;
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir.Sub("missing/ZORVIK.SEM"), "No such file or directory"},
      // That is the reason, not the missing file a second, read-only open
      // finds.
      {unwritable + "/ZORVIK.SEM", "Permission denied"},
  };
  for (const Case& c : cases) {
    InstanceLock lock;
    std::string err;
    EXPECT_EQ(lock.TryLock(c.path, &err), LockAttempt::Failed);
    EXPECT_EQ(err, c.path + ": " + c.reason);
  }
  ::chmod(locked.c_str(), 0755);
}

TEST(InstanceLockTest, PathComesFromTheEnvironment) {
  const char* saved = std::getenv("ZORVIK_LOCK");
  std::string savedValue = saved ? saved : "";
  setenv("ZORVIK_LOCK", "/somewhere/else.lock", 1);
  EXPECT_EQ(InstanceLockPath(), "/somewhere/else.lock");
  // /run/lock first: a mailer under systemd's PrivateTmp has its own /tmp.
  struct stat st;
  const std::string expected = ::stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode)
                                   ? "/run/lock/ZORVIK.SEM"
                                   : "/tmp/ZORVIK.SEM";
  setenv("ZORVIK_LOCK", "", 1);
  EXPECT_EQ(InstanceLockPath(), expected);
  unsetenv("ZORVIK_LOCK");
  EXPECT_EQ(InstanceLockPath(), expected);
  if (saved)
    setenv("ZORVIK_LOCK", savedValue.c_str(), 1);
}

}  // namespace
}  // namespace zorvik
