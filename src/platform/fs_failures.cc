// Failures: how every function of platform/fs.h reports one. The message
// names the path and the system's reason; the errno stays readable through
// LastFsErrno until the next failure, so a caller can tell a failure that
// may pass by itself (IsTransientErrno) from one that will not.
#include "platform/fs.h"

#include <cerrno>
#include <cstring>

#include "platform/fs_internal.h"

namespace zorvik {

using namespace fs_internal;

namespace fs_internal {

int lastFsErrno = 0;

void SetError(std::string* err, std::string_view what, const std::string& path, int errnum) {
  lastFsErrno = errnum;
  if (err == nullptr) return;
  *err = std::string(what) + " '" + path + "': " + std::strerror(errnum);
}

FsResult ErrnoResult(int errnum) {
  return errnum == ENOENT ? FsResult::NotFound : FsResult::Failed;
}

}  // namespace fs_internal

// ---- Failures ------------------------------------------------------------------

int LastFsErrno() { return lastFsErrno; }

void ClearLastFsErrno() { lastFsErrno = 0; }

bool IsTransientErrno(int errnum) {
  switch (errnum) {
    case ENOSPC:
    case EDQUOT:
    case EACCES:
    case EPERM:
    case EROFS:
    case EIO:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
      return true;
    default:
      return false;
  }
}

}  // namespace zorvik
