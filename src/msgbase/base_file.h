// Positioned reads and writes on one file of a message base, through a stdio
// stream of the platform layer. Internal to the message-base library.
//
// Every access seeks first, so reads and writes may alternate freely, and
// every write is flushed at once: another handle on the same base (or
// another program) then reads what was written.
#ifndef ZORVIK_MSGBASE_BASE_FILE_H_
#define ZORVIK_MSGBASE_BASE_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.h"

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
  // Writes and flushes; false when not all bytes reached the file.
  [[nodiscard]] bool WriteAt(std::uint64_t offset, const void* data, std::size_t n);
  [[nodiscard]] bool WriteAt(std::uint64_t offset, std::string_view data) {
    return WriteAt(offset, data.data(), data.size());
  }
  void Close() { file_.reset(); }

 private:
  [[nodiscard]] bool Seek(std::uint64_t offset);

  UniqueFile file_;
  std::string path_;
  bool writable_ = false;
};

}  // namespace zorvik

#endif  // ZORVIK_MSGBASE_BASE_FILE_H_
