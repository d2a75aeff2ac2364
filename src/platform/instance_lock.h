// The single-instance lock: one Zorvik/2 per machine (or per lock file).
//
// The lock is an exclusive advisory flock on a lock file,
// /run/lock/ZORVIK.SEM (/tmp/ZORVIK.SEM where /run/lock does not exist)
// unless the environment variable ZORVIK_LOCK names another path. /run/lock
// comes first because a mailer started by systemd with PrivateTmp sees
// another /tmp than cron does, and two runs would not exclude each other. The kernel
// drops it when the holding process ends, however it ends, so a killed run
// never leaves it taken. The file itself is left in place; only the lock on
// it matters.
//
// Usage: one InstanceLock object lives for the whole run.
//
//   InstanceLock lock;
//   switch (lock.TryLock(InstanceLockPath(), &err)) { ...Busy: wait, try again... }
//
// TryLock and TryAcquire make one attempt and never wait; the waiting
// policy belongs to the caller.
#ifndef ZORVIK_PLATFORM_INSTANCE_LOCK_H_
#define ZORVIK_PLATFORM_INSTANCE_LOCK_H_

#include <string>

namespace zorvik {

// $ZORVIK_LOCK when set and not empty, else "/run/lock/ZORVIK.SEM" when
// /run/lock is a directory, else "/tmp/ZORVIK.SEM".
std::string InstanceLockPath();

enum class LockAttempt {
  Acquired,  // held by this object now (also when it already was)
  Busy,      // another holder has it
  Failed,    // the lock file cannot be created or opened, or flock failed
};

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // One attempt to take the lock on path, creating the file when missing.
  // true when the lock is now held by this object (also when it already
  // was); false when another holder has it or the file cannot be opened,
  // with the reason in *err when err is given.
  [[nodiscard]] bool TryAcquire(const std::string& path, std::string* err = nullptr);

  // The same attempt, telling a busy lock from one that cannot be had at
  // all; *err gets the path and the reason for both.
  [[nodiscard]] LockAttempt TryLock(const std::string& path, std::string* err = nullptr);

  bool held() const { return fd_ >= 0; }

  // Gives the lock up (the destructor does the same).
  void Release();

 private:
  int fd_ = -1;
};

// Suspends the process for the given time.
void SleepMilliseconds(int milliseconds);

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_INSTANCE_LOCK_H_
