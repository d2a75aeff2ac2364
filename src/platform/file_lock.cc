#include "platform/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorvik {

namespace {

#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
#else
// Without descriptor-owned locks the classic process-owned ones still keep
// other programs out; the caveat of the header (closing any descriptor of
// the file drops the lock) then applies.
constexpr int kSetLock = F_SETLK;
#endif

struct flock RangeOf(short type, std::uint64_t offset, std::uint64_t length) {
  struct flock range;
  std::memset(&range, 0, sizeof range);  // l_pid must be 0 for OFD locks
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);
  return range;
}

}  // namespace

FileRangeLock::~FileRangeLock() {
  Release();
}

LockResult FileRangeLock::TryLock(const std::string& path, std::uint64_t offset,
                                  std::uint64_t length, std::string* err) {
  Release();
  // O_CLOEXEC: a program started while the lock is held must not inherit
  // the descriptor and with it the lock.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    int savedErrno = errno;
    if (err != nullptr)
      *err = path + ": " + std::strerror(savedErrno);
    return LockResult::Failed;
  }
  struct flock range = RangeOf(F_WRLCK, offset, length);
  int rc;
  do {
    rc = ::fcntl(fd, kSetLock, &range);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int savedErrno = errno;
    ::close(fd);
    bool busy = savedErrno == EAGAIN || savedErrno == EACCES;
    if (err != nullptr) {
      *err = path + ": " +
             (busy ? std::string("locked by another program") : std::strerror(savedErrno));
    }
    return busy ? LockResult::Busy : LockResult::Failed;
  }
  fd_ = fd;
  return LockResult::Locked;
}

void FileRangeLock::Release() {
  if (fd_ < 0)
    return;
  // The descriptor is the only reference to its open file (never dup'ed,
  // never inherited), so closing it gives the lock up.
  (void)::close(fd_);
  fd_ = -1;
}

}  // namespace zorvik
