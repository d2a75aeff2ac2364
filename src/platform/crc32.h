// IEEE 802.3 CRC-32 (reflected polynomial 0xEDB88320, preset all ones, final
// complement), as used in TIC files. Computed with carry-less multiplication
// where the processor has it (x86-64 PCLMULQDQ) and slicing-by-8 otherwise,
// so that a file's checksum costs little more than reading it.
#ifndef ZORVIK_PLATFORM_CRC32_H_
#define ZORVIK_PLATFORM_CRC32_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// Continues a CRC over more bytes. Start with crc = 0; the conditioning
// (preset and complement) happens inside, so calls chain:
// Crc32Update(Crc32Update(0, a), b) == Crc32Update(0, a + b).
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size);
// The same CRC by slicing-by-8 alone: what machines without carry-less
// multiplication run; exposed so tests check it on every machine.
std::uint32_t Crc32UpdatePortable(std::uint32_t crc, const void* data, std::size_t size);
inline std::uint32_t Crc32(std::string_view bytes) {
  return Crc32Update(0, bytes.data(), bytes.size());
}

// The CRC-32 of a file's bytes, read in large blocks; nullopt when the file
// cannot be opened or a read fails.
std::optional<std::uint32_t> Crc32OfFile(const std::string& path);
// The same for a file that came from the network: a symbolic link is not
// followed (nullopt).
std::optional<std::uint32_t> Crc32OfReceivedFile(const std::string& path);
// The same, handing every block read to alsoFeed as well: another checksum
// of the file (SHA-256) costs no second read. The bytes of one call stay
// unchanged until the next call has returned (or the read has ended), so a
// sink may go on with a block while the next is read; it must be done with
// the last one before the next read of a file begins.
using BlockSink = std::function<void(const unsigned char* data, std::size_t size)>;
std::optional<std::uint32_t> Crc32OfReceivedFile(const std::string& path,
                                                 const BlockSink& alsoFeed);
// The same from a received file open already, read from its start (pread:
// the descriptor's offset is left as it was).
class ReceivedFile;
std::optional<std::uint32_t> Crc32OfReceivedFile(const ReceivedFile& file,
                                                 const BlockSink& alsoFeed);

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_CRC32_H_
