// max writes FILEAREA.CTL for Maximus 2 and 3; desc fills area descriptions
// from a forward list. Both compared against the whole expected text.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;

// Cuts a run's output down to what the command printed. It drops everything through the first
// blank line and, when present, the trailing '.... exit with errorlevel' line. For "head\n\nArea
// X\n.... exit with errorlevel 0" it returns "Area X".
std::string Body(const std::string& output) {
  std::string body = output.substr(output.find("\n\n") + 2);
  const std::size_t exitLine = body.find("\n.... exit with errorlevel");
  return exitLine == std::string::npos ? body : body.substr(0, exitLine);
}

// One area per outcome. FILES and SYSAREA sit in a group named in MAX_WORTHY. NOPATH lacks a Path
// and NOGROUP lacks a Group, and neither yields a block or an output line. SECRET is in an
// excluded group, HIDDEN.AREA is excluded by its tag, and BAD is in the twit group.
constexpr char kMaxAreas[] =
    "[AREA FILES]\nGroup files\nPath /bbs/files\nDesc All kinds of files\n"
    "[AREA SYSAREA]\nGroup FILES\nPath /bbs/sys\n"
    "[AREA NOPATH]\nGroup FILES\n"
    "[AREA NOGROUP]\nPath /bbs/nogroup\n"
    "[AREA SECRET]\nGroup PRIVATE\nPath /bbs/secret\n"
    "[AREA HIDDEN.AREA]\nGroup FILES\nPath /bbs/hidden\n"
    "[AREA BAD]\nGroup BADGRP\nPath /bbs/bad\nDesc Bad things\n";

// The lists match regardless of case: 'files' in MAX_WORTHY covers group FILES, and 'private'
// excludes group PRIVATE. The SYSAREA tag in MAX_SYSOP then lifts that one area to Sysop.
// MAX_TXTLINE_1 becomes the extra 'Type Slow' line in every written block.
constexpr char kMaxctl[] =
    "[MAXCTL]\nMAX_UPLOAD /bbs/upload\nMAX_DEFAULT_ACCESS Normal\n"
    "MAX_EXCLUDE private hidden.area\nMAX_SYSOP SYSAREA\nMAX_WORTHY files\nMAX_TWIT BADGRP\n"
    "MAX_TXTLINE_1 Type Slow\n";

TEST(AdminMax, WritesTheAreaFileForBothVersions) {
  // In the version 2 layout, numbering starts at 200 when no MAX_START is given, and lines end in
  // CRLF. Each block is followed by a blank line. FileInfo falls back to the area tag when the
  // area has no Desc, as SYSAREA shows.
  const std::string v2 =
      "Area 200\r\n"
      "        FileAccess    Worthy\r\n"
      "        Upload        /bbs/upload\r\n"
      "        Download      /bbs/files\r\n"
      "        FileInfo      All kinds of files\r\n"
      "        Type Slow\r\n"
      "End Area\r\n\r\n"
      "Area 201\r\n"
      "        FileAccess    Sysop\r\n"
      "        Upload        /bbs/upload\r\n"
      "        Download      /bbs/sys\r\n"
      "        FileInfo      SYSAREA\r\n"
      "        Type Slow\r\n"
      "End Area\r\n\r\n"
      "Area 202\r\n"
      "        FileAccess    Twit\r\n"
      "        Upload        /bbs/upload\r\n"
      "        Download      /bbs/bad\r\n"
      "        FileInfo      Bad things\r\n"
      "        Type Slow\r\n"
      "End Area\r\n\r\n";
  // Version 3 differs only in its keywords (FileArea, Acs, DESC) and in naming the twit level
  // Transient.
  const std::string v3 =
      "FileArea 200\r\n"
      "        Acs           Worthy\r\n"
      "        Upload        /bbs/upload\r\n"
      "        Download      /bbs/files\r\n"
      "        DESC          All kinds of files\r\n"
      "        Type Slow\r\n"
      "End Area\r\n\r\n"
      "FileArea 201\r\n"
      "        Acs           Sysop\r\n"
      "        Upload        /bbs/upload\r\n"
      "        Download      /bbs/sys\r\n"
      "        DESC          SYSAREA\r\n"
      "        Type Slow\r\n"
      "End Area\r\n\r\n"
      "FileArea 202\r\n"
      "        Acs           Transient\r\n"
      "        Upload        /bbs/upload\r\n"
      "        Download      /bbs/bad\r\n"
      "        DESC          Bad things\r\n"
      "        Type Slow\r\n"
      "End Area\r\n\r\n";
  // The version line goes after the [MAXCTL] keys and before the areas, so it is still read as
  // part of that section; an empty suffix must give version 2.
  for (const auto& [version, expected] : {std::pair{"", v2}, std::pair{"MAX_VERSION 3\n", v3}}) {
    TickNode node;
    node.Configure("", std::string(kMaxctl) + version + kMaxAreas);
    // A file already in place must be overwritten as a whole, not appended to.
    WriteFile(node.Sub("FILEAREA.CTL"), "an older file, replaced whole\r\n");
    RunResult run = node.Run({"max", "FILEAREA.CTL"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadFile(node.Sub("FILEAREA.CTL")), expected) << version;
    // Each written area prints its group-derived level, then a '** Level' line when its tag
    // overrides it. An excluded tag is only noticed after the Area line is printed, while an
    // excluded group skips the area before any Area line.
    EXPECT_EQ(Body(run.output),
              "Creating Maximus FILEAREA.CTL in File \"FILEAREA.CTL\" \n"
              "Area FILES [FILES]  ---> Worthy \n"
              "** Level for area 'FILES' is 'Worthy' \n"  // the tag is in a list too
              "Area SYSAREA [FILES]  ---> Worthy \n"
              "** Level for area 'SYSAREA' is 'Sysop' \n"
              "** Skipping area 'SECRET' (member of excluded group 'PRIVATE')\n"
              "Area HIDDEN.AREA [FILES]  ---> Worthy \n"
              "** Skipping area 'HIDDEN.AREA'\n"
              "Area BAD [BADGRP]  ---> " + std::string(*version ? "Transient" : "Twit") + " \n");

    // Upper-case -Q silences the per-area lines but keeps the heading, and writing the file again
    // gives identical bytes.
    run = node.Run({"max", "FILEAREA.CTL", "-Q"});
    EXPECT_EQ(Body(run.output), "Creating Maximus FILEAREA.CTL in File \"FILEAREA.CTL\" \n");
    EXPECT_EQ(ReadFile(node.Sub("FILEAREA.CTL")), expected);
  }
}

TEST(AdminMax, LocalPartAndFirstNumber) {
  TickNode node;
  // MAX_START 7 sets the first number; group G is in no list, so both areas get MAX_DEFAULT_ACCESS
  // Limited.
  node.Configure("", "[MAXCTL]\nMAX_UPLOAD u\nMAX_DEFAULT_ACCESS Limited\nMAX_START 7\n"
                     "MAX_LOCAL local.ctl\n"
                     "[AREA ONE]\nGroup G\nPath p1\n[AREA TWO]\nGroup G\nPath p2\n");
  // The MAX_LOCAL file is copied verbatim ahead of the generated blocks; its 'Area 1' does not
  // move the numbering, which still starts at 7.
  WriteFile(node.Sub("local.ctl"), "Area 1\r\n        FileAccess    Sysop\r\nEnd Area\r\n\r\n");
  RunResult run = node.Run({"max", "out.ctl", "-q"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string text = ReadFile(node.Sub("out.ctl"));
  EXPECT_THAT(text, testing::StartsWith("Area 1\r\n        FileAccess    Sysop\r\nEnd Area\r\n\r\n"
                                        "Area 7\r\n        FileAccess    Limited\r\n"));
  // The second generated area takes the next number, 8.
  EXPECT_THAT(text, HasSubstr("End Area\r\n\r\nArea 8\r\n"));
}

// Each case must fail with errorlevel 1: no [MAXCTL] section, no MAX_UPLOAD, a MAX_LOCAL file that
// does not exist, and an output path in a directory that does not exist. The FILEAREA.CTL already
// present must come through each case byte for byte.
TEST(AdminMax, AFailedRunKeepsTheOldAreaFile) {
  struct Case {
    std::string sections;
    std::string output;  // the area file's name
    std::string message;
  } cases[] = {
      {"", "FILEAREA.CTL", "Error: [MAXCTL]-Section in CFG missing !\n"},
      {"[MAXCTL]\nMAX_DEFAULT_ACCESS Normal\n", "FILEAREA.CTL",
       "Error: Missing entry ZORVIK.CFG--> MAX_UPLOAD \n"},
      {"[MAXCTL]\nMAX_UPLOAD u\nMAX_DEFAULT_ACCESS Normal\nMAX_LOCAL missing.ctl\n",
       "FILEAREA.CTL", "Eingabedatei \"missing.ctl\" nicht gefunden...\n\n"},
      {"[MAXCTL]\nMAX_UPLOAD u\nMAX_DEFAULT_ACCESS Normal\n", "nodir/FILEAREA.CTL",
       "Ausgabedatei \"nodir/FILEAREA.CTL\" kann nicht angelegt werden..\n\n"},
  };
  for (const Case& c : cases) {
    TickNode node;
    node.Configure("", c.sections + "[AREA ONE]\nGroup G\nPath p1\n");
    WriteFile(node.Sub("FILEAREA.CTL"), "the BBS reads this\r\n");
    RunResult run = node.Run({"max", c.output});
    EXPECT_EQ(run.exitCode, 1) << c.message;
    // A fault of [MAXCTL] is followed by where it stands: "(KEY ..., line N) \n".
    std::string message = c.message;
    // For "Error: Missing entry ZORVIK.CFG--> MAX_UPLOAD \n" this leaves "...MAX_UPLOAD", which
    // then matches the longer line carrying the location; messages ending in "!\n" or "\n\n" are
    // kept whole.
    if (message.size() > 2 && message.compare(message.size() - 2, 2, " \n") == 0)
      message.resize(message.size() - 2);
    EXPECT_THAT(run.output, HasSubstr(message));
    // Even in the last case, which writes into nodir/, the file in the node root is checked to be
    // untouched.
    EXPECT_EQ(ReadFile(node.Sub("FILEAREA.CTL")), "the BBS reads this\r\n") << c.message;
  }
}

// FILES has a Desc to be replaced and NOBLANK one that must survive; the others start without one.
constexpr char kDescAreas[] =
    "[AREA FILES]\nPath a\nDesc old description\n"
    "[AREA FILES2]\nPath a\n"
    "[AREA OS2.UTIL]\nPath a\n"
    "[AREA INDENT]\nPath a\n"
    "[AREA NOBLANK]\nPath a\nDesc stays\n"
    "[AREA EMPTY]\nPath a\n"
    "[AREA TWICE]\nPath a\n"
    "[AREA ALONE]\nPath a\n";

// Each line tests one parsing rule. A tag matches regardless of case, but only as a whole word, so
// FILESX and NOBLANKdescription match nothing. Leading blanks and a blank line are skipped. A
// quoted description loses its quotes and whatever follows them. Trailing blanks alone set an
// empty description, while a bare tag changes nothing. The first of two lines for a tag wins,
// unknown tags are ignored, and the last line needs no line ending.
constexpr char kForwardList[] =
    "FILESX not for FILES\r\n"
    "files  Files of all kinds\r\n"
    "OS2.UTIL\t\"OS/2 utilities\" and a remark\r\n"
    "\r\n"
    "   \tINDENT an indented line\r\n"
    "NOBLANKdescription\r\n"
    "EMPTY   \r\n"
    "ALONE\r\n"
    "TWICE first\r\n"
    "TWICE second\r\n"
    "UNKNOWN nobody has this area\r\n"
    "ALONE after a lone word\r\n"
    "FILES2 second files";

TEST(AdminDesc, FillsDescriptionsFromTheForwardList) {
  TickNode node;
  node.Configure("", kDescAreas);
  WriteFile(node.Sub("fwd.lst"), kForwardList);
  RunResult run = node.Run({"desc", "fwd.lst"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Lines come in the config's area order, not the list's: FILES2, read last, is printed second.
  // NOBLANK, whose line did not match, prints nothing.
  EXPECT_EQ(Body(run.output),
            "Area  FILES        :  Files of all kinds \n"
            "Area  FILES2       :  second files \n"
            "Area  OS2.UTIL     :  OS/2 utilities \n"
            "Area  INDENT       :  an indented line \n"
            "Area  EMPTY        :   \n"
            "Area  TWICE        :  first \n"
            "Area  ALONE        :  after a lone word \n");
  // Only the area sections are compared, and every expected line ends in CRLF. A new Desc entry is
  // laid out as 'Desc' plus 12 blanks before the text.
  const std::string config = node.Config();
  EXPECT_EQ(config.substr(config.find("[AREA ")),
            // Changed lines keep the key as written; new entries get the
            // program's layout; the rest keeps its bytes.
            "[AREA FILES]\r\nPath a\r\nDesc Files of all kinds\r\n"
            "[AREA FILES2]\r\nPath a\r\nDesc            second files\r\n"
            "[AREA OS2.UTIL]\r\nPath a\r\nDesc            OS/2 utilities\r\n"
            "[AREA INDENT]\r\nPath a\r\nDesc            an indented line\r\n"
            "[AREA NOBLANK]\r\nPath a\r\nDesc stays\r\n"
            "[AREA EMPTY]\r\nPath a\r\nDesc            \r\n"
            "[AREA TWICE]\r\nPath a\r\nDesc            first\r\n"
            "[AREA ALONE]\r\nPath a\r\nDesc            after a lone word\r\n");
}

// -o sends the result to another file and leaves the config as it was; -q keeps the command
// silent.
TEST(AdminDesc, OutputIntoAnotherFile) {
  TickNode node;
  node.Configure("", kDescAreas);
  WriteFile(node.Sub("fwd.lst"), "FILES new\r\n");
  const std::string before = node.Config();
  RunResult run = node.Run({"desc", "fwd.lst", "-q", "-onew.cfg"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Body(run.output), "");
  EXPECT_EQ(node.Config(), before);
  EXPECT_THAT(ReadFile(node.Sub("new.cfg")), HasSubstr("[AREA FILES]\r\nPath a\r\n"
                                                       "Desc new\r\n"));
  // Without -q the run first names the output file and a blank line, then the area lines.
  run = node.Run({"desc", "fwd.lst", "-oother.cfg"});
  EXPECT_EQ(Body(run.output), "Outputfilename for CFG is : \"other.cfg\" \n\n"
                              "Area  FILES        :  new \n");
}

// desc refuses the upper-case -Q that max accepts, and -o with no file name. A missing list or an
// unwritable output fails with errorlevel 1. A list whose tags match no area (FILESTOO is not
// FILES) exits 0 having printed nothing. In every case the config keeps its bytes.
TEST(AdminDesc, RefusalsAndNothingToDo) {
  struct Case {
    std::vector<std::string> args;
    std::string list;
    int exitCode;
    std::string output;
  } cases[] = {
      {{"desc", "fwd.lst", "-Q"}, "FILES x\n", 1, Refused("Illegal Commandline-Option : -Q \n")},
      {{"desc", "fwd.lst", "-o"}, "FILES x\n", 1, Refused("Illegal Commandline-Option : -o \n")},
      {{"desc", "missing.lst"}, "", 1, "Eingabedatei \"missing.lst\" nicht gefunden...\n\n"},
      {{"desc", "fwd.lst", "-q", "-onodir/x.cfg"}, "FILES x\n", 1,
       "Unable to write configuration file \"nodir/x.cfg\" !\n"},
      {{"desc", "fwd.lst"}, "NOTHING here\nFILESTOO x\n", 0, ""},  // nothing written
  };
  for (const Case& c : cases) {
    TickNode node;
    node.Configure("", kDescAreas);
    // An empty list means no fwd.lst is written, so the missing.lst case finds no input file.
    if (!c.list.empty())
      WriteFile(node.Sub("fwd.lst"), c.list);
    const std::string before = node.Config();
    RunResult run = node.Run(c.args);
    // The last argument labels which case failed.
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back();
    EXPECT_EQ(Body(run.output), c.output) << c.args.back();
    EXPECT_EQ(node.Config(), before) << c.args.back();
  }
}

}  // namespace
}  // namespace zorvik::test
