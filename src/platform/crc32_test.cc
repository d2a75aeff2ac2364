#include "platform/crc32.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace zorvik {
namespace {

std::string PseudoRandomBytes(int count, std::uint32_t seed) {
  std::string data;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    data.push_back(static_cast<char>(seed >> 24));
  }
  return data;
}

TEST(Crc32Test, KnownVectors) {
  EXPECT_EQ(Crc32(""), 0u);
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  EXPECT_EQ(Crc32(std::string(32, '\0')), 0x190A55ADu);
  EXPECT_EQ(Crc32(std::string(32, '\xff')), 0xFF6CAB0Bu);
  EXPECT_EQ(Crc32UpdatePortable(0, "123456789", 9), 0xCBF43926u);
}

TEST(Crc32Test, ChainsAcrossSplitsAtEveryOffset) {
  // Splitting exercises the eight-byte loop and the byte tail at every
  // alignment.
  std::string data;
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 131 + 7));
  const std::uint32_t whole = Crc32(data);
  for (std::size_t split = 0; split <= 40; ++split) {
    std::uint32_t crc = Crc32Update(0, data.data(), split);
    crc = Crc32Update(crc, data.data() + split, data.size() - split);
    EXPECT_EQ(crc, whole) << "split at " << split;
  }
  // A bit-at-a-time reference over the same bytes.
  std::uint32_t reference = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    reference ^= byte;
    for (int bit = 0; bit < 8; ++bit) reference = (reference >> 1) ^ ((reference & 1) ? 0xEDB88320u : 0);
  }
  EXPECT_EQ(whole, ~reference);
}

TEST(Crc32Test, AgreesWithBitwiseReferenceForAllShortLengths) {
  // Lengths around the 16- and 64-byte steps of the wide path and its tail.
  const std::string data = PseudoRandomBytes(1100, 12345);
  for (std::size_t length = 0; length <= data.size(); length += (length < 300 ? 1 : 97)) {
    for (std::size_t offset : {0, 3}) {
      if (offset + length > data.size()) continue;
      std::uint32_t reference = 0xFFFFFFFFu;
      for (std::size_t i = offset; i < offset + length; ++i) {
        reference ^= static_cast<unsigned char>(data[i]);
        for (int bit = 0; bit < 8; ++bit) {
          reference = (reference >> 1) ^ ((reference & 1) ? 0xEDB88320u : 0);
        }
      }
      ASSERT_EQ(Crc32Update(0, data.data() + offset, length), ~reference)
          << "length " << length << " offset " << offset;
      ASSERT_EQ(Crc32UpdatePortable(0, data.data() + offset, length), ~reference)
          << "portable, length " << length << " offset " << offset;
    }
  }
}

// Long lengths, around multiples of the wide path's steps, at odd offsets and
// chained in pieces, against the table-driven CRC.
TEST(Crc32Test, WidePathsAgreeWithTheTableForLongLengths) {
  const std::string data = PseudoRandomBytes(70000, 99);
  for (std::size_t length : {255u, 256u, 257u, 271u, 511u, 512u, 527u, 1039u, 4096u, 65549u}) {
    for (std::size_t offset : {0u, 1u, 5u}) {
      const char* at = data.data() + offset;
      const std::uint32_t expected = Crc32UpdatePortable(0, at, length);
      ASSERT_EQ(Crc32Update(0, at, length), expected) << length << " at " << offset;
      const std::uint32_t chained =
          Crc32Update(Crc32Update(0, at, length / 3), at + length / 3, length - length / 3);
      ASSERT_EQ(chained, expected) << length << " in two pieces at " << offset;
    }
  }
}

TEST(Crc32Test, OfFile) {
  test::TempDir dir;
  test::WriteFile(dir.Sub("check.txt"), "123456789");
  test::WriteFile(dir.Sub("empty"), "");
  // Larger than one read block, so blocks are chained.
  std::string big(3 * 1024 * 1024 + 5, 'q');
  test::WriteFile(dir.Sub("big"), big);
  EXPECT_EQ(Crc32OfFile(dir.Sub("check.txt")), 0xCBF43926u);
  EXPECT_EQ(Crc32OfFile(dir.Sub("empty")), 0u);
  EXPECT_EQ(Crc32OfFile(dir.Sub("big")), Crc32(big));
  EXPECT_EQ(Crc32OfFile(dir.Sub("missing")), std::nullopt);
}

// A sink may go on with a block while the next one is read: each block's
// bytes stay as they were until the next call has returned.
TEST(Crc32Test, FedBlocksStayUntilTheNextCallReturned) {
  test::TempDir dir;
  std::string bytes;
  for (int block = 0; bytes.size() < 5 * 1024 * 1024 + 7; ++block)
    bytes += std::string(4096, static_cast<char>('a' + block % 26));
  test::WriteFile(dir.Sub("big"), bytes);
  const unsigned char* previous = nullptr;
  std::string previousCopy;
  std::string fed;
  int calls = 0;
  const std::optional<std::uint32_t> crc = Crc32OfReceivedFile(
      dir.Sub("big"), [&](const unsigned char* data, std::size_t size) {
        if (previous != nullptr) {
          EXPECT_EQ(std::string(reinterpret_cast<const char*>(previous), previousCopy.size()),
                    previousCopy)
              << "block " << calls - 1 << " changed before call " << calls << " returned";
        }
        previous = data;
        previousCopy.assign(reinterpret_cast<const char*>(data), size);
        fed += previousCopy;
        ++calls;
      });
  EXPECT_EQ(crc, Crc32(bytes));
  EXPECT_EQ(fed, bytes);
  EXPECT_GT(calls, 2);
}

}  // namespace
}  // namespace zorvik
