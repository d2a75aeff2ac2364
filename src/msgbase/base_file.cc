#include "msgbase/base_file.h"

#include <climits>

namespace zorvik {

bool MessageBaseFile::Open(const std::string& path) {
  path_ = path;
  file_ = OpenFile(path, "r+b");
  writable_ = file_ != nullptr;
  if (file_ == nullptr)
    file_ = OpenFile(path, "rb");
  return file_ != nullptr;
}

bool MessageBaseFile::Seek(std::uint64_t offset) {
  if (file_ == nullptr || offset > static_cast<std::uint64_t>(LONG_MAX))
    return false;
  return std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) == 0;
}

std::optional<std::uint64_t> MessageBaseFile::Size() {
  if (file_ == nullptr || std::fseek(file_.get(), 0, SEEK_END) != 0)
    return std::nullopt;
  long size = std::ftell(file_.get());
  if (size < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

bool MessageBaseFile::ReadAt(std::uint64_t offset, std::size_t n, std::uint8_t* out) {
  if (!Seek(offset))
    return false;
  return std::fread(out, 1, n, file_.get()) == n;
}

bool MessageBaseFile::ReadAt(std::uint64_t offset, std::size_t n, std::string* out) {
  // Counts in a damaged base can be huge; never allocate for bytes that
  // are not there.
  std::optional<std::uint64_t> size = Size();
  if (!size || offset > *size || n > *size - offset)
    return false;
  out->assign(n, '\0');
  if (n == 0)
    return Seek(offset);
  return ReadAt(offset, n, reinterpret_cast<std::uint8_t*>(out->data()));
}

bool MessageBaseFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
  if (!writable_ || !Seek(offset))
    return false;
  if (n > 0 && std::fwrite(data, 1, n, file_.get()) != n)
    return false;
  return std::fflush(file_.get()) == 0;
}

}  // namespace zorvik
