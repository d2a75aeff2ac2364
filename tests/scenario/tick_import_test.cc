// A received file taken into its area: the clean road and the area flags
// that change it (Replaces, duplicates, CRC, kill files, descriptions,
// FILES.BBS layout, dates).
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The bare area section shared by every test, with its path relative to the node's root; each test
// appends its own Uplinks and Flags lines, and sometimes further sections, after it.
constexpr char kArea[] =
    "[AREA FILES]\n"
    "Group          FILES\n"
    "Path           areas/files\n";

// The clock the node's runs are expected to see: without TrueDate, an imported file's modification
// time is set to this value, as the clean import test checks.
constexpr long kPinnedNow = 1772874302;

// Returns -1 when stat fails, so a file that was never placed compares unequal to any expected
// time instead of reading an unset struct.
long ModTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_mtime);
}

// Builds a TIC for area FILES described as "Some news"; extra is appended as is, so each extra
// line must carry its own CRLF, as in "Replaces OLD.ZIP\r\n".
std::string Tic(const std::string& file, const std::string& extra = "") {
  return TicText({{"File", file}, {"Area", "FILES"}, {"Desc", "Some news"}}) + extra;
}

// The inbound file is news.zip while the TIC names NEWS.ZIP: the importer must find it regardless
// of case and place it under the TIC's spelling, listing it with a CRLF line ending.
TEST(TickImport, CleanImportFindsTheFileInAnyCaseAndEmptiesTheInbound) {
  TickNode node;
  node.Configure("", std::string(kArea) + "Uplinks        2:2476/7.0\n");
  node.Receive("news.zip", "news", Tic("NEWS.ZIP"));
  RunResult run = node.Run();
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_THAT(run.output, HasSubstr("Processing 'NEWS.ZIP' in 'FILES' (4 Bytes) \n"));
  EXPECT_EQ(ReadFile(node.Sub("areas/files/NEWS.ZIP")), "news");
  EXPECT_EQ(ReadFile(node.Sub("areas/files/FILES.BBS")), "NEWS.ZIP Some news\r\n");
  EXPECT_TRUE(ListDir(node.Sub("in")).empty());
  EXPECT_EQ(ModTime(node.Sub("areas/files/NEWS.ZIP")), kPinnedNow);
  EXPECT_THAT(node.Log(), HasSubstr("] Processing 'NEWS.ZIP' in 'FILES' (4 Bytes)  \n"));
}

TEST(TickImport, TrueDateKeepsTheReceivedDate) {
  TickNode node;
  node.Configure("", std::string(kArea) + "Uplinks 2:2476/7.0\nFlags TrueDate\n");
  node.Receive("news.zip", "news", Tic("NEWS.ZIP"));
  // Both access and modification times are set to 1000000000 before the run, so TrueDate can be
  // told apart from the pinned clock.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, node.Sub("in/news.zip").c_str(), times, 0);
  EXPECT_EQ(node.Run().exitCode, 8);
  EXPECT_EQ(ModTime(node.Sub("areas/files/NEWS.ZIP")), 1000000000);
}

// Replaces matches names regardless of case: "news.zip" names the file being received, which is
// overwritten, and "OLD.ZIP" removes old.zip. Both old listing lines go, KEEP.ZIP stays first, and
// the new lines follow it.
TEST(TickImport, ReplacesAnotherFileOrItsNamesake) {
  TickNode node;
  node.Configure("", std::string(kArea) + "Uplinks 2:2476/7.0\n");
  WriteFile(node.Sub("areas/files/old.zip"), "old");
  WriteFile(node.Sub("areas/files/NEWS.ZIP"), "previous");
  WriteFile(node.Sub("areas/files/FILES.BBS"),
            "NEWS.ZIP previous news\r\nOLD.ZIP old one\r\nKEEP.ZIP kept\r\n");
  node.Receive("news.zip", "fresh", Tic("NEWS.ZIP", "Replaces news.zip\r\n"));
  node.Receive("other.zip", "other", Tic("OTHER.ZIP", "Replaces OLD.ZIP\r\n"), "in");
  RunResult run = node.Run();
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_EQ(ReadFile(node.Sub("areas/files/NEWS.ZIP")), "fresh");
  EXPECT_FALSE(FileExists(node.Sub("areas/files/old.zip")));
  EXPECT_EQ(ReadFile(node.Sub("areas/files/FILES.BBS")),
            "KEEP.ZIP kept\r\nNEWS.ZIP Some news\r\nOTHER.ZIP Some news\r\n");
  EXPECT_THAT(node.Log(), HasSubstr("Replace: removing old file 'OLD.ZIP' in area 'FILES' ok"));
}

TEST(TickImport, Duplicates) {
  // One duplicate scenario: a received NEWS.ZIP meets an area copy news.zip, under the given area
  // flags and KILLONERROR value.
  struct Case {
    const char* flags;
    const char* killOnError;
    const char* inboundAfter;  // names left in the inbound
    bool overwritten;
    bool inDupeDir;
    // Only the kill case overrides this with "second", the received bytes, so Dupe sees identical
    // contents; with "first", Dupe leaves both files in the inbound and the TIC becomes NEWS.bad.
    const char* areaBefore = "first";  // the area's copy before the run
  } cases[] = {
      {"", "", "NEWS.ZIP NEWS.bad", false, false},
      // Dupe kills only a received file whose bytes the area already holds.
      {"", "Dupe", "", false, false, "second"},
      {"", "Dupe", "NEWS.ZIP NEWS.bad", false, false},
      {"MoveDup", "Dupe", "", false, true},
      {"NoDupeChk", "", "", true, false},
  };
  for (const Case& c : cases) {
    TickNode node;
    node.Configure(std::string("KILLONERROR ") + c.killOnError + "\n",
                   std::string(kArea) + "Uplinks 2:2476/7.0\nFlags " + c.flags + "\n");
    // The area copy is lowercase while the received name is uppercase, so the duplicate check must
    // compare names regardless of case.
    WriteFile(node.Sub("areas/files/news.zip"), c.areaBefore);
    node.Receive("NEWS.ZIP", "second", Tic("NEWS.ZIP"));
    RunResult run = node.Run();
    const std::string label = std::string(c.flags) + "/" + c.killOnError;
    std::string left;
    // Joins the inbound's names with single spaces to compare against inboundAfter, e.g. "NEWS.ZIP
    // NEWS.bad".
    for (const std::string& name : ListDir(node.Sub("in"))) left += (left.empty() ? "" : " ") + name;
    EXPECT_EQ(left, c.inboundAfter == std::string("") ? "" : c.inboundAfter) << label;
    EXPECT_EQ(ReadFile(node.Sub("areas/files/news.zip")), c.overwritten ? "second" : c.areaBefore)
        << label;
    // Counts as set aside only when both the file and its TIC reached dupe/.
    EXPECT_EQ(FileExists(node.Sub("dupe/NEWS.ZIP")) && FileExists(node.Sub("dupe/NEWS.tic")),
              c.inDupeDir)
        << label;
    if (c.inDupeDir) {
      EXPECT_THAT(run.output, HasSubstr("... moving DupeFile 'NEWS.ZIP' + 'NEWS.tic' to DupeDir"));
      EXPECT_THAT(run.output, HasSubstr("Files moved to DupeDir    : 1\n"));
    } else if (!c.overwritten) {
      EXPECT_THAT(run.output, HasSubstr("Duplicate file 'NEWS.ZIP' in area FILES\n")) << label;
      EXPECT_THAT(run.output, HasSubstr("Files duplicate (to base) : 1\n")) << label;
    }
  }
}

TEST(TickImport, CrcChecked) {
  // CRC-32 of "123456789" is CBF43926.
  struct Case {
    const char* flags;
    const char* crc;
    const char* killOnError;
    bool imported;
    bool fileKept;
  } cases[] = {
      {"Crc32", "cbf43926", "", true, false},
      {"Crc32", "0xCBF43926", "", true, false},
      {"Crc32", "DEADBEEF", "", false, true},
      {"Crc32", "DEADBEEF", "badcrc", false, false},
      // Without Crc32 a wrong Crc keeps the file out all the same, never killed.
      {"", "DEADBEEF", "badcrc", false, true},
  };
  for (const Case& c : cases) {
    TickNode node;
    node.Configure(std::string("KILLONERROR ") + c.killOnError + "\n",
                   std::string(kArea) + "Uplinks 2:2476/7.0\nFlags " + c.flags + "\n");
    node.Receive("DIGITS.TXT", "123456789", Tic("DIGITS.TXT", std::string("Crc ") + c.crc + "\r\n"));
    RunResult run = node.Run();
    const std::string label = std::string(c.flags) + " " + c.crc + " " + c.killOnError;
    EXPECT_EQ(FileExists(node.Sub("areas/files/DIGITS.TXT")), c.imported) << label;
    // After an import the inbound copy is gone, so fileKept is false in the imported rows too.
    EXPECT_EQ(FileExists(node.Sub("in/DIGITS.TXT")), c.fileKept) << label;
    if (!c.imported) {
      EXPECT_THAT(run.output, HasSubstr("CRC32 Error in File 'DIGITS.TXT' \n")) << label;
      EXPECT_THAT(run.output, HasSubstr("Files with CRC errors     : 1\n")) << label;
    }
  }
}

// An empty OLD.KIL whose TIC replaces OLD.ZIP removes OLD.ZIP and its listing line. The kill file
// itself is never placed, and the inbound ends empty.
TEST(TickImport, KillFileRemovesTheReplacedFileOnly) {
  TickNode node;
  node.Configure("KillFileExt KIL\n", std::string(kArea) + "Uplinks 2:2476/7.0\n");
  WriteFile(node.Sub("areas/files/OLD.ZIP"), "old");
  WriteFile(node.Sub("areas/files/FILES.BBS"), "OLD.ZIP old one\r\nKEEP.ZIP kept\r\n");
  node.Receive("OLD.KIL", "", Tic("OLD.KIL", "Replaces OLD.ZIP\r\n"));
  RunResult run = node.Run();
  EXPECT_THAT(run.output, HasSubstr("KillFileExt -> 'OLD.KIL' only removes 'OLD.ZIP' in area 'FILES' !"));
  EXPECT_FALSE(FileExists(node.Sub("areas/files/OLD.ZIP")));
  EXPECT_FALSE(FileExists(node.Sub("areas/files/OLD.KIL")));
  EXPECT_EQ(ReadFile(node.Sub("areas/files/FILES.BBS")), "KEEP.ZIP kept\r\n");
  EXPECT_TRUE(ListDir(node.Sub("in")).empty());
}

// With Diz, FILE_ID.DIZ from inside the archive wins over Ldesc: its lines are joined with spaces
// and end in a trailing space. Without Diz, the Ldesc lines are used, the key is matched
// regardless of case and double spaces collapse. NoLdesc falls back to Desc.
TEST(TickImport, LongDescriptionFromFileIdDizOrLdesc) {
  TickNode node;
  node.Configure("ZIP unzip -o -j -C -qq\n",
                 std::string(kArea) + "Uplinks 2:2476/7.0\nFlags Diz\n"
                 "[AREA PLAIN]\nGroup FILES\nPath areas/plain\nUplinks 2:2476/7.0\n"
                 "[AREA NOLDESC]\nGroup FILES\nPath areas/noldesc\nUplinks 2:2476/7.0\n"
                 "Flags NoLdesc\n");
  // A real archive holding FILE_ID.DIZ.
  const std::string work = node.Sub("work");
  WriteFile(work + "/file_id.diz", "Diz line one\r\nDiz line two\r\n");
  WriteFile(work + "/prog.exe", "binary");
  // Needs the zip tool; the ASSERT stops the test if the archive cannot be built.
  ASSERT_EQ(std::system(("cd " + work + " && zip -q ../in/prog.zip file_id.diz prog.exe").c_str()), 0);
  // Written directly because the archive is already in the inbound; Receive would write a file of
  // its own.
  WriteFile(node.Sub("in/prog.tic"),
            TicText({{"File", "PROG.ZIP"}, {"Area", "FILES"}, {"Desc", "short"},
                     {"Ldesc", "not used"}}));
  node.Receive("a.txt", "a", TicText({{"File", "A.TXT"}, {"Area", "PLAIN"}, {"Desc", "short"},
                                      {"Ldesc", "First  long"}, {"ldesc", "second"}}));
  node.Receive("b.txt", "b", TicText({{"File", "B.TXT"}, {"Area", "NOLDESC"}, {"Desc", "short"},
                                      {"Ldesc", "hidden"}}));
  RunResult run = node.Run();
  EXPECT_EQ(run.exitCode, 8) << run.output;
  EXPECT_EQ(ReadFile(node.Sub("areas/files/FILES.BBS")), "PROG.ZIP Diz line one Diz line two \r\n");
  EXPECT_EQ(ReadFile(node.Sub("areas/plain/FILES.BBS")), "A.TXT First long second \r\n");
  EXPECT_EQ(ReadFile(node.Sub("areas/noldesc/FILES.BBS")), "B.TXT short\r\n");
  // Whatever the unpacker extracted must be cleaned out of temp afterwards.
  EXPECT_TRUE(ListDir(node.Sub("temp")).empty());
}

// The counter is "[ 0]" because DownLoadCounter 2 gives the number two characters. Without HighBit
// the bytes 0xE9 and 0xFF are dropped and the space between them kept; with HighBit 0xE9 survives
// while 0xFF is still dropped.
TEST(TickImport, ListingCutsHighBitsAndLongLinesAndAddsTheCounter) {
  TickNode node;
  node.Configure("MaxDescLen 128\nDownLoadCounter 2 [ ]\n",
                 std::string(kArea) + "Uplinks 2:2476/7.0\n"
                 "[AREA HIGH]\nGroup FILES\nPath areas/high\nUplinks 2:2476/7.0\nFlags HighBit\n");
  const std::string accents = "caf\xe9 \xff!";
  node.Receive("a.txt", "a", TicText({{"File", "A.TXT"}, {"Area", "FILES"}, {"Desc", accents}}));
  node.Receive("b.txt", "b", TicText({{"File", "B.TXT"}, {"Area", "HIGH"}, {"Desc", accents}}));
  node.Receive("c.txt", "c",
               TicText({{"File", "C.TXT"}, {"Area", "FILES"}, {"Desc", std::string(300, 'x')}}));
  RunResult run = node.Run();
  EXPECT_EQ(run.exitCode, 8) << run.output;
  const std::string files = ReadFile(node.Sub("areas/files/FILES.BBS"));
  EXPECT_THAT(files, HasSubstr("A.TXT [ 0] caf !\r\n"));
  // "C.TXT [ 0] " is 11 characters, so 116 x's make a 127-character line before the CRLF, one
  // under MaxDescLen 128.
  EXPECT_THAT(files, HasSubstr("C.TXT [ 0] " + std::string(127 - 11, 'x') + "\r\n"));
  EXPECT_EQ(ReadFile(node.Sub("areas/high/FILES.BBS")), "B.TXT [ 0] caf\xe9 !\r\n");
}

TEST(TickImport, CounterColumnPadsTheName) {
  TickNode node;
  // The trailing 14 puts the counter at column 14: NEW.ZIP's 7 characters plus 6 spaces fill 13
  // columns before the "[".
  node.Configure("DownLoadCounter 2 [ ] 14\n", std::string(kArea) + "Uplinks 2:2476/7.0\n");
  node.Receive("new.zip", "n", Tic("NEW.ZIP"));
  EXPECT_EQ(node.Run().exitCode, 8);
  EXPECT_EQ(ReadFile(node.Sub("areas/files/FILES.BBS")), "NEW.ZIP      [ 0] Some news\r\n");
}

}  // namespace
}  // namespace zorvik::test
