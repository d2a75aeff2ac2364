// Copying, linking, renaming and deleting. A copy goes to a temporary name
// in the target directory and is renamed (or linked, when it must not
// replace anything) into place only when complete, so no partial file ever
// carries the target name. A received file is never read through a link;
// it may be given to the target as a second name (a hard link) instead of
// a copy. Renames, deletions, copies of the bytes and links go through the
// hooks, so tests can make them fail.
#include "platform/fs.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fs_internal.h"

namespace zorvik {

using namespace fs_internal;

// ---- Copy, rename, delete ------------------------------------------------------

bool RealCopyContents(int fromFd, int toFd, std::uint64_t size, std::string* err) {
  std::uint64_t left = size;
  bool useSendfile = false;
  while (left > 0) {
    std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30));
    ssize_t done;
    if (!useSendfile) {
      done = ::copy_file_range(fromFd, nullptr, toFd, nullptr, chunk, 0);
      if (done < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                       errno == EINVAL)) {
        useSendfile = true;
        continue;
      }
    } else {
      done = ::sendfile(toFd, fromFd, nullptr, chunk);
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      if (err) *err = std::string("copy failed: ") + std::strerror(errno);
      return false;
    }
    if (done == 0) break;  // the source shrank while we copied: take what is there
    left -= static_cast<std::uint64_t>(done);
  }
  return true;
}

bool RealLinkFile(const std::string& from, const std::string& to) {
  return ::link(from.c_str(), to.c_str()) == 0;
}

namespace {

// The received file given to target as a second name of the same file: no
// byte is copied. Only a file that no other directory names is linked, so an
// area never shares its file with anything but the inbound name that the
// tick run removes when it is done. nullopt when no link can be made here
// (another file system, hard links refused or not supported): then the
// caller copies.
// The source of a copy, open, with what its fstat said.
struct OpenSource {
  int fd = -1;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 0;
  mode_t mode = 0;
  std::uint64_t size = 0;
  struct timespec modified {};
};

OpenSource SourceOf(int fd, const struct stat& st) {
  return OpenSource{fd, static_cast<std::uint64_t>(st.st_dev),
                    static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_nlink),
                    st.st_mode, static_cast<std::uint64_t>(st.st_size), st.st_mtim};
}

std::optional<CopyResult> LinkInsteadOfCopy(const std::string& from, const OpenSource& st,
                                            const std::string& target, bool replace,
                                            bool deferred, std::string* err) {
  const int sourceFd = st.fd;
  if (st.links != 1) return std::nullopt;
  const std::string linkPath = replace ? TempNameFor(target) : target;
  // The open file itself gets the name (through its descriptor), so nothing
  // that took from's name meanwhile can be linked instead: no check after.
  // Where that cannot be done (no /proc, or a test's hook), by from's name.
  bool linkedOpenFile = false;
  if (Hooks().linkFile == &RealLinkFile) {
    const std::string self = "/proc/self/fd/" + std::to_string(sourceFd);
    linkedOpenFile =
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, linkPath.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!linkedOpenFile && errno == EEXIST && !replace) {
      if (err) *err = std::string("'") + target + "' already exists";
      return CopyResult::Exists;
    }
    if (!linkedOpenFile && errno == EXDEV) return std::nullopt;
  }
  if (!linkedOpenFile) {
    if (!Hooks().linkFile(from, linkPath)) {
      if (errno == EEXIST && !replace) {
        if (err) *err = std::string("'") + target + "' already exists";
        return CopyResult::Exists;
      }
      return std::nullopt;
    }
    // link() takes whatever from names by now, even a symbolic link: it must
    // still be the file opened and examined above.
    struct stat linked;
    if (::lstat(linkPath.c_str(), &linked) != 0 ||
        static_cast<std::uint64_t>(linked.st_dev) != st.device ||
        static_cast<std::uint64_t>(linked.st_ino) != st.inode) {
      ::unlink(linkPath.c_str());
      return std::nullopt;
    }
  }
  if (deferred) {
    // What the mailer wrote may not be on the disk yet: its writeback starts
    // now, and the batch flush waits for it.
    (void)::sync_file_range(sourceFd, 0, 0, SYNC_FILE_RANGE_WRITE);
    NoteWrite(target);
  } else if (::fsync(sourceFd) != 0) {
    SetError(err, "cannot flush", from, errno);
    ::unlink(linkPath.c_str());
    return CopyResult::Failed;
  }
  if (replace) {
    std::string renameErr;
    if (RenameFile(linkPath, target, &renameErr) != FsResult::Ok) {
      if (err) *err = renameErr;
      ::unlink(linkPath.c_str());
      return CopyResult::Failed;
    }
  } else {
    NameAppeared(target);
  }
  if (!deferred) (void)SyncDirectory(DirName(target));
  return CopyResult::Ok;
}

// The target's name: to, or the name of any letter case that is there
// already when it may be replaced; nullopt (Exists, *err set) when one is
// there and may not be.
std::optional<std::string> CopyTarget(const std::string& to, bool replace, std::string* err) {
  const std::string targetDir = DirName(to);
  std::string target = to;
  if (auto existing = FindNameNoCase(targetDir, BaseName(to))) {
    if (!replace) {
      // Built in a local string and moved: composing it in place trips GCC
      // 12's -Wrestrict false positive in an optimised build.
      if (err) {
        std::string message(1, '\'');
        message += JoinPath(targetDir, *existing);
        message += "' already exists";
        *err = std::move(message);
      }
      return std::nullopt;
    }
    target = JoinPath(targetDir, *existing);
  }
  return target;
}

// The copy (or link) of the open source to target, whose name CopyTarget
// gave.
CopyResult CopyFromSource(const std::string& from, const OpenSource& st,
                          const std::string& target, bool replace, std::string* err,
                          bool deferred, bool mayLink) {
  if (mayLink) {
    if (const std::optional<CopyResult> linked =
            LinkInsteadOfCopy(from, st, target, replace, deferred, err)) {
      return *linked;
    }
  }
  // The bytes are copied from the start, whatever was read from the
  // descriptor before.
  if (::lseek(st.fd, 0, SEEK_SET) != 0) {
    SetError(err, "cannot read", from, errno);
    return CopyResult::Failed;
  }
  const std::string tempPath = TempNameFor(target);
  Fd dest(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                 (st.mode & 0777) | S_IWUSR));
  if (dest.get() < 0) {
    SetError(err, "cannot create", tempPath, errno);
    return CopyResult::Failed;
  }
  auto fail = [&]() {
    ::unlink(tempPath.c_str());
    return CopyResult::Failed;
  };
  if (!Hooks().copyContents(st.fd, dest.get(), st.size, err)) {
    lastFsErrno = errno;
    return fail();
  }
  if (deferred) {
    // Start the writeback now without waiting for it, so that the disk is
    // busy while the next files are copied rather than all at the batch end.
    (void)::sync_file_range(dest.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    NoteWrite(target);
  } else if (::fsync(dest.get()) != 0) {
    SetError(err, "cannot flush", tempPath, errno);
    return fail();
  }
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = st.modified;
  if (::futimens(dest.get(), times) != 0) {
    SetError(err, "cannot set the time of", tempPath, errno);
    return fail();
  }
  if (!dest.Close()) {
    SetError(err, "cannot close", tempPath, errno);
    return fail();
  }
  if (!replace) {
    // link() refuses an existing target, so a file that appeared since the
    // check above is never overwritten.
    if (::link(tempPath.c_str(), target.c_str()) == 0) {
      ::unlink(tempPath.c_str());
      NameAppeared(target);
      return CopyResult::Ok;
    }
    if (errno == EEXIST) {
      if (err) *err = std::string("'") + target + "' already exists";
      ::unlink(tempPath.c_str());
      return CopyResult::Exists;
    }
    // File systems without hard links fall through to a rename.
  }
  std::string renameErr;
  if (RenameFile(tempPath, target, &renameErr) != FsResult::Ok) {
    if (err) *err = renameErr;
    return fail();
  }
  return CopyResult::Ok;
}

CopyResult CopyFileWith(const std::string& from, const std::string& to, bool replace,
                        std::string* err, bool deferSync, int sourceFlags, bool mayLink) {
  const bool deferred = Deferring(deferSync);
  const std::optional<std::string> target = CopyTarget(to, replace, err);
  if (!target) return CopyResult::Exists;
  Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | sourceFlags));
  if (source.get() < 0) {
    SetError(err, "cannot open", from, errno);
    return CopyResult::Failed;
  }
  struct stat st;
  if (::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetError(err, "not a readable file:", from, errno ? errno : EINVAL);
    return CopyResult::Failed;
  }
  return CopyFromSource(from, SourceOf(source.get(), st), *target, replace, err, deferred,
                        mayLink);
}

}  // namespace

CopyResult CopyReceivedFile(const ReceivedFile& from, const std::string& to, bool replace,
                            std::string* err, bool deferSync, bool nameChecked) {
  const bool deferred = Deferring(deferSync);
  const std::optional<std::string> target =
      nameChecked && !replace ? std::optional<std::string>(to) : CopyTarget(to, replace, err);
  if (!target) return CopyResult::Exists;
  if (from.fd() < 0) {
    SetError(err, "not a readable file:", from.path(), EBADF);
    return CopyResult::Failed;
  }
  OpenSource source{from.fd(), from.device, from.inode, from.links,
                    static_cast<mode_t>(from.mode), from.size(), from.modified};
  return CopyFromSource(from.path(), source, *target, replace, err, deferred, /*mayLink=*/true);
}

CopyResult CopyFile(const std::string& from, const std::string& to, bool replace,
                    std::string* err, bool deferSync) {
  return CopyFileWith(from, to, replace, err, deferSync, 0, /*mayLink=*/false);
}

CopyResult CopyReceivedFile(const std::string& from, const std::string& to, bool replace,
                            std::string* err, bool deferSync) {
  // O_NONBLOCK: a FIFO planted in place of the file must not hang the run;
  // the regular-file test below refuses it.
  return CopyFileWith(from, to, replace, err, deferSync, O_NOFOLLOW | O_NONBLOCK,
                      /*mayLink=*/true);
}

FsResult RealRenameFile(const std::string& from, const std::string& to, std::string* err) {
  if (::rename(from.c_str(), to.c_str()) == 0) return FsResult::Ok;
  int errnum = errno;
  SetError(err, std::string("cannot rename '") + from + "' to", to, errnum);
  // ENOENT may also mean that the target's directory is missing.
  struct stat st;
  if (errnum == ENOENT && ::lstat(from.c_str(), &st) == 0) return FsResult::Failed;
  return ErrnoResult(errnum);
}

FsResult RenameFile(const std::string& from, const std::string& to, std::string* err) {
  const FsResult result = Hooks().renameFile(from, to, err);
  if (result == FsResult::Ok) {
    NameAppeared(to);
  }
  return result;
}

FsResult RealRemoveFile(const std::string& path, std::string* err) {
  if (::unlink(path.c_str()) == 0) return FsResult::Ok;
  int errnum = errno;
  SetError(err, "cannot delete", path, errnum);
  return ErrnoResult(errnum);
}

FsResult RemoveFile(const std::string& path, std::string* err) {
  return Hooks().removeFile(path, err);
}

FsResult MoveNoReplace(const std::string& from, const std::string& to, std::string* err) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    const int errnum = errno;
    SetError(err, "cannot move '" + from + "' to", to, errnum);
    return ErrnoResult(errnum) == FsResult::NotFound && KindOf(from) == EntryKind::Missing
               ? FsResult::NotFound
               : FsResult::Failed;
  }
  ::unlink(from.c_str());
  NameAppeared(to);
  return FsResult::Ok;
}

}  // namespace zorvik
