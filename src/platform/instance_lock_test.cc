#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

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
    EXPECT_FALSE(second.TryAcquire(path, &err));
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
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstanceLock lock;
    char ok = lock.TryAcquire(path) ? '1' : '0';
    if (write(ready[1], &ok, 1) != 1)
      _exit(2);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, '1');

  InstanceLock mine;
  EXPECT_FALSE(mine.TryAcquire(path));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(mine.TryAcquire(path));
}

TEST(InstanceLockTest, UnopenableLockFileIsReported) {
  test::TempDir dir;
  InstanceLock lock;
  std::string err;
  EXPECT_FALSE(lock.TryAcquire(dir.Sub("missing/ZORVIK.SEM"), &err));
  EXPECT_NE(err.find("missing/ZORVIK.SEM"), std::string::npos) << err;
}

TEST(InstanceLockTest, PathComesFromTheEnvironment) {
  const char* saved = std::getenv("ZORVIK_LOCK");
  std::string savedValue = saved ? saved : "";
  setenv("ZORVIK_LOCK", "/somewhere/else.lock", 1);
  EXPECT_EQ(InstanceLockPath(), "/somewhere/else.lock");
  setenv("ZORVIK_LOCK", "", 1);
  EXPECT_EQ(InstanceLockPath(), "/tmp/ZORVIK.SEM");
  unsetenv("ZORVIK_LOCK");
  EXPECT_EQ(InstanceLockPath(), "/tmp/ZORVIK.SEM");
  if (saved)
    setenv("ZORVIK_LOCK", savedValue.c_str(), 1);
}

}  // namespace
}  // namespace zorvik
