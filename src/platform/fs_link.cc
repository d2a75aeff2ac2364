// A second name for a file whose status the caller holds: the cheap form of
// CopyReceivedFile for files already in an area (chkold's moves).
#include <sys/stat.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/fs_internal.h"
#include "platform/hooks.h"

namespace zorvik {

using namespace fs_internal;

std::optional<CopyResult> LinkListedFile(const std::string& from, const FileIdentity& expected,
                                         const std::string& to, bool replace, std::string* err) {
  // Without a batch the data would need an fsync of its own: CopyReceivedFile
  // opens the file for that.
  if (!Deferring(true)) return std::nullopt;
  const std::string linkPath = replace ? TempNameFor(to) : to;
  if (!Hooks().linkFile(from, linkPath)) {
    if (errno == EEXIST && !replace) {
      if (err) *err = std::string("'") + to + "' already exists";
      return CopyResult::Exists;
    }
    return std::nullopt;
  }
  // link() takes whatever from names by now, even a symbolic link: it must
  // still be the file examined, and two names (ours and from) its only ones.
  struct stat linked;
  if (::lstat(linkPath.c_str(), &linked) != 0 || !S_ISREG(linked.st_mode) ||
      static_cast<std::uint64_t>(linked.st_dev) != expected.device ||
      static_cast<std::uint64_t>(linked.st_ino) != expected.inode || linked.st_nlink != 2) {
    ::unlink(linkPath.c_str());
    return std::nullopt;
  }
  NoteWrite(to);
  if (!replace) {
    NameAppeared(to);
    return CopyResult::Ok;
  }
  std::string renameErr;
  if (RenameFile(linkPath, to, &renameErr) != FsResult::Ok) {
    if (err) *err = renameErr;
    ::unlink(linkPath.c_str());
    return CopyResult::Failed;
  }
  return CopyResult::Ok;
}

}  // namespace zorvik
