/*
 * Injects faults into tests. ScopedFileSizeLimit lowers the soft RLIMIT_FSIZE and ignores SIGXFSZ
 * while it lives, and puts both back in its destructor. MountRamDisk first moves the process into
 * a private mount namespace, once per process, and then mounts a sized tmpfs. SetRamDiskReadOnly
 * remounts that disk, FillDisk fills it and UnmountRamDisk detaches it.
 */
#include "fault_util.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "test_util.h"

namespace zorvik::test {

ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t maxBytes) {
  struct rlimit limit;
  ::getrlimit(RLIMIT_FSIZE, &limit);
  savedSoft_ = limit.rlim_cur;
  savedHard_ = limit.rlim_max;
  struct sigaction old;
  ::sigaction(SIGXFSZ, nullptr, &old);
  // Lets the destructor leave SIGXFSZ ignored when it already was, and reset it to the default
  // action otherwise.
  savedIgnore_ = old.sa_handler == SIG_IGN;
  ::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit drops, so the destructor can raise it again. With SIGXFSZ ignored,
  // crossing the limit gives a short write or EFBIG instead of ending the process.
  limit.rlim_cur = maxBytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  struct rlimit limit;
  limit.rlim_cur = savedSoft_;
  limit.rlim_max = savedHard_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  if (!savedIgnore_) ::signal(SIGXFSZ, SIG_DFL);
}

namespace {

bool EnterOwnMountNamespace(std::string* why) {
  static int entered = 0;  // 1 done, -1 refused
  if (entered == 0) {
    // Set to -1 before trying, so a failed attempt is never retried. Later calls return false at
    // once, with a generic reason unless *why already holds one.
    entered = -1;
    if (::unshare(CLONE_NEWNS) != 0) {
      *why = std::string("cannot make a mount namespace: ") + std::strerror(errno);
      return false;
    }
    // Mounts made here must not reach the namespace we came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      *why = std::string("cannot make the mounts private: ") + std::strerror(errno);
      return false;
    }
    entered = 1;
  }
  if (entered < 0 && why->empty()) *why = "no mount namespace of our own";
  return entered > 0;
}

}  // namespace

bool MountRamDisk(const std::string& dir, std::uint64_t sizeBytes, std::string* why) {
  if (!EnterOwnMountNamespace(why)) return false;
  MakeDirs(dir);
  // For example, sizeBytes 65536 gives the options "size=65536,mode=0755".
  const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    *why = std::string("cannot mount a RAM disk: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool SetRamDiskReadOnly(const std::string& dir, bool readOnly) {
  const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
  return ::mount(nullptr, dir.c_str(), nullptr, flags, nullptr) == 0;
}

void FillDisk(const std::string& dir, std::uint64_t freeBytes) {
  struct statvfs vfs;
  if (::statvfs(dir.c_str(), &vfs) != 0) return;
  // f_bavail counts the blocks open to unprivileged writers. For example, 1000 free blocks of 4096
  // bytes with freeBytes 8192 give a filler of 4087808 bytes.
  const std::uint64_t available = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  if (available <= freeBytes) return;
  WriteFile(dir + "/.filler", std::string(available - freeBytes, 'F'));
}

void UnmountRamDisk(const std::string& dir) { ::umount2(dir.c_str(), MNT_DETACH); }

}  // namespace zorvik::test
