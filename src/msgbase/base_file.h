// Positioned reads and writes on one file of a message base, through a
// PositionedFile of the platform layer. Internal to the message-base library.
//
// Nothing is buffered: every read gets the file as it is now, and every
// write reaches it at once, so another handle on the same base (or another
// program) reads what was written, and we read what they wrote.
#ifndef ZORVIK_MSGBASE_BASE_FILE_H_
#define ZORVIK_MSGBASE_BASE_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/positioned_file.h"

namespace zorvik {

class MessageBaseFile {
 public:
  MessageBaseFile() = default;

  // Opens path for reading and writing, or for reading only when writing is
  // not allowed. false when it cannot be opened at all.
  [[nodiscard]] bool Open(const std::string& path);
  bool writable() const { return writable_; }
  const std::string& path() const { return path_; }

  // Current size of the file; nullopt when it cannot be had.
  std::optional<std::uint64_t> Size();
  // Exactly n bytes from offset into out; false on a short read.
  [[nodiscard]] bool ReadAt(std::uint64_t offset, std::size_t n, std::uint8_t* out);
  [[nodiscard]] bool ReadAt(std::uint64_t offset, std::size_t n, std::string* out);
  // Writes and flushes; false when not all bytes reached the file. While
  // deferred sync is on (platform/fs.h), the file is noted for the batch's
  // SyncDeferredWrites.
  [[nodiscard]] bool WriteAt(std::uint64_t offset, const void* data, std::size_t n);
  [[nodiscard]] bool WriteAt(std::uint64_t offset, std::string_view data) {
    return WriteAt(offset, data.data(), data.size());
  }
  void Close() { file_.Close(); }

 private:
  PositionedFile file_;
  std::string path_;
  bool writable_ = false;
};

}  // namespace zorvik

#endif  // ZORVIK_MSGBASE_BASE_FILE_H_
