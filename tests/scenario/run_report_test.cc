// Unattended runs (-q, as cron, the systemd timer and binkd start them) that
// cannot do their job: what went wrong reaches standard error and the log,
// names the path or word and the reason, and the exit code is 1. A log that
// cannot be written costs one line on standard error, not the run.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kArea[] =
    "[AREA FILES]\n"
    "Group          FILES\n"
    "Path           areas/files\n"
    "Uplinks        2:2476/7.0\n"
    "Downlinks      2:2476/9.0\n"
    "[DOWNLINK 2:2476/9.0]\n"
    "Password       DOWN\n"
    "Groups         FILES\n";

constexpr char kHelpPointer[] = "(zorvik --help lists the commands and options)\n";

// A directory this process cannot create a file in. Root writes anywhere
// but in sysfs, which refuses with EACCES as well.
std::string UnwritableDir(const TempDir& dir) {
  if (::geteuid() == 0)
    return "/sys";
  const std::string locked = dir.Sub("locked");
  MakeDirs(locked);
  ::chmod(locked.c_str(), 0555);
  return locked;
}

// Holds the lock file as a running zorvik does, until destroyed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {}
  ~LockHolder() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  bool Locked() const { return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

 private:
  int fd_;
};

TEST(RunReport, QuietRefusalsAndLockTroublesReachStandardErrorAndTheLog) {
  TickNode node;
  node.Configure("", kArea);
  MakeDirs(node.Sub("areas/files"));
  const std::string heldLock = node.Sub("held.lock");
  LockHolder holder(heldLock);
  ASSERT_TRUE(holder.Locked());
  TempDir lockDir;
  const std::string unwritableLock = UnwritableDir(lockDir) + "/ZORVIK.SEM";

  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string lock;        // ZORVIK_LOCK; empty: the test's own
    std::string errors;      // standard error, exactly
    std::string logLine;     // a line of the log, without its stamp
  } cases[] = {
      {"unknown command word", {"-q", "tikc"}, "",
       std::string("Command Error : TIKC \n") + kHelpPointer, "] Command Error : TIKC \n"},
      {"unknown area", {"-q", "hatch", "news.zip", "NOSUCH"}, "",
       std::string("Unknown Area : 'NOSUCH'\n") + kHelpPointer, "] Unknown Area : 'NOSUCH' \n"},
      {"invalid address", {"-q", "link", "FILES", "2:240/abc"}, "",
       std::string("Given address '2:240/abc' is invalid !\n") + kHelpPointer,
       "] Given address '2:240/abc' is invalid ! \n"},
      {"lock held by another run", {"-q", "tick"}, heldLock,
       "Error: The lock file " + heldLock +
           " is still held by another process after 1 tries, 10 ms apart; this run stops \n",
       "] Error: The lock file " + heldLock + " is still held"},
      {"lock directory not writable", {"-q", "tick"}, unwritableLock,
       "Error: Cannot create the lock file " + unwritableLock + ": Permission denied \n",
       "] Error: Cannot create the lock file " + unwritableLock + ": Permission denied \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::remove(node.Sub("zorvik.log").c_str());
    std::map<std::string, std::string> env = {{"ZORVIK_TEST_LOCK_TRIES", "1"},
                                              {"ZORVIK_TEST_LOCK_RETRY_MS", "10"}};
    if (!c.lock.empty())
      env["ZORVIK_LOCK"] = c.lock;
    RunResult run = RunZorvik(node.root(), c.args, env, true);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_THAT(node.Log(), HasSubstr(c.logLine));
    EXPECT_THAT(node.Log(), Not(HasSubstr("Exit with errorlevel")));
  }
}

TEST(RunReport, UnwritableLogIsSaidOnceAndTheRunGoesOn) {
  TickNode node;
  node.Configure("", kArea);
  MakeDirs(node.Sub("areas/files"));
  // A log that cannot be opened for writing though its directory is there
  // (a directory in its place); a missing directory is a configuration
  // error that stops every command, as check says.
  std::string config = node.Config();
  const std::size_t at = config.find("zorvik.log");
  ASSERT_NE(at, std::string::npos);
  WriteFile(node.Sub("ZORVIK.CFG"), config.replace(at, 10, "gone/zorvik.log"));
  MakeDirs(node.Sub("gone/zorvik.log"));
  for (const char* name : {"news.zip", "more.zip"})
    node.Receive(name, "data", TicText({{"File", name}, {"Area", "FILES"}, {"Desc", "x"}}));

  RunResult run = RunZorvik(node.root(), {"-q", "tick"}, {}, true);
  EXPECT_EQ(run.exitCode, 8);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "Warning: Cannot open/create Logfile ! (" + node.Sub("gone/zorvik.log") +
                            ": Is a directory); the run goes on without its log\n");
  EXPECT_TRUE(FileExists(node.Sub("areas/files/news.zip")));
  EXPECT_TRUE(FileExists(node.Sub("areas/files/more.zip")));
}

}  // namespace
}  // namespace zorvik::test
