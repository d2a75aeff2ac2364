// The sysop's link, unlink, query and list commands against a small node:
// the saved configuration byte for byte, the console text, and every refusal.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;

// The command's own output: everything after the banner's empty line, and
// without the closing errorlevel line.
std::string Body(const std::string& output) {
  // Takes the text after the first "\n\n". For example, "banner\n\nX\n.... exit with errorlevel :
  // 0\n" gives "X".
  std::string body = output.substr(output.find("\n\n") + 2);
  const std::size_t exitLine = body.find("\n.... exit with errorlevel");
  return exitLine == std::string::npos ? body : body.substr(0, exitLine);
}

// The configuration from the first area section on, as saved.
std::string AreasPart(const TickNode& node) {
  // Each configuration in these tests puts its areas first among its own sections, so this cuts
  // off whatever comes before them.
  const std::string config = node.Config();
  return config.substr(config.find("[AREA "));
}

// For example, Downlinks(1, 3) gives sections for 2:240/1.0, 2:240/2.0 and 2:240/3.0, each with
// password PW and group FILES.
std::string Downlinks(int first, int last) {
  std::string sections;
  for (int node = first; node <= last; ++node)
    sections += "[DOWNLINK 2:240/" + std::to_string(node) + ".0]\nPassword PW\nGroups FILES\n";
  return sections;
}

TEST(AdminLink, LinkToAnAreaAppendsAndWrapsTheDownlinksList) {
  TickNode node;
  node.Configure("", "; the main area\n[AREA FILES]\nGroup FILES\nPath areas/files\n" +
                         Downlinks(1, 6) + "[DOWNLINK 2:241/3.0]\nGroups X\n"
                         "[DOWNLINK 2:240/1000.7]\nGroups X\n");
  // Addresses are completed from the node 2:240/1000: "1" becomes 2:240/1.0, ".7" becomes
  // 2:240/1000.7, "241/3" becomes 2:241/3.0, and full addresses pass as given. The area tag
  // matches in any letter case.
  RunResult run = node.Run({"link", "files", "1", ".7", "241/3", "2:240/2", "3", "4"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Body(run.output),
            "2:240/1.0 linked to area \"FILES\"... \n"
            "2:240/1000.7 linked to area \"FILES\"... \n"
            "2:241/3.0 linked to area \"FILES\"... \n"
            "2:240/2.0 linked to area \"FILES\"... \n"
            "2:240/3.0 linked to area \"FILES\"... \n"
            "2:240/4.0 linked to area \"FILES\"... \n");
  // The sixth address would reach column 60: it starts a continuation line.
  EXPECT_THAT(AreasPart(node),
              testing::StartsWith("[AREA FILES]\r\n"
                                  "Group FILES\r\n"
                                  "Path areas/files\r\n"
                                  "Downlinks       2:240/1.0 2:240/1000.7 2:241/3.0 2:240/2.0 2:240/3.0\r\n"
                                  "                2:240/4.0\r\n"
                                  "[DOWNLINK 2:240/1.0]\r\n"));
  // The comment line before the section survives, and the saved lines end with CRLF.
  EXPECT_THAT(node.Config(), HasSubstr("; the main area\r\n[AREA FILES]\r\n"));

  // Continuation lines are searched like the first line.
  run = node.Run({"link", "FILES", "2:240/4"});
  // Exit code 1 marks a refusal, as in the other refusal tests.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Body(run.output), Refused("---> Node '2:240/4.0' is already linked to 'FILES' !\n"));
}

TEST(AdminLink, UnlinkKeepsTheRestOfTheList) {
  struct Case {
    const char* downlinks;  // as written in the configuration
    const char* node;
    const char* expected;   // the area's lines after the run (only edited ones change)
  } cases[] = {
      {"2:240/1.0", "1", "Path a\r\n"},  // the emptied entry goes
      {"2:240/1.0 2:240/2.0", "1", "Path a\r\nDownlinks 2:240/2.0\r\n"},
      {"2:240/1.0\n 2:240/2.0 2:240/3.0", "2", "Path a\r\nDownlinks 2:240/1.0\r\n 2:240/3.0\r\n"},
      {"2:240/1.0\n 2:240/2.0", "1", "Path a\r\nDownlinks 2:240/2.0\r\n"},
      {"2:240/1.0\n 2:240/2.0", "2", "Path a\r\nDownlinks 2:240/1.0\r\n"},
  };
  // Lines of Downlinks that start with a space continue the list. Removing a line's only address
  // drops that line, and an address on a continuation line moves up when the first line's only
  // address goes.
  for (const Case& c : cases) {
    TickNode node;
    node.Configure("", "[AREA FILES]\nPath a\nDownlinks " + std::string(c.downlinks) + "\n" +
                           Downlinks(1, 3));
    RunResult run = node.Run({"unlink", "files", c.node});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Body(run.output), "Node '2:240/" + std::string(c.node) +
                                    ".0' unlinked from Area 'FILES'\n");
    const std::string areas = AreasPart(node);
    // Compares only the text before the first [DOWNLINK section, which is the area that was
    // edited.
    EXPECT_EQ(areas.substr(0, areas.find("[DOWNLINK")), "[AREA FILES]\r\n" + std::string(c.expected))
        << c.downlinks << " - " << c.node;
  }
}

TEST(AdminLink, GroupLinkAndUnlinkWalkEveryAreaOfTheGroup) {
  TickNode node;
  node.Configure("", "[AREA ONE]\nGroup FILES\nPath a\n"
                     "[AREA TWO]\nGroup OTHER files\nPath b\nDownlinks 2:240/1.0\n"
                     "[AREA THREE]\nGroup OTHER\nPath c\n"
                     "[GROUP FILES]\n" + Downlinks(1, 1));
  // "files" matches group FILES in any letter case, including TWO's two-word Group line. THREE,
  // which is only in OTHER, is not touched.
  RunResult run = node.Run({"link", "files", "1"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Body(run.output),
            "Node '2:240/1.0' linked to Area 'ONE' in Group 'FILES'\n"
            "Node '2:240/1.0' is already linked to Area 'TWO'in Group 'FILES'...\n");
  EXPECT_EQ(AreasPart(node).substr(0, AreasPart(node).find("[GROUP")),
            "[AREA ONE]\r\nGroup FILES\r\nPath a\r\n"
            "Downlinks       2:240/1.0\r\n"  // the new entry, in the program's layout
            "[AREA TWO]\r\nGroup OTHER files\r\nPath b\r\n"
            "Downlinks 2:240/1.0\r\n"
            "[AREA THREE]\r\nGroup OTHER\r\nPath c\r\n");

  run = node.Run({"unlink", "files", "1"});
  EXPECT_EQ(Body(run.output),
            "Node '2:240/1.0' unlinked from Area 'ONE' in Group 'FILES'... \n"
            "Node '2:240/1.0' unlinked from Area 'TWO' in Group 'FILES'... \n");
  // Each emptied Downlinks entry is removed, so no Downlinks line is left anywhere.
  EXPECT_EQ(node.Config().find("Downlinks"), std::string::npos);
  run = node.Run({"unlink", "files", "1"});
  EXPECT_EQ(Body(run.output), "");  // areas without Downlinks are passed silently
}

TEST(AdminLink, AnAreaWinsOverAGroupOfTheSameName) {
  TickNode node;
  node.Configure("", "[AREA FILES]\nGroup OTHER\nPath a\n[AREA TWO]\nGroup FILES\nPath b\n"
                     "[GROUP FILES]\n" + Downlinks(1, 1));
  // "Files" matches area FILES, which wins over the group of the same name, so area TWO of group
  // FILES is not linked.
  RunResult run = node.Run({"link", "Files", "1"});
  EXPECT_EQ(Body(run.output), "2:240/1.0 linked to area \"FILES\"... \n");
}

TEST(AdminLink, RefusalsAndTheirExitCodes) {
  // Used to check that a 5000-character address is refused and echoed in full.
  const std::string longWord(5000, 'x');
  struct Case {
    std::vector<std::string> args;
    std::string output;
    int exitCode;
    bool saved;  // the configuration was written back (unchanged: nothing was edited)
  } cases[] = {
      // Nothing is written back: the link made for 2:240/2 is lost.
      {{"link", "files", "2", "1"}, "2:240/2.0 linked to area \"FILES\"... \n" +
                                    Refused("---> Node '2:240/1.0' is already linked to 'FILES' !\n"), 1, false},
      {{"link", "nosuch", "1"}, Refused("Unknown Area or Group : \"NOSUCH\"\n"), 1, false},
      {{"link", "files", "2", "2:x/1"}, "2:240/2.0 linked to area \"FILES\"... \n" +
                                        Refused("Given address '2:x/1' is invalid !"), 1, false},
      {{"link", "files", longWord}, Refused("Given address '" + longWord + "' is invalid !"), 1, false},
      {{"link", "files"}, "Error: Argument(s) missing \n", 1, false},
      {{"unlink", "files", "2"}, "Node '2:240/2.0' is not linked to 'FILES'!\n", 0, true},
      // Unknown downlinks are reported; the file is rewritten all the same.
      {{"link", "files", "9", "3"}, "---> Unknown Downlink '2:240/9.0' !\n"
                                    "---> No Groups defined for Downlink '2:240/3.0' !\n", 0, true},
  };
  for (const Case& c : cases) {
    TickNode node;
    // The key=value form is used here. The exact equality with before shows that even a
    // configuration written back has no change; saved only annotates the failure message.
    node.Configure("", "[AREA FILES]\nGroup=FILES\nPath=a\nDownlinks=2:240/1.0\n" +
                           Downlinks(1, 2) + "[DOWNLINK 2:240/3.0]\nPassword PW\n");
    const std::string before = node.Config();
    RunResult run = node.Run(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args[1];
    EXPECT_EQ(Body(run.output), c.output) << c.args[1];
    EXPECT_EQ(node.Config(), before) << c.args[1] << (c.saved ? " (written back)" : "");
  }
}

// Past the coarse clock tick of the configuration's last change: a run
// started now may vouch for the bytes it reads first.
void LetTheClockTick() {
  // Waits 50 milliseconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The lock holder changes the configuration while a run waits for the lock: once in place with
// pwrite, once by renaming a new file over it. Either way, the run must edit the changed text.
TEST(AdminLink, ARunWaitingForTheLockEditsTheFileAsTheHolderLeftIt) {
  for (const bool inPlace : {false, true}) {
    const std::string how = inPlace ? "edited in place" : "replaced, as a save does";
    TickNode node;
    node.Configure("", "[AREA FILES]\nGroup FILES\nPath areas/one\nDownlinks 2:240/1.0\n" +
                           Downlinks(1, 2));
    LetTheClockTick();
    // The lock taken as a running zorvik takes it.
    const std::string lockPath = node.Sub(".zorvik.lock");
    // O_CLOEXEC keeps the started zorvik from inheriting this descriptor, which would share the
    // flock.
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    RunResult run;
    std::thread waiting([&] {
      run = RunZorvik(node.root(), {"link", "files", "2"},
                      {{"ZORVIK_LOCK", lockPath}, {"ZORVIK_TEST_LOCK_RETRY_MS", "20"}});
    });
    bool seen = false;
    // Polls up to 600 times, 20 milliseconds apart, so the change surely lands after the run has
    // started waiting.
    for (int i = 0; i < 600 && !seen; ++i) {
      seen = ReadFile(node.Sub(".zorvik-output")).find(".. waiting for") != std::string::npos;
      if (!seen)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(seen) << how;
    // What the holder changes meanwhile, the same number of bytes.
    std::string changed = node.Config();
    // Both paths are 9 bytes, so the file keeps its size and only its content shows the edit.
    changed.replace(changed.find("areas/one"), 9, "areas/two");
    if (inPlace) {
      const int fd = open(node.Sub("ZORVIK.CFG").c_str(), O_WRONLY);
      EXPECT_EQ(pwrite(fd, changed.data(), changed.size(), 0),
                static_cast<ssize_t>(changed.size()));
      close(fd);
    } else {
      WriteFile(node.Sub("ZORVIK.CFG.new"), changed);
      EXPECT_EQ(rename(node.Sub("ZORVIK.CFG.new").c_str(), node.Sub("ZORVIK.CFG").c_str()), 0);
    }
    // Closing the descriptor releases the flock and lets the waiting run go on.
    close(lock);
    waiting.join();
    EXPECT_EQ(run.exitCode, 0) << how << run.output;
    // The result holds both the holder's new path and the link that the run added.
    EXPECT_THAT(node.Config(), HasSubstr("Path areas/two\r\nDownlinks 2:240/1.0 2:240/2.0\r\n"))
        << how;
  }
}

TEST(AdminLink, TheRunReadsTheConfigurationOnce) {
  constexpr char kStrace[] = "/usr/bin/strace";
  if (access(kStrace, X_OK) != 0)
    GTEST_SKIP() << "no " << kStrace << " (scripts/install-deps installs it)";
  TickNode node;
  node.Configure("", "[AREA FILES]\nGroup FILES\nPath a\n" + Downlinks(1, 1));
  LetTheClockTick();
  const std::string trace = node.Sub("trace");
  // strace follows children (-f), stays quiet (-qq), traces only open and openat, and writes to
  // the trace file.
  RunResult run = RunZorvikUnder({kStrace, "-f", "-qq", "-e", "trace=openat,open", "-o", trace},
                                 node.root(), {"link", "files", "1"},
                                 // LeakSanitizer cannot work under ptrace.
                                 {{"ASAN_OPTIONS", "detect_leaks=0"}});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(node.Config(), HasSubstr("Downlinks       2:240/1.0\r\n"));
  // The look at [MAIN] for LOGFILE before the lock gives the bytes that the
  // load under the lock takes.
  const std::string calls = ReadFile(trace);
  // Counts the read-only opens of ZORVIK.CFG in the trace; exactly one is expected.
  std::size_t reads = 0;
  for (std::size_t at = calls.find("/ZORVIK.CFG\", O_RDONLY"); at != std::string::npos;
       at = calls.find("/ZORVIK.CFG\", O_RDONLY", at + 1))
    ++reads;
  EXPECT_EQ(reads, 1u) << calls;
}

// SECRET lists 2:240/1.0 on a continuation line and NOGROUP has no Group. OTHER's only downlink is
// 2:240/10.0. Downlink 1 has Flags over two lines, downlink 2 has no password and downlink 3 has
// no Groups.
constexpr char kQueryNode[] =
    "[AREA FILES]\nGroup files\nPath a\nDesc Files for everyone\nDownlinks 2:240/1.0\n"
    "[AREA SECRET.AREA.WITH.A.LONG.TAG]\nGroup PRIVATE\nPath b\nDownlinks 2:240/5.0\n"
    " 2:240/1.0\n"
    "[AREA NOGROUP]\nPath c\nDownlinks 2:240/1.0\nFlags Crc32\n"
    "[AREA OTHER]\nGroup FILES\nPath d\nDownlinks 2:240/10.0\n"
    "[DOWNLINK 2:240/1.0]\nPassword PW\nGroups FILES\nFlags Crash\n FileOnly\n"
    "[DOWNLINK 2:240/2.0]\nGroups FILES\n"
    "[DOWNLINK 2:240/3.0]\nPassword PW\n";

TEST(AdminQuery, ShowsTheAreasOfADownlink) {
  TickNode node;
  node.Configure("", kQueryNode);
  RunResult run = node.Run({"query", "1"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Areas without a group are left out; the downlink's Groups do not filter.
  EXPECT_EQ(Body(run.output),
            "Downlink '2:240/1.0' is currently linked to following Areas : \n\n"
            "FILES         [FILES]   Files for everyone\n"
            "SECRET.AREA.WITH.A.LONG.TAG  [PRIVATE]    \n"
            "\n");

  run = node.Run({"query", "2"});
  EXPECT_EQ(Body(run.output),
            "Downlink '2:240/2.0' is currently linked to following Areas : \n\n\n");

  // Each refusal exits with 1. An unknown downlink, one without Groups and an address that cannot
  // be parsed each get their own text.
  const struct {
    const char* node;
    std::string output;
  } refusals[] = {
      {"7", Refused("Unknown Downlink 2:240/7.0 \n\n")},
      {"3", Refused("No Groups defined for Downlink 2:240/3.0 \n")},
      {"2:x", "Error: Given address is invalid !\n \n"},
  };
  for (const auto& refusal : refusals) {
    run = node.Run({"query", refusal.node});
    EXPECT_EQ(run.exitCode, 1) << refusal.node;
    EXPECT_EQ(Body(run.output), refusal.output);
  }
}

TEST(AdminList, TablesOfNodesAndAreas) {
  TickNode node;
  node.Configure("", kQueryNode);
  const std::string rule = "\n-----------------------------------------------------------------\n";
  RunResult run = node.Run({"list", "nodes"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Passwords are never shown, only whether one is set.
  EXPECT_EQ(Body(run.output),
            "\nUplink               Password   Flags" + rule +
            "2:2476/7.0           ********   [No Flags]                                   \n"
            "\nDownlink             Password   Flags" + rule +
            "2:240/1.0            ********   Crash FileOnly                               \n"
            "2:240/2.0            -          [No Flags]                                   \n"
            "2:240/3.0            ********   [No Flags]                                   \n");
  EXPECT_EQ(run.output.find("SECRET "), std::string::npos);

  run = node.Run({"list", "AREAS"});
  // An area without a Group shows "?", and a tag longer than the column pushes the rest of its row
  // to the right.
  EXPECT_EQ(Body(run.output),
            "\nArea                 Group      Flags" + rule +
            "FILES                FILES      [No Flags]                                   \n"
            "SECRET.AREA.WITH.A.LONG.TAG PRIVATE    [No Flags]                                   \n"
            "NOGROUP              ?          Crc32                                        \n"
            "OTHER                FILES      [No Flags]                                   \n");

  // An unknown list kind prints nothing and still exits with 0.
  run = node.Run({"list", "everything"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Body(run.output), "");
}

}  // namespace
}  // namespace zorvik::test
