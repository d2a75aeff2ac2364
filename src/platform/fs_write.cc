// Writing safely. A whole file is replaced atomically (a temporary file in
// the same directory, fsynced, renamed over the target), so a crash leaves
// the old or the new file, never half of one. A record is appended with one
// write() on an O_APPEND descriptor and cut off again when short, so a
// reader never sees half of one. A file created exclusively never replaces
// an existing entry nor follows a link. The fsyncs may be left to the
// deferred-sync batch (fs_sync.cc) when a caller asks.
#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/fs_internal.h"
#include "platform/whole_file.h"

namespace zorvik {

using namespace fs_internal;

namespace {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t done = ::write(fd, data.data(), data.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

// Takes disk space for the first bytes of the open file, its size
// unchanged: appends up to there cannot fail for want of space later. Only
// ENOSPC is a failure; a file system that cannot reserve is none.
bool ReserveRoom(int fd, std::uint64_t bytes) {
#ifdef FALLOC_FL_KEEP_SIZE
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0 ||
         errno != ENOSPC;
#else
  (void)fd;
  (void)bytes;
  return true;
#endif
}

// Writes the pieces in order, as many at a time as one writev takes.
bool WriteAllPieces(int fd, const std::vector<std::string_view>& pieces) {
  std::vector<struct iovec> vectors;
  vectors.reserve(std::min<std::size_t>(pieces.size(), IOV_MAX));
  std::size_t next = 0;
  std::size_t skip = 0;  // of pieces[next], the bytes already written
  for (;;) {
    while (next < pieces.size() && skip == pieces[next].size()) {
      ++next;
      skip = 0;
    }
    if (next == pieces.size()) return true;
    vectors.clear();
    for (std::size_t i = next; i < pieces.size() && vectors.size() < IOV_MAX; ++i) {
      const std::string_view piece = i == next ? pieces[i].substr(skip) : pieces[i];
      if (!piece.empty()) vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
    }
    const ssize_t done = ::writev(fd, vectors.data(), static_cast<int>(vectors.size()));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = EIO;
      return false;
    }
    // Past what was written: whole pieces, then the front of one cut short.
    std::size_t left = static_cast<std::size_t>(done);
    while (left > 0) {
      const std::size_t rest = pieces[next].size() - skip;
      if (left < rest) {
        skip += left;
        break;
      }
      left -= rest;
      ++next;
      skip = 0;
    }
  }
}

// The file replaced with what write puts into the open temporary file.
template <typename Write>
bool ReplaceFile(const std::string& path, std::string* err, const AtomicWriteOptions& options,
                 Write write);

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view contents, std::string* err,
                     const AtomicWriteOptions& options) {
  return ReplaceFile(path, err, options, [&](int fd) { return WriteAll(fd, contents); });
}

bool WriteFileAtomicProduced(const std::string& path,
                             const std::function<bool(const PiecesWriter&)>& produce,
                             std::string* err, const AtomicWriteOptions& options) {
  return ReplaceFile(path, err, options, [&](int fd) {
    const PiecesWriter writer = [fd](const std::vector<std::string_view>& pieces) {
      return WriteAllPieces(fd, pieces);
    };
    return produce(writer);
  });
}

namespace {

template <typename Write>
bool ReplaceFile(const std::string& path, std::string* err, const AtomicWriteOptions& options,
                 Write write) {
  const std::string tempPath =
      options.tempPath.empty() ? path + ".~" + std::to_string(::getpid()) : options.tempPath;
  mode_t mode = 0644;
  struct stat old;
  bool hadOld = ::stat(path.c_str(), &old) == 0;
  if (hadOld) mode = old.st_mode & 07777;

  Fd fd(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) {
    SetError(err, "cannot create", tempPath, errno);
    return false;
  }
  // From here on every failure removes the temporary file; the target is
  // touched only by the final rename.
  auto fail = [&](std::string_view what, const std::string& which, int errnum) {
    SetError(err, what, which, errnum);
    ::unlink(tempPath.c_str());
    return false;
  };
  if (hadOld) {
    // The group decides who else may read a file such as ZORVIK.CFG. Not
    // being allowed to give the file away (only root may) is no reason to
    // fail: the group alone is tried next, and then the file stays ours.
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      (void)!::fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid);
    }
    ::fchmod(fd.get(), mode);  // umask must not narrow an existing file's mode
  }
  if (!write(fd.get())) return fail("cannot write", tempPath, errno);
  const bool deferred = Deferring(options.deferSync);
  if (!deferred && ::fsync(fd.get()) != 0) return fail("cannot flush", tempPath, errno);
  if (!fd.Close()) return fail("cannot close", tempPath, errno);

  if (hadOld && !options.backupPath.empty()) {
    // A hard link keeps the old contents under the backup name while the
    // target keeps existing until the rename replaces it.
    ::unlink(options.backupPath.c_str());
    if (::link(path.c_str(), options.backupPath.c_str()) == 0) {
      NameAppeared(options.backupPath);
    } else {
      auto copied = CopyFile(path, options.backupPath, true, err);
      if (copied != CopyResult::Ok) {
        ::unlink(tempPath.c_str());
        return false;
      }
    }
  }
  std::string renameErr;
  if (RenameFile(tempPath, path, &renameErr) != FsResult::Ok) {
    if (err) *err = renameErr;
    ::unlink(tempPath.c_str());
    return false;
  }
  if (deferred) {
    NoteWrite(path);
  } else {
    (void)SyncDirectory(DirName(path));
  }
  return true;
}

}  // namespace

namespace {

// One write() on an O_APPEND descriptor. A short write (no space left) is
// cut back off, so the file ends where it ended before and the next record
// does not continue a half line; a reader may have seen the piece for a
// moment, never a glued line. The file is cut only while it still ends with
// our piece: an append by another program after ours is left alone.
bool AppendWhole(int fd, const std::string& path, std::string_view record, std::string* err) {
  ssize_t done;
  do {
    done = ::write(fd, record.data(), record.size());
  } while (done < 0 && errno == EINTR);
  if (done >= 0 && static_cast<std::size_t>(done) == record.size()) return true;
  const int errnum = done < 0 ? errno : ENOSPC;
  if (done > 0) {
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat st;
    if (end >= done && ::fstat(fd, &st) == 0 && st.st_size == end) {
      // A cut that fails leaves the piece; the write's error is the one
      // reported. (A (void) cast does not silence warn_unused_result.)
      if (::ftruncate(fd, end - done) != 0) {
      }
    }
  }
  SetError(err, "cannot append to", path, errnum);
  return false;
}

bool AppendRecordTo(const std::string& path, std::string_view record, std::string* err,
                    bool note) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    SetError(err, "cannot open", path, errno);
    return false;
  }
  NameAppeared(path);
  if (!AppendWhole(fd.get(), path, record, err)) return false;
  if (!fd.Close()) {
    SetError(err, "cannot close", path, errno);
    return false;
  }
  if (note) NoteWrite(path);
  return true;
}

}  // namespace

bool AppendRecord(const std::string& path, std::string_view record, std::string* err) {
  return AppendRecordTo(path, record, err, /*note=*/true);
}

bool AppendRecordUnsynced(const std::string& path, std::string_view record, std::string* err) {
  return AppendRecordTo(path, record, err, /*note=*/false);
}

bool AppendOnlyFile::Open(const std::string& path, std::string* err) {
  if (fd_ >= 0 && path == path_) {
    // Still the file of that name? (A sysop or logrotate may have moved or
    // deleted it meanwhile: then the name is opened anew.)
    struct stat named;
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == device_ && named.st_ino == inode_)
      return true;
  }
  Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  struct stat opened;
  if (fd_ < 0 || ::fstat(fd_, &opened) != 0) {
    SetError(err, "cannot open", path, errno);
    Close();
    return false;
  }
  path_ = path;
  device_ = opened.st_dev;
  inode_ = opened.st_ino;
  NameAppeared(path);
  return true;
}

bool AppendOnlyFile::OpenExisting(const std::string& path, std::string* err) {
  Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) {
    SetError(err, "cannot open", path, errno);
    return false;
  }
  path_ = path;
  return true;
}

bool AppendOnlyFile::Append(std::string_view record, std::string* err) {
  if (fd_ < 0) {
    SetError(err, "cannot append to", path_, EBADF);
    return false;
  }
  return AppendWhole(fd_, path_, record, err);
}

bool AppendOnlyFile::Reserve(std::uint64_t bytes) {
  return fd_ >= 0 && ReserveRoom(fd_, bytes);
}

void AppendOnlyFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

CreateResult CreateFileExclusive(const std::string& path, std::string_view contents,
                                 std::uint64_t reserveBytes, std::string* err) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    const int errnum = errno;
    SetError(err, "cannot create", path, errnum);
    return errnum == EEXIST ? CreateResult::Exists : CreateResult::Failed;
  }
  auto fail = [&](std::string_view what, int errnum) {
    SetError(err, what, path, errnum);
    ::unlink(path.c_str());
    return CreateResult::Failed;
  };
  NameAppeared(path);
  if (!WriteAll(fd.get(), contents)) return fail("cannot write", errno);
  // Room for later appends, taken now: a file system that fills up
  // meanwhile cannot refuse them.
  if (reserveBytes > contents.size() && !ReserveRoom(fd.get(), reserveBytes))
    return fail("cannot reserve space for", ENOSPC);
  if (!fd.Close()) return fail("cannot close", errno);
  return CreateResult::Created;
}

CreateResult CreateWholeFileExclusive(const std::string& path, std::string_view contents,
                                      std::string* err) {
  // Written under a temporary name and linked into place: link() fails on an
  // existing name as O_EXCL does, and the name never shows without its text.
  const std::string tempPath = TempNameFor(path);
  {
    Fd fd(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
      SetError(err, "cannot create", tempPath, errno);
      return CreateResult::Failed;
    }
    if (!WriteAll(fd.get(), contents) || !fd.Close()) {
      SetError(err, "cannot write", tempPath, errno);
      ::unlink(tempPath.c_str());
      return CreateResult::Failed;
    }
  }
  const int linked = ::link(tempPath.c_str(), path.c_str());
  const int errnum = errno;
  ::unlink(tempPath.c_str());
  if (linked == 0) {
    NameAppeared(path);
    return CreateResult::Created;
  }
  SetError(err, "cannot create", path, errnum);
  return errnum == EEXIST ? CreateResult::Exists : CreateResult::Failed;
}

void FileCloser::operator()(std::FILE* file) const {
  if (file != nullptr) std::fclose(file);
}

UniqueFile OpenFile(const std::string& path, const char* mode) {
  UniqueFile file(std::fopen(path.c_str(), mode));
  if (!file) {
    lastFsErrno = errno;
  } else if (std::string_view(mode).find_first_of("wa") != std::string_view::npos) {
    NameAppeared(path);
  }
  return file;
}

bool CloseChecked(UniqueFile& file) {
  std::FILE* raw = file.release();
  if (raw == nullptr) return false;
  bool ok = std::ferror(raw) == 0;
  if (!ok) lastFsErrno = errno;
  if (std::fflush(raw) != 0) {
    ok = false;
    lastFsErrno = errno;
  }
  if (std::fclose(raw) != 0) {
    ok = false;
    lastFsErrno = errno;
  }
  return ok;
}

}  // namespace zorvik
