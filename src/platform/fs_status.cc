// Status: what a path is (a file, a directory, a link), its size, time,
// identity and write permission, learnt with one stat or lstat and nothing
// opened; the two setters change the time and the read-only bit only.
#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/fs_internal.h"

namespace zorvik {

using namespace fs_internal;

namespace fs_internal {

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

}  // namespace fs_internal

// ---- Status -------------------------------------------------------------------

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Follows a chain of links one lstat and readlink at a time and returns the first path that is not
// a link, which may also be a path that does not exist. A relative target is resolved against the
// directory of the link that holds it: a link "a/b" pointing to "c" continues at "a/c", and one
// pointing to "/x" continues at "/x". After 41 links it gives up with ELOOP.
std::optional<std::string> FinalLinkTarget(const std::string& path, std::string* err) {
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    // Some links report a size of 0, so 255 bytes are used instead. The extra byte lets a target
    // that filled the whole buffer be recognised as cut short.
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) {
      SetError(err, "cannot read the link", current, errno);
      return std::nullopt;
    }
    // The link was replaced with a longer target between the lstat and the readlink. The attempt
    // is not counted, and the next pass takes the new size from a fresh lstat.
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

// Both paths are followed through links. If either one cannot be examined, the result is false.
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

// UTIME_OMIT leaves the access time as it is. The new modification time has whole seconds only,
// and a link at path is followed.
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

// Only the owner's write bit is added, and the other mode bits are kept. For example, 0444 becomes
// 0644. A file with mode 0464 is not IsReadOnly, but it is still changed here to 0664.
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

EntryKind KindOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return EntryKind::Missing;
  return KindOfMode(st.st_mode);
}

// An empty path means the current directory. The path is followed through links, while StampOf
// uses lstat and so describes a link itself, with regular set to false.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st;
  if (::stat(path.empty() ? "." : path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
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
