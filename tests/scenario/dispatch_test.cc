// The command line: usage, recognition of command words, the exit line and
// the single-instance lock between two runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "child_process.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::RunResult;
using test::RunZorvik;

// The complete text expected after the banner when no arguments are given.
const char kUsage[] =
    "Zorvik/2 Command Argument(s) \n"
    "Commands:  \n\n"
    " scan      Scan netmailfolder(s) for requests\n"
    " tick      Scan inbound(s) for incomming TIC-files\n"
    " resume    Resume busy outbound(s), use with 'tick'\n"
    " chkold    Check all areas for outdated files\n"
    " desc      Insert areadescriptions from forward-list\n"
    " link      Link node(s) to area or group\n"
    " unlink    Unlink node(s) from area or group\n"
    " query     List of connected areas for node\n"
    " list      Display list of nodes or areas\n"
    " max       Generate Maximus FileArea.CTL\n"
    " send      Send file from area to node(s)\n"
    " hatch     Hatch file into area\n"
    " hatchtick Hatch file into area and start tick process\n"
    " check     Check the configuration and report its problems\n"
    " listing   Write ALLFILES.TXT, NEWFILES.TXT and the web listing [DIR]\n"
    " reindex   Rebuild the file base from the areas\n"
    " find      Find files by words of their names and descriptions\n"
    " recent    Files arrived in the last DAYS (7) [in AREA]\n"
    " stats     Files and bytes per uplink and downlink over DAYS (30)\n"
    "\n"
    "Options (before the command):\n"
    " -c FILE       Configuration file (default: $ZORVIK_CONFIG, else ZORVIK.CFG\n"
    "               in the current directory, else /etc/ftn/zorvik/ZORVIK.CFG);\n"
    "               relative paths in it are taken from the file's directory\n"
    " -q            Quiet: no banner, no progress lines, no exit line\n"
    " -h, --help    Show this text\n"
    " -V, -v, --version  Show the version\n"
    "\n";

// The closing line of a successful run that is not quiet.
const char kExitZero[] = "\n.... exit with errorlevel : 0\n";

// "Zorvik/2 1.07 beta.2k, \ncompiled Mmm dd yyyy hh:mm:ss\n\n"
const std::regex kBanner(
    "Zorvik/2 1\\.07 beta\\.2k, \n"
    "compiled (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4} "
    "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\n\n");

// The banner must start the output at position 0; otherwise "(no banner)" is returned, so the
// comparison fails with a readable value instead of a slice of the output.
std::string AfterBanner(const std::string& output) {
  std::smatch match;
  if (!std::regex_search(output, match, kBanner) || match.position(0) != 0)
    return "(no banner)";
  return output.substr(static_cast<std::size_t>(match.length(0)));
}

// Overlapping count, as in the other scenario files: each search restarts one character after the
// previous hit.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
    ++count;
  }
  return count;
}

TEST(DispatchTest, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string afterBanner;
  } cases[] = {
      {{}, 1, kUsage},
      {{"foo"}, 1, test::Refused("Command Error : FOO \n")},
      {{"scan", "foo"}, 1, test::Refused("Command Error : foo \n")},  // later words show as typed
      {{"Tick", "scan", "Bar"}, 1, test::Refused("Command Error : Bar \n")},
      {{"list"}, 1, test::Refused("Command Error : LIST \n")},  // stand-alone commands need arguments
      {{"hatch"}, 1, test::Refused("Command Error : HATCH \n")},
      {{"scan", "list", "x"}, 1, test::Refused("Command Error : list \n")},
      {{"hatchticks", "x"}, 1, test::Refused("Command Error : HATCHTICKS \n")},
      {{"ann", "x"}, 0, kExitZero},
      {{"AnN", "x", "y"}, 0, kExitZero},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args)
      label += a + " ";
    // All cases share one directory; none of them is expected to leave files that affect the next.
    RunResult result = RunZorvik(dir.path(), c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << label;
    EXPECT_EQ(AfterBanner(result.output), c.afterBanner) << label;
  }
}

// Takes the lock file the way a running zorvik does.
class LockHolder {
 public:
  // Opens or creates the file and tries an exclusive, non-blocking flock. locked_ is false if
  // either step fails. O_CLOEXEC keeps the descriptor, and so the lock, out of the zorvik
  // processes this test starts.
  explicit LockHolder(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    locked_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~LockHolder() { Release(); }
  bool locked() const { return locked_; }
  // Closing the descriptor drops the flock. Setting fd_ to -1 lets the destructor run after
  // Release without closing twice. locked() keeps reporting the earlier result.
  void Release() {
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

TEST(DispatchTest, SecondRunWaitsForTheLockAndStartsWhenReleased) {
  test::TempDir dir;
  const std::string lockPath = dir.Sub("node.lock");
  LockHolder holder(lockPath);
  ASSERT_TRUE(holder.locked());

  const std::string waitingLine = ".. waiting for " + lockPath + " to clear \n";
  RunResult result;
  // result is written by this thread and read only after join, so the two threads never touch it
  // at the same time.
  std::thread second([&] {
    result = RunZorvik(dir.path(), {"ann", "x"}, {{"ZORVIK_LOCK", lockPath}});
  });

  // The waiting line is flushed at once; wait until the second run shows it.
  bool waiting = false;
  // Polls the file that receives the second run's output, up to 600 times 50 ms, which is 30 s,
  // for the waiting line.
  for (int i = 0; i < 600 && !waiting; ++i) {
    waiting = test::ReadFile(dir.Sub(".zorvik-output")).find(waitingLine) != std::string::npos;
    if (!waiting)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(waiting);
  // Held for a while longer: the run keeps waiting and says so only once.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  holder.Release();
  second.join();

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(AfterBanner(result.output), waitingLine + kExitZero);
  EXPECT_EQ(Count(result.output, waitingLine), 1u);
}

TEST(DispatchTest, KilledHolderNeverLeavesTheLockTaken) {
  test::TempDir dir;
  const std::string lockPath = dir.Sub("node.lock");
  // Emplaced only inside the child process; the parent's optional stays empty, so the parent never
  // holds the lock.
  std::optional<LockHolder> holder;  // taken in the child's copy only
  const int child = test::StartHoldingChild([&] {
    holder.emplace(lockPath);
    return holder->locked();
  });
  ASSERT_GT(child, 0);
  // The lock belongs to the child's open descriptor, which the kernel closes when the killed
  // process ends, releasing the flock.
  test::KillAndWait(child);

  RunResult result = RunZorvik(dir.path(), {"ann", "x"}, {{"ZORVIK_LOCK", lockPath}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(AfterBanner(result.output), kExitZero);
}

TEST(DispatchTest, RemovedCurrentDirectoryIsFatal) {
  test::TempDir dir;
  const std::string gone = dir.Sub("gone");
  const std::string outPath = dir.Sub("out.txt");
  test::MakeDirs(gone);
  // The child removes its own working directory before exec, so the zorvik it runs starts in a
  // directory that no longer exists.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The output file is opened before chdir, while its absolute path still works, and becomes
    // both stdout and stderr below.
    int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 marks a failed setup and 127 a failed exec, keeping both apart from zorvik's own exit
    // code 1.
    if (fd < 0 || chdir(gone.c_str()) != 0 || rmdir(gone.c_str()) != 0)
      _exit(126);
    dup2(fd, 1);
    dup2(fd, 2);
    std::string binary = test::ZorvikBinary();
    std::string lock = "ZORVIK_LOCK=" + dir.Sub("node.lock");
    char ann[] = "ann";
    char x[] = "x";
    char* argv[] = {binary.data(), ann, x, nullptr};
    // The environment holds only the lock path, so the lock file lies in the test's directory
    // instead of the removed one.
    char* envp[] = {lock.data(), nullptr};
    execve(argv[0], argv, envp);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // Nothing else is printed, not even the banner.
  EXPECT_EQ(test::ReadFile(outPath), "Error: Unable to locate current directory ! \n");
}

}  // namespace
}  // namespace zorvik
