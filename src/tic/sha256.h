// SHA-256 (FIPS 180-4), the checksum some processors write into a TIC's
// Sha256 line beside the CRC-32. Fed in pieces, so that one read of a
// received file serves both checksums.
#ifndef ZORVIK_TIC_SHA256_H_
#define ZORVIK_TIC_SHA256_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik {

class Sha256 {
 public:
  Sha256();
  void Update(const unsigned char* data, std::size_t size);
  // The digest as 64 lower-case hexadecimal digits. The object is spent
  // afterwards.
  std::string HexDigest();

 private:
  void Block(const unsigned char* block);

  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes fed so far
};

// The digest of bytes, as HexDigest gives it.
std::string Sha256Hex(std::string_view bytes);

}  // namespace zorvik

#endif  // ZORVIK_TIC_SHA256_H_
