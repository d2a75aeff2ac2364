#include "platform/positioned_file.h"

#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace zorvik {
namespace {

std::string ReadBack(const PositionedFile& file, std::uint64_t offset, std::size_t n) {
  std::string out(n, '\0');
  return file.ReadAt(offset, n, out.data()) ? out : "<failed>";
}

TEST(PositionedFileTest, ReadsWhatOthersWroteSinceAndWritesInPlace) {
  test::TempDir dir;
  const std::string path = dir.Sub("base.sqd");
  test::WriteFile(path, "0123456789");
  PositionedFile reader;
  PositionedFile writer;
  ASSERT_TRUE(reader.Open(path, false));
  ASSERT_TRUE(writer.Open(path, true));
  EXPECT_EQ(ReadBack(reader, 2, 3), "234");
  // No buffer stands between a reader and the file: a write through another
  // descriptor is read at once, as one by another program would be.
  ASSERT_TRUE(writer.WriteAt(3, "abc", 3));
  EXPECT_EQ(ReadBack(reader, 2, 3), "2ab");
  EXPECT_EQ(test::ReadFile(path), "012abc6789");
  // Writing past the end grows the file; reading past it fails.
  ASSERT_TRUE(writer.WriteAt(10, "XY", 2));
  EXPECT_EQ(reader.Size(), 12u);
  EXPECT_EQ(ReadBack(reader, 10, 2), "XY");
  EXPECT_EQ(ReadBack(reader, 11, 2), "<failed>");
  EXPECT_EQ(ReadBack(reader, 100, 1), "<failed>");
  // A file opened for reading only is never written.
  EXPECT_FALSE(reader.WriteAt(0, "zz", 2));
  EXPECT_EQ(test::ReadFile(path), "012abc6789XY");
  reader.Close();
  EXPECT_FALSE(reader.isOpen());
  EXPECT_EQ(ReadBack(reader, 0, 1), "<failed>");
  EXPECT_EQ(reader.Size(), std::nullopt);
  EXPECT_FALSE(reader.Open(dir.Sub("missing"), false));
}

}  // namespace
}  // namespace zorvik
