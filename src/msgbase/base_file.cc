#include "msgbase/base_file.h"

#include "platform/fs.h"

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
  // Counts in a damaged base can be huge; never allocate more than a
  // little for bytes that are not there. A small read needs no look at the
  // size: a short one fails.
  constexpr std::size_t kReadUnchecked = 64 * 1024;
  if (n > kReadUnchecked) {
    std::optional<std::uint64_t> size = Size();
    if (!size || offset > *size || n > *size - offset)
      return false;
  }
  out->assign(n, '\0');
  return n == 0 || ReadAt(offset, n, reinterpret_cast<std::uint8_t*>(out->data()));
}

bool MessageBaseFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
  if (!writable_ || !file_.WriteAt(offset, data, n))
    return false;
  // In a batch of deferred writes, the batch's flush makes this one durable.
  NoteDeferredWrite(path_);
  return true;
}

}  // namespace zorvik
