/*
 * Tests the shared command-line words and the hatch description reading. It covers the
 * SplitFileWord cases, the plain-name and tag checks, and DizLdescLines, which turns a description
 * text into Ldesc lines and sets the first non-empty line as the description.
 */
#include "distribution/command_words.h"

#include <gtest/gtest.h>

#include "distribution/hatch.h"

namespace zorvik {
namespace {

TEST(CommandWords, SplitsFileWordAtTheFirstComma) {
  struct Case {
    const char* word;
    bool ok;
    const char* file;
    std::optional<std::string> replaces;
  };
  // Only the first comma splits, so "a,b,c" keeps "B,C" as the replace name; a word without a file
  // name still fills replaces and only returns false.
  const Case cases[] = {
      {"news.zip", true, "NEWS.ZIP", std::nullopt},
      {"news.zip,old.zip", true, "NEWS.ZIP", "OLD.ZIP"},
      {"news.zip,", true, "NEWS.ZIP", std::nullopt},
      {"a,b,c", true, "A", "B,C"},
      {",old.zip", false, "", "OLD.ZIP"},
      {"", false, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    FileWord word;
    EXPECT_EQ(SplitFileWord(c.word, &word), c.ok);
    EXPECT_EQ(word.file, c.file);
    EXPECT_EQ(word.replaces, c.replaces);
  }
}

TEST(CommandWords, TakesOnlyPlainFileNamesAndTags) {
  for (const char* name : {"NEWS.ZIP", "A", "NEWS ZIP", "..NEWS", "\xe4.ZIP"})
    EXPECT_TRUE(CommandLineFileName(name)) << name;
  // Dots alone, any slash or backslash, a drive colon and control bytes are refused, while a blank
  // or leading dots inside a longer name pass.
  for (const char* name : {"", ".", "..", "../X", "/ETC/PASSWD", "A\\B", "C:X", "A\nB", "A\x1b",
                           "A\x7f"})
    EXPECT_FALSE(CommandLineFileName(name)) << name;
  EXPECT_TRUE(CommandLineAreaTag("FILES.NEW"));
  for (const char* tag : {"", "TWO WORDS", "A\rB", "A\tB"})
    EXPECT_FALSE(CommandLineAreaTag(tag)) << tag;
}

TEST(HatchDiz, LinesBecomeLdescLinesAndTheFirstTheDescription) {
  struct Case {
    const char* label;
    std::string diz;
    const char* first;
    std::string lines;
  };
  const Case cases[] = {
      {"plain", "One\nTwo\n", "One", "Ldesc One\nLdesc Two\n"},
      {"empty lines and CR", "\n\r\nOne\r\n\n  Two", "One", "Ldesc One\nLdesc   Two\n"},
      {"Ctrl-Z ends the text", "One\n\x1aGarbage\n", "One", "Ldesc One\n"},
      {"nothing", "\r\n\n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // first starts as "stale", so the "nothing" case proves that it is overwritten with an empty
    // description.
    std::string first = "stale";
    EXPECT_EQ(DizLdescLines(c.diz, &first), c.lines);
    EXPECT_EQ(first, c.first);
  }
}

TEST(HatchDiz, LongDescriptionStopsAtWholeLinesBelowTheLimit) {
  const std::string line(99, 'x');
  std::string diz;
  for (int i = 0; i < 1000; ++i)
    diz += line + "\n";
  std::string first;
  const std::string lines = DizLdescLines(diz, &first);
  // 1000 lines of 99 characters become 106-byte Ldesc lines; the total stays within
  // kMaxLongDescChars, lies within one line of it, and is a whole multiple of 106, so no line is
  // cut.
  EXPECT_LE(lines.size(), kMaxLongDescChars);
  EXPECT_GT(lines.size(), kMaxLongDescChars - 106);
  EXPECT_EQ(lines.size() % 106, 0u);  // "Ldesc " + 99 + LF, never a cut line
}

}  // namespace
}  // namespace zorvik
