// Faults for tests to inject: writes cut short by a file-size limit, and
// small or read-only RAM disks (tmpfs) under a test's own directory.
//
// RAM disks need the right to mount (root, or a user namespace). The first
// mount moves the test process into a mount namespace of its own, so that
// every mount it makes goes away with it, even when a test fails half-way;
// the zorvik binaries it starts inherit the namespace and see the disks.
#ifndef ZORVIK_TESTS_FAULT_UTIL_H_
#define ZORVIK_TESTS_FAULT_UTIL_H_

#include <cstdint>
#include <string>

namespace zorvik::test {

// While it lives, no file of this process (nor of the programs it starts)
// may grow beyond maxBytes: a write that would cross the limit writes what
// fits and reports a short count, the next one fails with EFBIG (SIGXFSZ is
// ignored meanwhile).
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(std::uint64_t maxBytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  std::uint64_t savedSoft_;
  std::uint64_t savedHard_;
  bool savedIgnore_;
};

// Mounts a RAM disk of sizeBytes on the directory dir (created when
// missing). false, with *why saying why, when this process may not mount.
bool MountRamDisk(const std::string& dir, std::uint64_t sizeBytes, std::string* why);
// Remounts the RAM disk on dir read-only or read-write again.
bool SetRamDiskReadOnly(const std::string& dir, bool readOnly);
// Fills the file system holding dir with the file dir/.filler until at most
// freeBytes are left (fewer when its blocks do not divide them).
void FillDisk(const std::string& dir, std::uint64_t freeBytes);
// Unmounts dir (lazily, so that nothing open keeps it).
void UnmountRamDisk(const std::string& dir);

}  // namespace zorvik::test

#endif  // ZORVIK_TESTS_FAULT_UTIL_H_
