// `zorvik check`: the example node passes, and each kind of mistake a sysop
// makes in ZORVIK.CFG is named once, with exit code 1 and nothing changed.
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

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
    ++count;
  return count;
}

TEST(Check, ExampleNodeIsCleanAndNothingChanges) {
  TempDir node;
  std::filesystem::copy(SourceDir() + "/examples/node", node.path(),
                        std::filesystem::copy_options::recursive);
  // The directories the demo script makes before its first run.
  for (const char* dir : {"hold", "dupes", "hatch", "netmail", "outbound", "passthru", "temp",
                          "msgbase"}) {
    MakeDirs(node.Sub(dir));
  }
  const std::vector<std::string> before = ListDir(node.path());
  const std::string config = ReadFile(node.Sub("ZORVIK.CFG"));

  RunResult run = RunZorvik(node.path(), {"-q", "check"}, {}, true);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, node.Sub("ZORVIK.CFG") + ": no problems found\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(ReadFile(node.Sub("ZORVIK.CFG")), config);
  EXPECT_EQ(ListDir(node.path()), before);  // no log, no lock file
}

// kTickNodeMain with the keys of extra replaced or added ("Key value" lines).
std::string MainWith(const std::string& extra) {
  std::vector<std::string> lines;
  auto keyOf = [](const std::string& line) { return line.substr(0, line.find(' ')); };
  std::string text = kTickNodeMain;
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
  }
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
  std::string main;
  for (const std::string& line : lines)
    main += line + "\n";
  return main;
}

constexpr char kSections[] =
    "[GROUP FILES]\n"
    "DupeGroups     FILES\n"
    "[DOWNLINK 2:240/2.0]\n"
    "Password       PW\n"
    "Flags          Crash,AkaMatch\n"
    "[AREA FILES]\n"
    "Group          FILES\n"
    "Path           areas/files\n"
    "Flags          Crc32 Diz\n"
    "[Announce NEWS]\n"
    "AREA           NODE.FILES msgbase/files\n";

TEST(Check, EveryKindOfMistakeIsNamedOnce) {
  struct Case {
    const char* what;
    std::string mainExtra;
    std::string sections;
    std::string uplinkExtra;
    std::vector<std::string> problems;
  } cases[] = {
      {"clean", "", "", "Flags Crc32 AkaMatch\n", {}},
      {"missing inbound",
       "INBOUND in /no/such/inbound/\n",
       "",
       "",
       {"[MAIN] INBOUND: directory /no/such/inbound does not exist"}},
      {"one missing directory named by two keys",
       "HoldDir gone\nDupeDir gone\nTempDir gone/\n",
       "",
       "",
       {"[MAIN] HoldDir: directory gone does not exist"}},
      {"a file where a directory belongs",
       "MailerBase ZORVIK.CFG\n",
       "",
       "",
       {"[MAIN] MailerBase: directory ZORVIK.CFG is not a directory"}},
      {"outbound of another zone", "DOMAIN fsx 21\n", "", "",
       {"[MAIN] DOMAIN: directory fsx does not exist"}},
      {"missing netmail folder", "NETMAIL netmail nm2\n", "", "",
       {"[MAIN] NETMAIL: directory nm2 does not exist"}},
      {"misspelt keys",
       "Inbond in\n",
       "[AREA OTHER]\nGroup FILES\nPth areas/other\n",
       "AutoCreateDirs new\n",
       {"[MAIN] unknown key 'Inbond'", "[AREA OTHER] unknown key 'Pth'",
        "[UPLINK 2:2476/7.0] unknown key 'AutoCreateDirs'"}},
      {"unknown flags",
       "",
       "[DOWNLINK 2:240/3.0]\nPassword X\nFlags Crsh Hold\n"
       "[AREA OTHER]\nGroup FILES\nFlags Crc32 Dizz\n",
       "Flags Hodl\n",
       {"[DOWNLINK 2:240/3.0] Flags: unknown word 'Crsh'",
        "[AREA OTHER] Flags: unknown word 'Dizz'", "[UPLINK 2:2476/7.0] Flags: unknown word 'Hodl'"}},
      {"area in a group that does not exist",
       "",
       "[AREA OTHER]\nGroup NOSUCH\n",
       "",
       {"[AREA OTHER] Group: group 'NOSUCH' does not exist"}},
      {"downlinks without password",
       "",
       "[DOWNLINK 2:240/3.0]\nGroups FILES\n[DOWNLINK 2:240/4.0]\nPassword\n",
       "",
       {"[DOWNLINK 2:240/3.0] downlink without Password",
        "[DOWNLINK 2:240/4.0] downlink without Password"}},
      {"announcement pairs pointing nowhere",
       "",
       "[Announce MORE]\nAREA ONE.FILES nowhere/one TWO.FILES $nowhere/two LAST.FILES\n",
       "",
       {"[Announce MORE] AREA ONE.FILES: directory nowhere does not exist",
        "[Announce MORE] AREA: echo tag 'LAST.FILES' has no message area"}},
      {"area and AutoCreateDir directories",
       "",
       "[AREA OTHER]\nGroup FILES\nPath areas/other\n",
       "AutoCreateDir auto\n",
       {"[UPLINK 2:2476/7.0] AutoCreateDir: directory auto does not exist",
        "[AREA OTHER] Path: directory areas/other does not exist"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TickNode node;
    MakeDirs(node.Sub("areas/files"));
    MakeDirs(node.Sub("msgbase"));
    MakeDirs(node.Sub("new"));
    WriteFile(node.Sub("ZORVIK.CFG"), Crlf(MainWith(c.mainExtra) + kTickNodeUplink +
                                            c.uplinkExtra + kSections + c.sections));
    const std::string config = node.Config();
    RunResult run = RunZorvik(node.root(), {"check"}, {}, true);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(node.Config(), config);
    if (c.problems.empty()) {
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_THAT(run.output, HasSubstr(": no problems found\n"));
      continue;
    }
    EXPECT_EQ(run.exitCode, 1) << run.output;
    for (const std::string& problem : c.problems)
      EXPECT_EQ(Count(run.output, problem + "\n"), 1u) << problem << "\n" << run.output;
    const std::string total = std::to_string(c.problems.size()) + " problem" +
                              (c.problems.size() == 1 ? "" : "s") + " found\n";
    EXPECT_THAT(run.output, HasSubstr(total)) << run.output;
  }
}

}  // namespace
}  // namespace zorvik::test
