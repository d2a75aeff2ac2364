#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace zorvik {

namespace {

constexpr const char* kRunLockDir = "/run/lock";
constexpr const char* kRunLockPath = "/run/lock/ZORVIK.SEM";
constexpr const char* kTmpLockPath = "/tmp/ZORVIK.SEM";

}  // namespace

std::string InstanceLockPath() {
  const char* fromEnv = std::getenv("ZORVIK_LOCK");
  if (fromEnv != nullptr && *fromEnv != '\0')
    return fromEnv;
  struct stat st;
  if (::stat(kRunLockDir, &st) == 0 && S_ISDIR(st.st_mode))
    return kRunLockPath;
  return kTmpLockPath;
}

InstanceLock::~InstanceLock() {
  Release();
}

bool InstanceLock::TryAcquire(const std::string& path, std::string* err) {
  return TryLock(path, err) == LockAttempt::Acquired;
}

LockAttempt InstanceLock::TryLock(const std::string& path, std::string* err) {
  if (fd_ >= 0)
    return LockAttempt::Acquired;
  // O_CLOEXEC: an archiver started during the run must not inherit the
  // descriptor, or it would keep the lock alive after we end. A lock file
  // created by another user may be read-only for us; flock works on a
  // descriptor opened for reading too.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  int savedErrno = errno;
  if (fd < 0 && savedErrno == EACCES) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that is not there (the directory is what may not be written)
    // is no better reason than the first one: the first is the one to tell.
    if (fd < 0 && errno != ENOENT)
      savedErrno = errno;
  }
  if (fd < 0) {
    if (err != nullptr)
      *err = path + ": " + std::strerror(savedErrno);
    return LockAttempt::Failed;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    savedErrno = errno;
    ::close(fd);
    if (err != nullptr) {
      *err = path + ": " +
             (savedErrno == EWOULDBLOCK ? std::string("held by another process")
                                        : std::string(std::strerror(savedErrno)));
    }
    return savedErrno == EWOULDBLOCK ? LockAttempt::Busy : LockAttempt::Failed;
  }
  fd_ = fd;
  return LockAttempt::Acquired;
}

void InstanceLock::Release() {
  if (fd_ < 0)
    return;
  // Closing the only descriptor of the open file drops the flock.
  ::close(fd_);
  fd_ = -1;
}

void SleepMilliseconds(int milliseconds) {
  if (milliseconds <= 0)
    return;
  timespec remaining{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace zorvik
