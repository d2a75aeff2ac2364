// Reading: whole files of our own (ReadWholeFile), and entries that came
// from outside. Whatever lies in the inbound or comes out of an archive is
// data from the network: it is opened with O_NOFOLLOW and O_NONBLOCK and
// read only when fstat says it is a regular file, so a symbolic link is
// never followed to what it names and a FIFO never hangs the run. Nothing
// here changes a file.
#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/fs_internal.h"
#include "platform/whole_file.h"

namespace zorvik {

using namespace fs_internal;

namespace {

// Opens a regular file that is not a link for reading; -1 otherwise. A FIFO
// must not block the open, a device is refused by the fstat.
int OpenRegularNoFollow(const std::string& path, struct stat* st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // The caller tells a file it may not open now (EACCES, EIO, EMFILE) from
    // one that is missing or no regular file.
    lastFsErrno = errno;
    return -1;
  }
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

namespace {

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileChangeMark MarkOf(const struct stat& st) {
  FileChangeMark mark;
  mark.device = static_cast<std::uint64_t>(st.st_dev);
  mark.inode = static_cast<std::uint64_t>(st.st_ino);
  mark.size = static_cast<std::uint64_t>(st.st_size);
  mark.mtimeNs = Nanoseconds(st.st_mtim);
  mark.ctimeNs = Nanoseconds(st.st_ctim);
  return mark;
}

// ReadWholeFile; with mark, what the file looked like once it was read.
std::optional<std::string> ReadWhole(const std::string& path, std::string* err,
                                     FileChangeMark* mark) {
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
  if (mark != nullptr) {
    // Taken after the read: a change made while it went on shows in the
    // times, which are then too recent to vouch for the bytes.
    if (::fstat(fd.get(), &st) != 0) {
      SetError(err, "cannot examine", path, errno);
      return std::nullopt;
    }
    *mark = MarkOf(st);
  }
  return contents;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, std::string* err) {
  return ReadWhole(path, err, nullptr);
}

std::optional<std::string> ReadWholeFileMarked(const std::string& path, FileChangeMark* mark,
                                               std::string* err) {
  struct timespec start {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
  std::optional<std::string> contents = ReadWhole(path, err, mark);
  if (contents) mark->readStartNs = Nanoseconds(start);
  return contents;
}

bool StillTheFileRead(const std::string& path, const FileChangeMark& mark) {
  // The file system stamps a change with the kernel's coarse clock (or a
  // finer time no earlier than it): a change in the clock tick the read
  // started in may leave the times as they were before it, so a file
  // changed that late is never vouched for.
  if (mark.ctimeNs >= mark.readStartNs || mark.mtimeNs >= mark.readStartNs) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  FileChangeMark now = MarkOf(st);
  now.readStartNs = mark.readStartNs;
  return now == mark;
}

std::optional<std::uint64_t> RegularFileSize(const std::string& path) {
  struct stat st;
  Fd fd(OpenRegularNoFollow(path, &st));
  if (fd.get() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool ReceivedFile::Open(const std::string& path) {
  Close();
  error_ = 0;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd_ < 0) {
    error_ = errno;
    lastFsErrno = error_;
    return false;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return false;
  }
  path_ = path;
  size_ = static_cast<std::uint64_t>(st.st_size);
  device = static_cast<std::uint64_t>(st.st_dev);
  inode = static_cast<std::uint64_t>(st.st_ino);
  links = static_cast<std::uint64_t>(st.st_nlink);
  mode = static_cast<std::uint32_t>(st.st_mode);
  modified = st.st_mtim;
  return true;
}

void ReceivedFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
  size_ = 0;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::uint64_t maxBytes,
                                           FileStamp* stamp) {
  struct stat st;
  Fd fd(OpenRegularNoFollow(path, &st));
  if (fd.get() < 0) return std::nullopt;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size > maxBytes) return std::nullopt;
  *stamp = FileStamp{};
  stamp->device = static_cast<std::uint64_t>(st.st_dev);
  stamp->inode = static_cast<std::uint64_t>(st.st_ino);
  stamp->size = size;
  stamp->mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp->regular = true;
  stamp->readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  // Room for one byte more than fstat said: a read that stops short of it
  // at the file's size has met the end, with no read more to find that out.
  std::string contents(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == contents.size()) {
      if (contents.size() > maxBytes) return std::nullopt;  // grew while we read
      contents.resize(contents.size() + std::max<std::size_t>(contents.size(), 4096));
    }
    ssize_t got = ::read(fd.get(), contents.data() + have, contents.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
    if (have == size) break;
  }
  if (have > maxBytes) return std::nullopt;
  contents.resize(have);
  return contents;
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

}  // namespace zorvik
