/*
 * Tests the wildcard matcher against a table of cases and ListDirectory against real entries in a
 * temporary directory. The directory holds ordinary files, a hidden file, a subdirectory, a
 * read-only file and a dangling symbolic link.
 */
#include "platform/dir_search.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_util.h"

namespace zorvik {
namespace {

using test::TempDir;
using test::WriteFile;

// The cases cover the trailing ".*" rule, exact counts for '?', backtracking over several stars,
// the empty pattern, and a non-ASCII byte compared as it is.
TEST(MatchDosPatternTest, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.TIC", "a.tic", true},       {"*.TIC", "A.TIC", true},
      {"*.TIC", "a.tic.bak", false},  {"*.TIC", "atic", false},
      {"*.Z?C", "X.ZIC", true},       {"*.Z?C", "x.zac", true},
      {"*.Z?C", "X.ZC", false},       {"*.*", "README", true},
      {"*.*", "a.b.c", true},         {"*", "anything.at.all", true},
      {"NEWS.*", "news", true},       {"NEWS.*", "news.zip", true},
      {"NEWS.*", "newsx.zip", false}, {"ZV??????.TIC", "ZV00001F.TIC", true},
      {"ZV??????.TIC", "ZV1F.TIC", false}, {"*A*B", "xxAyyAzzB", true},
      {"*A*B", "xxAyyBzz", false},    {"", "", true},
      {"", "a", false},               {"\xe4*.TIC", "\xe4x.tic", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchDosPattern(c.pattern, c.name), c.matches)
        << "pattern '" << c.pattern << "' name '" << c.name << "'";
  }
}

TEST(ListDirectoryTest, MaskZeroGivesOrdinaryFilesOnly) {
  TempDir dir;
  WriteFile(dir.Sub("b.tic"), "12345");
  WriteFile(dir.Sub("A.TIC"), "1");
  WriteFile(dir.Sub(".hidden.tic"), "");
  WriteFile(dir.Sub("news.zip"), "");
  test::MakeDirs(dir.Sub("dir.tic"));

  auto files = ListDirectory(dir.path(), "*.TIC");
  ASSERT_TRUE(files.has_value());
  // Only "A.TIC" and "b.tic": ".hidden.tic" is hidden, "dir.tic" is a directory, and "news.zip"
  // does not match.
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].name, "A.TIC");
  EXPECT_EQ((*files)[1].name, "b.tic");
  EXPECT_EQ((*files)[1].size, 5u);
  EXPECT_EQ((*files)[1].attributes & kAttrDirectory, 0u);

  auto all = ListDirectory(dir.path(), "*.TIC", kAttrDirectory | kAttrHidden);
  ASSERT_TRUE(all.has_value());
  // With both bits in the mask all four return, and '.' sorts before any letter, so ".hidden.tic"
  // comes first and "dir.tic" last.
  ASSERT_EQ(all->size(), 4u);
  EXPECT_EQ((*all)[0].name, ".hidden.tic");
  EXPECT_NE((*all)[0].attributes & kAttrHidden, 0u);
  EXPECT_EQ((*all)[3].name, "dir.tic");
  EXPECT_NE((*all)[3].attributes & kAttrDirectory, 0u);

  EXPECT_EQ(ListDirectory(dir.Sub("missing"), "*.*"), std::nullopt);
}

TEST(ListDirectoryTest, ReportsReadOnlyAndSkipsDanglingLinks) {
  TempDir dir;
  WriteFile(dir.Sub("RO.ZIP"), "x");
  ::chmod(dir.Sub("RO.ZIP").c_str(), 0444);
  ASSERT_EQ(::symlink("nowhere", dir.Sub("DANGLING.ZIP").c_str()), 0);
  auto files = ListDirectory(dir.path(), "*.ZIP");
  ASSERT_TRUE(files.has_value());
  // The dangling link fails stat and is skipped, leaving only RO.ZIP.
  ASSERT_EQ(files->size(), 1u);
  EXPECT_NE((*files)[0].attributes & kAttrReadOnly, 0u);
}

}  // namespace
}  // namespace zorvik
