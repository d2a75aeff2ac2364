#include "msgbase/base_file.h"

namespace zorvik {

bool MessageBaseFile::Open(const std::string& path) {
  path_ = path;
  writable_ = file_.Open(path, true);
  return writable_ || file_.Open(path, false);
}

std::optional<std::uint64_t> MessageBaseFile::Size() {
  return file_.Size();
}

bool MessageBaseFile::ReadAt(std::uint64_t offset, std::size_t n, std::uint8_t* out) {
  return file_.ReadAt(offset, n, out);
}

bool MessageBaseFile::ReadAt(std::uint64_t offset, std::size_t n, std::string* out) {
  // Counts in a damaged base can be huge; never allocate for bytes that
  // are not there.
  std::optional<std::uint64_t> size = Size();
  if (!size || offset > *size || n > *size - offset)
    return false;
  out->assign(n, '\0');
  return n == 0 || ReadAt(offset, n, reinterpret_cast<std::uint8_t*>(out->data()));
}

bool MessageBaseFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
  return writable_ && file_.WriteAt(offset, data, n);
}

}  // namespace zorvik
