#include "platform/crc32.h"

#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace zorvik {

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;
constexpr std::size_t kSlices = 8;

using CrcTables = std::array<std::array<std::uint32_t, 256>, kSlices>;

// tables[0] is the classic byte table; tables[k][b] advances the CRC of byte
// b by k further zero bytes, which lets the loop fold eight bytes per step.
constexpr CrcTables MakeTables() {
  CrcTables tables{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t crc = b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? kPolynomial : 0u);
    tables[0][b] = crc;
  }
  for (std::uint32_t b = 0; b < 256; ++b) {
    for (std::size_t k = 1; k < kSlices; ++k) {
      std::uint32_t prev = tables[k - 1][b];
      tables[k][b] = (prev >> 8) ^ tables[0][prev & 0xFFu];
    }
  }
  return tables;
}

constexpr CrcTables kTables = MakeTables();

// Reads far beyond a page per call: the system call cost vanishes next to
// the table lookups.
constexpr std::size_t kReadBlock = 1 << 20;

// Works on the inverted register; see Crc32Update.
std::uint32_t SliceBy8(std::uint32_t crc, const unsigned char* p, std::size_t size) {
  while (size >= 8) {
    // Byte-wise loads keep this correct on any alignment and byte order; the
    // compiler turns them into plain 32-bit loads on x86.
    std::uint32_t low = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                               std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    std::uint32_t high = std::uint32_t{p[4]} | std::uint32_t{p[5]} << 8 |
                         std::uint32_t{p[6]} << 16 | std::uint32_t{p[7]} << 24;
    crc = kTables[7][low & 0xFFu] ^ kTables[6][(low >> 8) & 0xFFu] ^
          kTables[5][(low >> 16) & 0xFFu] ^ kTables[4][low >> 24] ^
          kTables[3][high & 0xFFu] ^ kTables[2][(high >> 8) & 0xFFu] ^
          kTables[1][(high >> 16) & 0xFFu] ^ kTables[0][high >> 24];
    p += 8;
    size -= 8;
  }
  while (size-- > 0) crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFFu];
  return crc;
}

#if defined(__x86_64__)
#define ZV_PCLMUL [[gnu::target("pclmul,sse4.1")]]

ZV_PCLMUL inline __m128i Load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// lane * k (low and high halves apart), plus the next 16 bytes.
ZV_PCLMUL inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// Carry-less multiplication folds 64 bytes per step into four 128-bit lanes,
// then reduces to 32 bits with a Barrett step (the method of Intel's paper
// "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ"; constants
// for the bit-reflected polynomial). REQUIRES: size >= 64 and a multiple of
// 16. Works on the inverted register like SliceBy8.
ZV_PCLMUL std::uint32_t FoldPclmul(std::uint32_t crc,
                                                           const unsigned char* p,
                                                           std::size_t size) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load(p + 16);
  __m128i x3 = Load(p + 32);
  __m128i x4 = Load(p + 48);
  p += 64;
  size -= 64;
  while (size >= 64) {
    x1 = Fold(x1, k1k2, Load(p));
    x2 = Fold(x2, k1k2, Load(p + 16));
    x3 = Fold(x3, k1k2, Load(p + 32));
    x4 = Fold(x4, k1k2, Load(p + 48));
    p += 64;
    size -= 64;
  }
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  while (size >= 16) {
    x1 = Fold(x1, k3k4, Load(p));
    p += 16;
    size -= 16;
  }
  // 128 -> 64 bits.
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  // 64 -> 32 bits.
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00),
                    _mm_srli_si128(x, 4));
  // Barrett reduction.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  x = _mm_xor_si128(x, t);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x, 1));
}

bool HavePclmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return have;
}
#endif

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
#if defined(__x86_64__)
  if (size >= 64 && HavePclmul()) {
    std::size_t folded = size & ~std::size_t{15};
    crc = FoldPclmul(crc, p, folded);
    p += folded;
    size -= folded;
  }
#endif
  return ~SliceBy8(crc, p, size);
}

std::uint32_t Crc32UpdatePortable(std::uint32_t crc, const void* data, std::size_t size) {
  return ~SliceBy8(~crc, static_cast<const unsigned char*>(data), size);
}

namespace {

// The CRC of the bytes of fd from its start, read with pread. sizeHint: the
// size fstat gave, or 0 when unknown. A file larger than one block is read
// ahead sequentially.
std::optional<std::uint32_t> Crc32OfDescriptor(int fd, std::uint64_t sizeHint,
                                               const BlockSink* alsoFeed) {
  if (sizeHint == 0 || sizeHint > kReadBlock) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // Two buffers for the run, used in turn: a fresh megabyte per file, zeroed,
  // would cost more than the CRC of a small file, and a block handed to
  // alsoFeed stays as it is while the next one is read (see BlockSink).
  static std::vector<unsigned char> blocks[2] = {std::vector<unsigned char>(kReadBlock),
                                                 std::vector<unsigned char>(kReadBlock)};
  std::uint32_t crc = 0;
  off_t offset = 0;
  for (int turn = 0;; turn ^= 1) {
    std::vector<unsigned char>& block = blocks[turn];
    ssize_t got;
    do {
      got = ::pread(fd, block.data(), block.size(), offset);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    offset += got;
    // The other checksum first: it may go on beside this one's CRC.
    if (alsoFeed) (*alsoFeed)(block.data(), static_cast<std::size_t>(got));
    crc = Crc32Update(crc, block.data(), static_cast<std::size_t>(got));
    // A short read that reaches the size the descriptor had is the end
    // then: no further read to learn it (one call per small file).
    if (sizeHint != 0 && static_cast<std::uint64_t>(offset) >= sizeHint &&
        static_cast<std::size_t>(got) < block.size())
      break;
  }
  return crc;
}

std::optional<std::uint32_t> Crc32OfOpened(const std::string& path, int flags,
                                           const BlockSink* alsoFeed = nullptr) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if ((flags & O_NOFOLLOW) != 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return std::nullopt;  // a FIFO or device in place of the received file
  }
  const std::optional<std::uint32_t> crc = Crc32OfDescriptor(fd, 0, alsoFeed);
  ::close(fd);
  return crc;
}

}  // namespace

std::optional<std::uint32_t> Crc32OfFile(const std::string& path) {
  return Crc32OfOpened(path, 0);
}

std::optional<std::uint32_t> Crc32OfReceivedFile(const std::string& path) {
  return Crc32OfOpened(path, O_NOFOLLOW | O_NONBLOCK);
}

std::optional<std::uint32_t> Crc32OfReceivedFile(const std::string& path,
                                                 const BlockSink& alsoFeed) {
  return Crc32OfOpened(path, O_NOFOLLOW | O_NONBLOCK, &alsoFeed);
}

std::optional<std::uint32_t> Crc32OfReceivedFile(const ReceivedFile& file,
                                                 const BlockSink& alsoFeed) {
  if (file.fd() < 0) return std::nullopt;
  return Crc32OfDescriptor(file.fd(), file.size(), &alsoFeed);
}

}  // namespace zorvik
