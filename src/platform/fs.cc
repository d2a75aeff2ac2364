#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "platform/key_set.h"

namespace zorvik {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int lastFsErrno = 0;

void SetError(std::string* err, std::string_view what, const std::string& path, int errnum) {
  lastFsErrno = errnum;
  if (err == nullptr) return;
  *err = std::string(what) + " '" + path + "': " + std::strerror(errnum);
}

FsResult ErrnoResult(int errnum) {
  return errnum == ENOENT ? FsResult::NotFound : FsResult::Failed;
}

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

// A name for a temporary file next to target that no other run uses.
std::string TempNameFor(const std::string& target) {
  static unsigned counter = 0;
  return JoinPath(DirName(target), ".zv" + std::to_string(::getpid()) + "_" +
                                       std::to_string(++counter) + ".tmp");
}

// fsync of the directory makes a rename durable; failures are not fatal
// (some file systems refuse fsync on directories).
void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The open deferred-sync batch: the files written and the directories whose
// entries changed.
struct DeferredSync {
  bool on = false;
  std::set<std::string> files;
  std::set<std::string> directories;
};
DeferredSync deferredSync;

void NoteWrite(const std::string& path) {
  if (!deferredSync.on) return;
  deferredSync.files.insert(path);
  deferredSync.directories.insert(DirName(path));
}

// A batch of more than this many files is flushed with one syncfs per file
// system: an fsync per file commits the file system's journal once per
// file, which costs far more than writing out whatever else is dirty there.
// A small batch gets an fsync each, which leaves others' dirty data alone.
constexpr std::size_t kFsyncEachUpToFiles = 64;

bool SyncFileSystems(std::string* err) {
  bool ok = true;
  std::set<dev_t> done;
  for (const std::string& dir : deferredSync.directories) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || done.count(st.st_dev) != 0) continue;
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) continue;  // gone meanwhile, and with it what it held
    done.insert(st.st_dev);
    if (::syncfs(fd.get()) != 0) {
      SetError(err, "cannot flush the file system of", dir, errno);
      ok = false;
    }
  }
  return ok;
}


// The names of the directories only this process writes during a run (see
// KeepDirectoryNames): read once, then kept up to date by the functions of
// this file that create entries. A record holds a 64-bit key of each name
// without regard to case, no names: a key that is there says "maybe", and
// the directory is then searched on disk as without a record; a key that is
// missing says "no such name in any case" at the cost of a lookup. Removals
// need no care: a key left behind only costs one search, which drops it.
// Several spellings of one directory share one record.
struct KeptNames {
  bool loaded = false;
  KeySet keys;
};
std::map<std::string, std::shared_ptr<KeptNames>> keptDirs;
std::map<std::pair<dev_t, ino_t>, std::shared_ptr<KeptNames>> keptByIdentity;

KeptNames* KeptNamesFor(const std::string& dir) {
  if (keptDirs.empty()) return nullptr;
  const auto found = keptDirs.find(dir.empty() ? "." : dir);
  return found == keptDirs.end() ? nullptr : found->second.get();
}

bool LoadKeptNames(const std::string& dir, KeptNames* kept) {
  DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
  if (handle == nullptr) return false;
  kept->keys.Clear();
  while (dirent* entry = ::readdir(handle)) kept->keys.Insert(NameKeyNoCase(entry->d_name));
  ::closedir(handle);
  kept->loaded = true;
  return true;
}

// An entry of path's directory was created (or replaced) by this process.
void NameAppeared(const std::string& path) {
  KeptNames* kept = KeptNamesFor(DirName(path));
  if (kept != nullptr && kept->loaded) kept->keys.Insert(NameKeyNoCase(BaseName(path)));
}

bool Deferring(bool asked) { return asked && deferredSync.on; }

}  // namespace

// ---- Paths ------------------------------------------------------------------

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string path(dir);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string BaseName(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DirName(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::uint64_t NameKeyNoCase(std::string_view name) {
  // FNV-1a of the lower-cased bytes.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(LowerAscii(c));
    hash *= 0x100000001b3ull;
  }
  return hash;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// ---- Letter case of names -----------------------------------------------------

std::optional<std::string> FindNameNoCase(const std::string& dir, std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return std::nullopt;
  }
  // The exact name is the common case and needs no directory scan.
  struct stat st;
  if (::lstat(JoinPath(dir.empty() ? "." : dir, name).c_str(), &st) == 0) {
    return std::string(name);
  }
  // In a kept directory, a name whose key is missing is nowhere.
  KeptNames* kept = KeptNamesFor(dir);
  if (kept != nullptr && (kept->loaded || LoadKeptNames(dir, kept)) &&
      !kept->keys.Contains(NameKeyNoCase(name))) {
    return std::nullopt;
  }
  DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
  if (handle == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* entry = ::readdir(handle)) {
    std::string_view entryName = entry->d_name;
    if (!EqualsNoCase(entryName, name)) continue;
    if (!best || entryName < *best) best = std::string(entryName);
  }
  ::closedir(handle);
  if (kept != nullptr && kept->loaded && !best) kept->keys.Erase(NameKeyNoCase(name));
  return best;
}

std::optional<std::string> FindPathNoCase(const std::string& dir, std::string_view name) {
  auto found = FindNameNoCase(dir, name);
  if (!found) return std::nullopt;
  return JoinPath(dir, *found);
}

bool ExistsNoCase(const std::string& dir, std::string_view name) {
  return FindNameNoCase(dir, name).has_value();
}

std::string PathForWrite(const std::string& dir, std::string_view name) {
  auto found = FindNameNoCase(dir, name);
  return JoinPath(dir, found ? std::string_view(*found) : name);
}

void KeepDirectoryNames(const std::string& dir) {
  const std::string key = dir.empty() ? "." : dir;
  if (keptDirs.count(key) != 0) return;
  struct stat st;
  if (::stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  // Another spelling of the same directory shares its record.
  std::shared_ptr<KeptNames>& shared = keptByIdentity[{st.st_dev, st.st_ino}];
  if (!shared) shared = std::make_shared<KeptNames>();
  keptDirs.emplace(key, shared);
}

void ForgetDirectoryNames() {
  keptDirs.clear();
  keptByIdentity.clear();
}

// ---- Status -------------------------------------------------------------------

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> FinalLinkTarget(const std::string& path, std::string* err) {
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) {
      SetError(err, "cannot read the link", current, errno);
      return std::nullopt;
    }
    if (static_cast<std::size_t>(length) >= target.size()) {  // grew meanwhile: read again
      --links;
      continue;
    }
    std::string next(target.data(), static_cast<std::size_t>(length));
    current = next.front() == '/' ? next : JoinPath(DirName(current), next);
  }
  SetError(err, "too many levels of links at", path, ELOOP);
  return std::nullopt;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool SameFileSystemObject(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::time_t> FileModTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtime;
}

bool SetFileModTime(const std::string& path, std::time_t mtime, std::string* err) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = mtime;
  times[1].tv_nsec = 0;
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    SetError(err, "cannot set the time of", path, errno);
    return false;
  }
  return true;
}

bool IsReadOnly(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool ClearReadOnly(const std::string& path, std::string* err) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    SetError(err, "cannot examine", path, errno);
    return false;
  }
  if (st.st_mode & S_IWUSR) return true;
  if (::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) {
    SetError(err, "cannot make writable", path, errno);
    return false;
  }
  return true;
}

// ---- Reading and writing whole files ------------------------------------------

std::optional<std::string> ReadWholeFile(const std::string& path, std::string* err) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    SetError(err, "cannot open", path, errno);
    return std::nullopt;
  }
  // Read straight into the string, sized from the file and grown when the
  // file grows while it is read.
  struct stat st;
  std::size_t expected = 0;
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) expected = static_cast<std::size_t>(st.st_size);
  std::string contents(expected + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == contents.size()) contents.resize(contents.size() * 2 + 4096);
    ssize_t got = ::read(fd.get(), contents.data() + used, contents.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      SetError(err, "cannot read", path, errno);
      return std::nullopt;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  contents.resize(used);
  return contents;
}

bool WriteFileAtomic(const std::string& path, std::string_view contents, std::string* err,
                     const AtomicWriteOptions& options) {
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
  if (!WriteAll(fd.get(), contents)) return fail("cannot write", tempPath, errno);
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
    SyncDirectory(DirName(path));
  }
  return true;
}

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
#ifdef FALLOC_FL_KEEP_SIZE
  // Room for later appends, taken now: a file system that fills up
  // meanwhile cannot refuse them. Not every file system can reserve; that
  // is no failure.
  if (reserveBytes > contents.size()) {
    const int done = ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(reserveBytes));
    if (done != 0 && errno == ENOSPC) return fail("cannot reserve space for", ENOSPC);
  }
#else
  (void)reserveBytes;
#endif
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
std::optional<CopyResult> LinkInsteadOfCopy(const std::string& from, int sourceFd,
                                            const struct stat& st, const std::string& target,
                                            bool replace, bool deferred, std::string* err) {
  if (st.st_nlink != 1) return std::nullopt;
  const std::string linkPath = replace ? TempNameFor(target) : target;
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
  if (::lstat(linkPath.c_str(), &linked) != 0 || linked.st_dev != st.st_dev ||
      linked.st_ino != st.st_ino) {
    ::unlink(linkPath.c_str());
    return std::nullopt;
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
  if (!deferred) SyncDirectory(DirName(target));
  return CopyResult::Ok;
}

CopyResult CopyFileWith(const std::string& from, const std::string& to, bool replace,
                        std::string* err, bool deferSync, int sourceFlags, bool mayLink) {
  const bool deferred = Deferring(deferSync);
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
      return CopyResult::Exists;
    }
    target = JoinPath(targetDir, *existing);
  }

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
  if (mayLink) {
    if (const std::optional<CopyResult> linked =
            LinkInsteadOfCopy(from, source.get(), st, target, replace, deferred, err)) {
      return *linked;
    }
  }
  const std::string tempPath = TempNameFor(target);
  Fd dest(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                 (st.st_mode & 0777) | S_IWUSR));
  if (dest.get() < 0) {
    SetError(err, "cannot create", tempPath, errno);
    return CopyResult::Failed;
  }
  auto fail = [&]() {
    ::unlink(tempPath.c_str());
    return CopyResult::Failed;
  };
  if (!Hooks().copyContents(source.get(), dest.get(), static_cast<std::uint64_t>(st.st_size),
                            err)) {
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
  times[1] = st.st_mtim;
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

}  // namespace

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

// ---- Deferred durability -------------------------------------------------------

void SetDeferredSync(bool on) { deferredSync.on = on; }

bool DeferredSyncOn() { return deferredSync.on; }

void NoteDeferredWrite(const std::string& path) { NoteWrite(path); }

bool SyncDeferredWrites(std::string* err) {
  if (deferredSync.files.size() > kFsyncEachUpToFiles) {
    const bool ok = SyncFileSystems(err);
    deferredSync = DeferredSync{deferredSync.on, {}, {}};
    return ok;
  }
  bool ok = true;
  // Files first, then the directories naming them. An fsync of a file the
  // journal has already committed costs little, and unlike syncfs it does
  // not write out what others left dirty (the received files, above all).
  for (const std::string& path : deferredSync.files) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      // Gone meanwhile (a TIC the mailer sent and deleted): nothing to keep.
      if (errno == ENOENT) continue;
      SetError(err, "cannot open", path, errno);
      ok = false;
      continue;
    }
    if (::fsync(fd.get()) != 0) {
      SetError(err, "cannot flush", path, errno);
      ok = false;
    }
  }
  for (const std::string& dir : deferredSync.directories) SyncDirectory(dir);
  deferredSync = DeferredSync{deferredSync.on, {}, {}};
  return ok;
}

// ---- Directories ---------------------------------------------------------------

FsResult MakeDirectory(const std::string& path, std::string* err) {
  if (::mkdir(path.c_str(), 0755) == 0) {
    NameAppeared(path);
    return FsResult::Ok;
  }
  int errnum = errno;
  if (errnum == EEXIST && IsDirectory(path)) return FsResult::Ok;
  SetError(err, "cannot create directory", path, errnum);
  return ErrnoResult(errnum);
}

FsResult RemoveDirectory(const std::string& path, std::string* err) {
  if (::rmdir(path.c_str()) == 0) return FsResult::Ok;
  int errnum = errno;
  SetError(err, "cannot remove directory", path, errnum);
  return ErrnoResult(errnum);
}

bool MakeDirectories(const std::string& path, std::string* err) {
  if (path.empty()) return true;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    std::string level = path.substr(0, pos);
    if (level.empty() || level == "/" || level.back() == '/') continue;
    if (MakeDirectory(level, err) != FsResult::Ok) return false;
  }
  return true;
}

namespace {
// The working directory as this process last learnt it; only
// ChangeDirectory changes it.
std::optional<std::string> knownWorkingDirectory;
}  // namespace

std::optional<std::string> CurrentDirectory() {
  if (knownWorkingDirectory) return knownWorkingDirectory;
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      knownWorkingDirectory = std::string(buffer.data());
      return knownWorkingDirectory;
    }
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

DirectoryState ExamineDirectory(const std::string& path, std::string* reason) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return DirectoryState::Missing;
    if (reason) *reason = std::strerror(errno);
    return DirectoryState::Unreadable;
  }
  if (!S_ISDIR(st.st_mode)) return DirectoryState::NotDirectory;
  if (::access(path.c_str(), W_OK | X_OK) != 0) {
    if (reason) *reason = std::strerror(errno);
    return DirectoryState::NotWritable;
  }
  return DirectoryState::Usable;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  const std::optional<std::string> cwd = CurrentDirectory();
  return cwd ? JoinPath(*cwd, path) : path;
}

bool ChangeDirectory(const std::string& path, std::string* err) {
  // Back into the directory we are in: nothing to do.
  if (knownWorkingDirectory && path == *knownWorkingDirectory) return true;
  knownWorkingDirectory.reset();
  if (::chdir(path.c_str()) == 0) return true;
  SetError(err, "cannot enter directory", path, errno);
  return false;
}

std::optional<std::uint64_t> RealDiskFreeBytes(const std::string& dir) {
  struct statvfs vfs;
  if (::statvfs(dir.empty() ? "." : dir.c_str(), &vfs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

std::optional<std::uint64_t> FreeDiskBytes(const std::string& dir) {
  return Hooks().diskFreeBytes(dir);
}

// ---- Entries that came from outside ------------------------------------------------

namespace {

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

// Opens a regular file that is not a link for reading; -1 otherwise. A FIFO
// must not block the open, a device is refused by the fstat.
int OpenRegularNoFollow(const std::string& path, struct stat* st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool ListTreeInto(const std::string& root, const std::string& relative, std::size_t maxEntries,
                  std::vector<TreeEntry>* out) {
  const std::string dir = relative.empty() ? root : JoinPath(root, relative);
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return false;
  std::vector<std::string> subdirs;
  while (dirent* entry = ::readdir(handle)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (out->size() > maxEntries) break;
    const std::string rel = relative.empty() ? std::string(name) : JoinPath(relative, name);
    struct stat st;
    TreeEntry item{rel, EntryKind::Missing, 0};
    if (::lstat(JoinPath(root, rel).c_str(), &st) == 0) {
      item.kind = KindOfMode(st.st_mode);
      if (item.kind == EntryKind::Regular) item.size = static_cast<std::uint64_t>(st.st_size);
    }
    if (item.kind == EntryKind::Directory) subdirs.push_back(rel);
    out->push_back(std::move(item));
  }
  ::closedir(handle);
  for (const std::string& sub : subdirs) {
    if (out->size() > maxEntries) break;
    (void)ListTreeInto(root, sub, maxEntries, out);
  }
  return true;
}

}  // namespace

EntryKind KindOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return EntryKind::Missing;
  return KindOfMode(st.st_mode);
}

std::optional<std::uint64_t> RegularFileSize(const std::string& path) {
  struct stat st;
  Fd fd(OpenRegularNoFollow(path, &st));
  if (fd.get() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::uint64_t maxBytes) {
  struct stat st;
  Fd fd(OpenRegularNoFollow(path, &st));
  if (fd.get() < 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes) return std::nullopt;
  std::string contents;
  std::vector<char> block(1 << 16);
  for (;;) {
    ssize_t got = ::read(fd.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    contents.append(block.data(), static_cast<std::size_t>(got));
    if (contents.size() > maxBytes) return std::nullopt;  // grew while we read
  }
  return contents;
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st;
  if (::stat(path.empty() ? "." : path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::string> ResolvedPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path resolved =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path.empty() ? "." : path, ec), ec);
  if (ec) return std::nullopt;
  std::string text = resolved.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::optional<std::string> MakePrivateDirectory(const std::string& parent,
                                                std::string_view prefix, std::string* err) {
  std::string templ = JoinPath(parent.empty() ? "." : parent, std::string(prefix) + "XXXXXX");
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    SetError(err, "cannot create a directory in", parent, errno);
    return std::nullopt;
  }
  return std::string(buffer.data());
}

std::optional<std::vector<TreeEntry>> ListTree(const std::string& dir, std::size_t maxEntries) {
  std::vector<TreeEntry> entries;
  if (!ListTreeInto(dir, "", maxEntries, &entries)) return std::nullopt;
  return entries;
}

bool RemoveTree(const std::string& dir) {
  std::error_code ec;
  // remove_all removes links themselves and never descends through them.
  std::filesystem::remove_all(dir, ec);
  return !ec;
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


std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.regular = S_ISREG(st.st_mode);
  stamp.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return stamp;
}

}  // namespace zorvik
