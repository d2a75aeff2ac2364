// SHA-256 (FIPS 180-4), the checksum some processors write into a TIC's
// Sha256 line beside the CRC-32, and the file base's mark of a file's
// bytes. Fed in pieces, so that one read of a received file serves both
// checksums. The rounds are Debian's libnettle, which uses the processor's
// SHA instructions where it has them.
#ifndef ZORVIK_TIC_SHA256_H_
#define ZORVIK_TIC_SHA256_H_

#include <nettle/sha2.h>

#include <cstddef>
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
  sha256_ctx context_;
};

// The digest of bytes, as HexDigest gives it.
std::string Sha256Hex(std::string_view bytes);

}  // namespace zorvik

#endif  // ZORVIK_TIC_SHA256_H_
