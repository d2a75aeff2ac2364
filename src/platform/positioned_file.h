// A file read and written at given offsets (pread, pwrite), with no buffer
// of its own: every read gets the bytes as they are in the file now, other
// programs' writes included, and every write reaches the file at once. For
// shared files that several programs update in place, like a message base.
//
//   PositionedFile file;
//   if (!file.Open(path, true)) ...
//   file.ReadAt(0, header.size(), header.data());
//
// The descriptor is closed by Close or when the object goes away.
#ifndef ZORVIK_PLATFORM_POSITIONED_FILE_H_
#define ZORVIK_PLATFORM_POSITIONED_FILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zorvik {

class PositionedFile {
 public:
  PositionedFile() = default;
  ~PositionedFile() { Close(); }
  PositionedFile(const PositionedFile&) = delete;
  PositionedFile& operator=(const PositionedFile&) = delete;

  // Opens the existing file at path for reading, and for writing too when
  // writable is set; an open file is closed first. false (errno kept) when
  // it cannot be opened so.
  [[nodiscard]] bool Open(const std::string& path, bool writable);
  bool isOpen() const { return fd_ >= 0; }

  // The size of the file now; nullopt when it cannot be had.
  std::optional<std::uint64_t> Size() const;
  // Exactly n bytes from offset into out; false on an error or a short read.
  [[nodiscard]] bool ReadAt(std::uint64_t offset, std::size_t n, void* out) const;
  // All n bytes at offset; false when not all of them were written.
  [[nodiscard]] bool WriteAt(std::uint64_t offset, const void* data, std::size_t n) const;

  void Close();

 private:
  int fd_ = -1;
};

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_POSITIONED_FILE_H_
