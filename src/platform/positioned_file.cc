/*
 * Wraps one descriptor that is read and written at explicit offsets through pread and pwrite,
 * which leave the file position alone. ReadAt and WriteAt loop until all n bytes are moved. Both
 * reject a range whose end would not fit in off_t.
 */
#include "platform/positioned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace zorvik {

namespace {

// Compares n with what remains below off_t's maximum, so offset plus n is never computed and never
// overflows. With offset at the maximum, only an n of 0 passes.
bool OffsetFits(std::uint64_t offset, std::size_t n) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  return offset <= kMax && n <= kMax - offset;
}

}  // namespace

bool PositionedFile::Open(const std::string& path, bool writable) {
  Close();
  // O_CLOEXEC keeps the descriptor out of any program this process executes.
  fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  return fd_ >= 0;
}

std::optional<std::uint64_t> PositionedFile::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool PositionedFile::ReadAt(std::uint64_t offset, std::size_t n, void* out) const {
  if (fd_ < 0 || !OffsetFits(offset, n))
    return false;
  auto* at = static_cast<char*>(out);
  while (n > 0) {
    const ssize_t got = ::pread(fd_, at, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR)
      continue;
    // A result of 0 means the end of the file came before n bytes, so a short read fails.
    if (got <= 0)
      return false;
    at += got;
    offset += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool PositionedFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) const {
  if (fd_ < 0 || !OffsetFits(offset, n))
    return false;
  const auto* at = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t put = ::pwrite(fd_, at, n, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    at += put;
    offset += static_cast<std::uint64_t>(put);
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

void PositionedFile::Close() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
}

}  // namespace zorvik
