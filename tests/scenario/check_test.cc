// `zorvik check`: the example node passes, and each kind of mistake a sysop
// makes in ZORVIK.CFG is named once, with its line, and nothing changed;
// errors give exit code 1, warnings alone 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;

// Counts every match of what in text, overlapping ones too, because each search resumes one
// character after the previous hit rather than after its end: Count("aaa", "aa") is 2.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
    ++count;
  return count;
}

// Copies the shipped example node and runs check with -q, so standard output must be exactly the
// one result line; the config bytes and the directory listing are compared before and after.
TEST(Check, ExampleNodeIsCleanAndNothingChanges) {
  TempDir node;
  std::filesystem::copy(SourceDir() + "/examples/node", node.path(),
                        std::filesystem::copy_options::recursive);
  // The directories the demo script makes before its first run.
  for (const char* dir : {"hold", "dupes", "hatch", "netmail", "outbound", "passthru", "temp",
                          "msgbase"}) {
    // These are the directories the demo script creates, made here first so that check finds
    // nothing missing and the exact result line below can hold.
    MakeDirs(node.Sub(dir));
  }
  // The listing is taken before the run so that the comparison at the end can show that check
  // creates no file at all.
  const std::vector<std::string> before = ListDir(node.path());
  const std::string config = ReadFile(node.Sub("ZORVIK.CFG"));

  RunResult run = RunZorvik(node.path(), {"-q", "check"}, {}, true);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Compared as a whole string: with -q no banner, progress or exit line may surround the result.
  EXPECT_EQ(run.output, node.Sub("ZORVIK.CFG") + ": no problems found\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(ReadFile(node.Sub("ZORVIK.CFG")), config);
  EXPECT_EQ(ListDir(node.path()), before);  // no log, no lock file
}

// kTickNodeMain with the keys of extra replaced or added ("Key value" lines).
std::string MainWith(const std::string& extra) {
  // Splits kTickNodeMain at each '\n'; after the last newline start reaches the text's size and
  // the loop stops.
  std::vector<std::string> lines;
  // The key is everything before the first space, or the whole line if it has none: "HoldDir gone"
  // gives "HoldDir". Matching is case-sensitive, and only a space separates key from value.
  auto keyOf = [](const std::string& line) { return line.substr(0, line.find(' ')); };
  std::string text = kTickNodeMain;
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
  }
  // Each line of extra is matched against every existing line, so all lines with the same key take
  // the new text; a key found nowhere is appended after the last line, in the order given.
  for (std::size_t start = 0, end; start < extra.size(); start = end + 1) {
    end = extra.find('\n', start);
    const std::string line = extra.substr(start, end - start);
    bool replaced = false;
    for (std::string& old : lines) {
      if (keyOf(old) == keyOf(line)) {
        old = line;
        replaced = true;
      }
    }
    if (!replaced)
      lines.push_back(line);
  }
  // Rejoins the lines with a '\n' after each; the caller turns them into CRLF.
  std::string main;
  for (const std::string& line : lines)
    main += line + "\n";
  return main;
}

// Sections placed after the uplink in every case: group FILES, a downlink with a password, area
// FILES on areas/files, and an announcement into msgbase/files. The test creates both of those
// directories, so the clean case reports nothing. Sections added by a case come after these lines.
constexpr char kSections[] =
    "[GROUP FILES]\n"
    "DupeGroups     FILES\n"
    "[DOWNLINK 2:240/2.0]\n"
    "Password       PW\n"
    "Flags          Crash,AkaMatch\n"
    "[AREA FILES]\n"
    "Group          FILES\n"
    "Path           areas/files\n"
    "Downlinks      2:240/2.0\n"
    "Flags          Crc32 Diz\n"
    "[Announce NEWS]\n"
    "AREA           NODE.FILES msgbase/files\n";

// Each case builds one ZORVIK.CFG from main keys, uplink, fixed sections and case sections, in
// that order, and runs check without -q.
TEST(Check, EveryKindOfMistakeIsNamedOnce) {
  struct Case {
    const char* what;
    // Passed through MainWith, so a key already in the main text is replaced in place instead of
    // added.
    std::string mainExtra;
    std::string sections;
    // Appended directly after kTickNodeUplink, so these lines belong to the [UPLINK 2:2476/7.0]
    // section, as the expected messages show.
    std::string uplinkExtra;
    std::vector<std::string> problems;  // each on one line, once
    // Only the case with an error line expects 1.
    int exitCode;
  } cases[] = {
      {"clean", "", "", "Flags Crc32 AkaMatch\n", {}, 0},
      {"missing inbound",
       "INBOUND in /no/such/inbound/\n",
       "",
       "",
       {"line 9: warning: [MAIN] INBOUND '/no/such/inbound': directory /no/such/inbound does "
        "not exist"},
       0},
      {"one missing directory named by two keys",
       "HoldDir gone\nDupeDir gone\nTempDir gone/\n",
       "",
       "",
       {"line 7: warning: [MAIN] HoldDir 'gone': directory gone does not exist"},
       0},
      {"a file where a directory belongs",
       "MailerBase ZORVIK.CFG\n",
       "",
       "",
       {"line 12: warning: [MAIN] MailerBase 'ZORVIK.CFG': directory ZORVIK.CFG is not a "
        "directory"},
       0},
      // An outbound path without a "/" is no DOMAIN pair at all: every
      // command stops on it.
      {"outbound of another zone", "DOMAIN fsx 21\n", "", "",
       {"line 17: error: [MAIN] DOMAIN 'fsx 21': Illegal Domain in CFG !"}, 1},
      {"missing netmail folder", "NETMAIL netmail nm2\n", "", "",
       {"line 11: warning: [MAIN] NETMAIL 'nm2': directory nm2 does not exist"}, 0},
      {"misspelt keys",
       "Inbond in\n",
       "[AREA OTHER]\nGroup FILES\nPth areas/other\n",
       "AutoCreateDirs new\n",
       {"line 17: warning: [MAIN] Inbond 'in': unknown key: read by nothing",
        "line 35: warning: [AREA OTHER] Pth 'areas/other': unknown key: read by nothing",
        "line 20: warning: [UPLINK 2:2476/7.0] AutoCreateDirs 'new': unknown key: read by "
        "nothing"},
       0},
      {"unknown flags",
       "",
       "[DOWNLINK 2:240/3.0]\nPassword X\nFlags Crsh Hold\n"
       "[AREA OTHER]\nGroup FILES\nFlags Crc32 Dizz\n",
       "Flags Hodl\n",
       {"[DOWNLINK 2:240/3.0] Flags 'Crsh': unknown word: it means nothing here",
        "[AREA OTHER] Flags 'Dizz': no known word, but it holds 'Diz', which takes effect",
        "[UPLINK 2:2476/7.0] Flags 'Hodl': unknown word: it means nothing here"},
       0},
      {"area in a group that does not exist",
       "",
       "[AREA OTHER]\nGroup NOSUCH\n",
       "",
       {"[AREA OTHER] Group 'NOSUCH': group 'NOSUCH' does not exist"},
       0},
      {"downlinks without password",
       "",
       "[DOWNLINK 2:240/3.0]\nGroups FILES\n[DOWNLINK 2:240/4.0]\nPassword\n",
       "",
       {"line 31: warning: [DOWNLINK 2:240/3.0] downlink without Password: no file is sent to it",
        "line 33: warning: [DOWNLINK 2:240/4.0] downlink without Password: no file is sent to it",
        "line 34: warning: [DOWNLINK 2:240/4.0] 'Password': line of one word without a value: "
        "not read"},
       0},
      {"announcement pairs pointing nowhere",
       "",
       "[Announce MORE]\nAREA ONE.FILES nowhere/one TWO.FILES $nowhere/two LAST.FILES\n",
       "",
       {"[Announce MORE] AREA 'nowhere': directory nowhere does not exist",
        "[Announce MORE] AREA 'LAST.FILES': echo tag has no message area"},
       0},
      {"KeepNewest and Exec of an area",
       "ExecTimeLimit 0\n",
       "[AREA OTHER]\nGroup FILES\nPath areas/files\nKeepNewest 0\nExec hooks/missing %FILE%\n"
       "[AREA THIRD]\nGroup FILES\nPath areas/files\nKeepNewest 5\nExec true --quiet\n",
       "",
       {"[AREA OTHER] KeepNewest '0': not a positive number: chkold keeps all the files of this "
        "area",
        "[AREA OTHER] Exec 'hooks/missing %FILE%': program 'hooks/missing' not found or not "
        "executable: every file arriving in this area is reported with a failed Exec",
        "[MAIN] ExecTimeLimit '0': out of its range 1..86400: 300 is used"},
       0},
      {"area and AutoCreateDir directories",
       "",
       "[AREA OTHER]\nGroup FILES\nPath areas/other\n",
       "AutoCreateDir auto\n",
       {"[UPLINK 2:2476/7.0] AutoCreateDir 'auto': directory auto does not exist",
        "[AREA OTHER] Path 'areas/other': directory areas/other does not exist"},
       0},
  };
  // A fresh TickNode per case keeps one case's files and config from reaching the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TickNode node;
    MakeDirs(node.Sub("areas/files"));
    MakeDirs(node.Sub("msgbase"));
    MakeDirs(node.Sub("new"));
    // The order of the parts decides which section each line falls into. c.uplinkExtra must follow
    // the uplink text directly, and c.sections must follow kSections.
    WriteFile(node.Sub("ZORVIK.CFG"), Crlf(MainWith(c.mainExtra) + kTickNodeUplink +
                                            c.uplinkExtra + kSections + c.sections));
    // Taken before the run to prove that check writes nothing back, not even a cleaned trailing
    // slash.
    const std::string config = node.Config();
    RunResult run = RunZorvik(node.root(), {"check"}, {}, true);
    // Problems, errors included, go to standard output; standard error stays empty.
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(node.Config(), config);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    if (c.problems.empty()) {
      EXPECT_THAT(run.output, HasSubstr(": no problems found\n"));
      continue;
    }
    // The trailing "\n" makes each expected text end exactly at a line end. Expectations without a
    // "line N:" prefix match whatever line number precedes them.
    for (const std::string& problem : c.problems)
      EXPECT_EQ(Count(run.output, problem + "\n"), 1u) << problem << "\n" << run.output;
    // Any problem at all brings the summary with " found (" in place of "no problems found".
    EXPECT_THAT(run.output, HasSubstr(" found (")) << run.output;
  }
}

}  // namespace
}  // namespace zorvik::test
