/*
 * Each RenameTicToBad case runs against a real file in a fresh temporary directory, and success
 * means both the expected return value and a directory that then holds exactly one expected name.
 * The second test checks two things: an existing .BAD of another letter case blocks the rename and
 * keeps its old content, and ".tic" in a directory part of the path is not taken as the extension.
 */
#include "tick/tick_run.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace zorvik {
namespace {

using test::FileExists;
using test::ListDir;
using test::TempDir;
using test::WriteFile;

TEST(RenameTicToBad, KeepsTheCaseOfTheExtension) {
  struct Case {
    const char* name;
    bool renamed;
    const char* after;
  } cases[] = {
      {"x.tic", true, "x.bad"},
      {"X.TIC", true, "X.BAD"},
      {"Mixed.Tic", true, "Mixed.Bad"},
      {"a.tic.tic", true, "a.tic.bad"},
      {"noext", false, "noext"},
  };
  // A new TempDir per case keeps ListDir from seeing an earlier case's file.
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir.Sub(c.name), "tic");
    EXPECT_EQ(RenameTicToBad(dir.Sub(c.name)), c.renamed) << c.name;
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{c.after}) << c.name;
  }
}

TEST(RenameTicToBad, NeverOverwritesAnExistingBad) {
  TempDir dir;
  WriteFile(dir.Sub("x.tic"), "new");
  WriteFile(dir.Sub("X.BAD"), "old");
  EXPECT_FALSE(RenameTicToBad(dir.Sub("x.tic")));
  EXPECT_TRUE(FileExists(dir.Sub("x.tic")));
  EXPECT_EQ(test::ReadFile(dir.Sub("X.BAD")), "old");
  // A directory named *.tic in the path is not the TIC's name.
  test::MakeDirs(dir.Sub("in.tic"));
  WriteFile(dir.Sub("in.tic/plain"), "x");
  // rfind finds ".TIC" in the directory part, before the name's start, so nothing is renamed.
  EXPECT_FALSE(RenameTicToBad(dir.Sub("in.tic/plain")));
  EXPECT_TRUE(FileExists(dir.Sub("in.tic/plain")));
}

}  // namespace
}  // namespace zorvik
