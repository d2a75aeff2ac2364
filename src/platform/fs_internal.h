// What the fs_*.cc files share and nothing else includes: the failure
// record every function of platform/fs.h leaves behind, a descriptor that
// closes itself, temporary names beside a target, the note a new directory
// entry leaves for the kept-names table, and the deferred-sync batch's
// entry points. Callers outside src/platform/ include platform/fs.h only.
#ifndef ZORVIK_PLATFORM_FS_INTERNAL_H_
#define ZORVIK_PLATFORM_FS_INTERNAL_H_

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/fs.h"

namespace zorvik::fs_internal {

// fs_failures.cc: the errno of the latest failure (LastFsErrno), and the
// message "<what> '<path>': <system's text>" that records one.
extern int lastFsErrno;
void SetError(std::string* err, std::string_view what, const std::string& path, int errnum);
// NotFound for ENOENT, Failed for anything else.
FsResult ErrnoResult(int errnum);

// Owns a descriptor; closes it unless released.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether close succeeded.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// fs_names.cc
// A name for a temporary file next to target that no other run uses.
std::string TempNameFor(const std::string& target);
// An entry of path's directory was created (or replaced) by this process.
void NameAppeared(const std::string& path);

// fs_sync.cc
// fsync of the directory makes a rename durable. true also where the file
// system does not sync directories; false, with *err set, when the names
// in it may not be durable.
bool SyncDirectory(const std::string& dir, std::string* err = nullptr);
// Notes a file written for the open deferred-sync batch (nothing when off).
void NoteWrite(const std::string& path);
// Whether a write that asked to defer its fsyncs may do so now.
bool Deferring(bool asked);

// fs_status.cc: the EntryKind of a stat mode.
EntryKind KindOfMode(mode_t mode);

}  // namespace zorvik::fs_internal

#endif  // ZORVIK_PLATFORM_FS_INTERNAL_H_
