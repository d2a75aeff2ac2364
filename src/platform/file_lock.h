// Byte-range record locks on shared files, the way other FidoNet software
// on Unix locks a message base it updates (fcntl record locks).
//
// The lock is an open-file-description lock (F_OFD_SETLK): it conflicts
// with the classic fcntl record locks other programs take on the same
// bytes, but unlike those it belongs to our own descriptor only, so closing
// some other descriptor of the same file in this process (a second handle
// on the base) does not silently drop it. Two FileRangeLock objects in one
// process also exclude each other.
//
// TryLock makes one attempt and never waits; the waiting policy belongs to
// the caller:
//
//   FileRangeLock lock;
//   switch (lock.TryLock(path, 0, 1, &err)) { ... }
//
// The lock is given up by Release or when the object goes away.
#ifndef ZORVIK_PLATFORM_FILE_LOCK_H_
#define ZORVIK_PLATFORM_FILE_LOCK_H_

#include <cstdint>
#include <string>

namespace zorvik {

enum class LockResult {
  Locked,  // the range is now held by this object
  Busy,    // another holder has a conflicting lock on it
  Failed,  // the file cannot be opened for writing or locked at all
};

class FileRangeLock {
 public:
  FileRangeLock() = default;
  ~FileRangeLock();
  FileRangeLock(const FileRangeLock&) = delete;
  FileRangeLock& operator=(const FileRangeLock&) = delete;

  // One attempt at an exclusive lock on length bytes of the existing file
  // at path, starting at offset. The file is opened for writing (a write
  // lock needs that) but never written. Calling it while a lock is held
  // releases that one first. The reason of a Failed (and of a Busy) goes to
  // *err with the path.
  [[nodiscard]] LockResult TryLock(const std::string& path, std::uint64_t offset,
                                   std::uint64_t length, std::string* err = nullptr);

  bool held() const { return fd_ >= 0; }

  // Unlocks and closes the descriptor.
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_FILE_LOCK_H_
