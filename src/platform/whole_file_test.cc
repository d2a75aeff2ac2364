/*
 * Tests the marked whole-file read and the pieced atomic write. Each change case starts from a
 * fresh file read after the clock has ticked, applies one kind of change right away, and checks
 * whether StillTheFileRead still vouches for the bytes. The write test passes more pieces than one
 * writev takes, plus one piece longer than a single write.
 */
#include "platform/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

namespace zorvik {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Past the coarse clock tick of the last change, so that a read now can
// vouch for the file.
void LetTheClockTick() {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void OverwriteInPlace(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // A pwrite at offset 0 keeps the inode and the size, so only the file's times can show the
  // change.
  ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  close(fd);
}

TEST(WholeFileTest, AMarkedReadVouchesForTheBytesOnlyWhileTheFileIsUnchanged) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
    bool stillTheSame;
  } cases[] = {
      {"nothing changed", [](const std::string&) {}, true},
      {"replaced by a rename, same bytes",
       [](const std::string& path) {
         // The new file has the same bytes and size, so after the rename only its inode tells it
         // apart.
         WriteFile(path + ".new", "[MAIN]\nA 1\n");
         ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
       },
       false},
      {"rewritten in place, same size",
       [](const std::string& path) { OverwriteInPlace(path, "[MAIN]\nA 2\n"); }, false},
      {"appended to",
       [](const std::string& path) {
         const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(write(fd, "B 3\n", 4), 4);
         close(fd);
       },
       false},
      {"removed", [](const std::string& path) { unlink(path.c_str()); }, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.Sub("ZORVIK.CFG");
    WriteFile(path, "[MAIN]\nA 1\n");
    // Without the tick, the write's change time could fall in the tick in which the read begins.
    // StillTheFileRead would then refuse even the unchanged case.
    LetTheClockTick();
    FileChangeMark mark;
    const std::optional<std::string> text = ReadWholeFileMarked(path, &mark);
    ASSERT_EQ(text, "[MAIN]\nA 1\n") << c.what;
    // Each change comes within the same clock tick as the read, the case where equal times alone
    // could not vouch.
    c.change(path);
    EXPECT_EQ(StillTheFileRead(path, mark), c.stillTheSame) << c.what;
  }
  TempDir dir;
  FileChangeMark mark;
  std::string err;
  EXPECT_EQ(ReadWholeFileMarked(dir.Sub("missing"), &mark, &err), std::nullopt);
  // The error text names the file that could not be read.
  EXPECT_NE(err.find("missing"), std::string::npos) << err;
}

TEST(WholeFileTest, PiecesAreWrittenInOrderPastTheLimitOfOneWritev) {
  TempDir dir;
  const std::string path = dir.Sub("out");
  WriteFile(path, "old");
  std::vector<std::string> texts;
  // IOV_MAX * 2 + 7 pieces need at least three writev calls, and every fifth piece is empty; none
  // of this may lose or reorder bytes.
  for (int i = 0; i < IOV_MAX * 2 + 7; ++i)
    texts.push_back(i % 5 == 0 ? std::string() : std::to_string(i) + ",");
  texts.push_back(std::string(300000, 'x'));  // a piece longer than one write may take
  std::vector<std::string_view> pieces(texts.begin(), texts.end());
  std::string expected;
  for (const std::string& text : texts)
    expected += text;
  auto writeAll = [&](const std::vector<std::string_view>& all) {
    return WriteFileAtomicProduced(path, [&](const PiecesWriter& writer) { return writer(all); });
  };
  ASSERT_TRUE(writeAll(pieces));
  EXPECT_EQ(ReadFile(path), expected);
  // An empty piece list still replaces the file, leaving it empty.
  ASSERT_TRUE(writeAll({}));
  EXPECT_EQ(ReadFile(path), "");
}

}  // namespace
}  // namespace zorvik
