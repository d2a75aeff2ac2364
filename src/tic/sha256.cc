/*
 * Wraps a nettle SHA-256 context: the constructor initialises it, Update feeds bytes in any number
 * of pieces, and HexDigest finishes it and spells the 32 digest bytes as hexadecimal. Sha256Hex
 * does all three for one buffer.
 */
#include "tic/sha256.h"

namespace zorvik {

Sha256::Sha256() : context_{} { sha256_init(&context_); }

void Sha256::Update(const unsigned char* data, std::size_t size) {
  sha256_update(&context_, size, data);
}

std::string Sha256::HexDigest() {
  unsigned char digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context_, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (unsigned char byte : digest) {
    // High nibble first, so a byte 0x3a becomes "3a".
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0xF]);
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 sha;
  sha.Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return sha.HexDigest();
}

}  // namespace zorvik
