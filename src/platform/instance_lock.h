// The single-instance lock: one Zorvik/2 per machine (or per lock file).
//
// The lock is an exclusive advisory flock on a lock file, /tmp/ZORVIK.SEM
// unless the environment variable ZORVIK_LOCK names another path. The kernel
// drops it when the holding process ends, however it ends, so a killed run
// never leaves it taken. The file itself is left in place; only the lock on
// it matters.
//
// Usage: one InstanceLock object lives for the whole run.
//
//   InstanceLock lock;
//   if (!lock.TryAcquire(InstanceLockPath())) { ...wait, try again... }
//
// TryAcquire makes one attempt and never waits; the waiting policy belongs
// to the caller.
#ifndef ZORVIK_PLATFORM_INSTANCE_LOCK_H_
#define ZORVIK_PLATFORM_INSTANCE_LOCK_H_

#include <string>

namespace zorvik {

// $ZORVIK_LOCK when set and not empty, else "/tmp/ZORVIK.SEM".
std::string InstanceLockPath();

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
