/*
 * Checks Sha256Hex against fixed digests for empty, short, two-block and million-byte inputs, then
 * feeds the million bytes again in changing piece sizes through Update and expects the same
 * digest. Agreement shows the pieces join as one stream.
 */
#include "tic/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zorvik {
namespace {

TEST(Sha256, KnownDigestsWholeAndInPieces) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the padding needs a second block.
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(Sha256Hex(two), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  const std::string million(1000000, 'a');
  const std::string expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
  EXPECT_EQ(Sha256Hex(million), expected);
  // Fed in odd pieces, as a file's blocks come.
  Sha256 sha;
  const auto* bytes = reinterpret_cast<const unsigned char*>(million.data());
  // Steps run 1, 4, 13, 40, 121, 364, 93, 280 and so on, staying between 1 and 1000, so pieces
  // cross the 64-byte blocks at shifting offsets; the last piece is cut to what is left.
  for (std::size_t at = 0, step = 1; at < million.size(); at += step, step = step * 3 % 1000 + 1) {
    sha.Update(bytes + at, std::min(step, million.size() - at));
  }
  EXPECT_EQ(sha.HexDigest(), expected);
}

}  // namespace
}  // namespace zorvik
