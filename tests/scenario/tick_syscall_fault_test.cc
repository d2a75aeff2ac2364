// Runs cut off or failing at a system call, then a clean run: whatever call
// the kill or the error came at, no received file is lost, listed twice or
// forwarded twice, every file is announced exactly once, no message is left
// empty and no busy flag or bookkeeping file stays. Faults come from strace
// (its syscall tampering, -e inject); the tests skip without it.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fault_util.h"
#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

constexpr char kStrace[] = "/usr/bin/strace";

// The calls that change files, and open: a fault at any of them must not
// cost anything.
constexpr char kFileCalls[] =
    "openat,write,pwrite64,rename,renameat,renameat2,link,linkat,unlink,unlinkat,fsync,"
    "fdatasync,mkdir,ftruncate,fallocate,copy_file_range,sendfile";

// Area NEWS announces into the message folder ann and forwards to two
// downlinks; PASS is a passthru area.
constexpr char kSections[] =
    "[AREA NEWS]\nGroup FILES\nPath areas/news\nUplinks 2:2476/7.0\nAnnounce NEWS\n"
    "Downlinks 2:240/1.0 2:240/2.0\n"
    "[AREA PASS]\nGroup FILES\nPath areas/pass\nUplinks 2:2476/7.0\nFlags Pass\n"
    "Downlinks 2:240/1.0\n"
    "[Announce NEWS]\nPATH ann\n"
    "[Downlink 2:240/1.0]\nPassword ONE\n[Downlink 2:240/2.0]\nPassword TWO\n";

const char* const kFlowFiles[] = {"out/00f00001.hlo", "out/00f00002.hlo"};

struct Received {
  const char* name;
  const char* area;
};
const Received kReceived[] = {{"ONE.ZIP", "NEWS"}, {"TWO.ZIP", "NEWS"}, {"THREE.ZIP", "PASS"}};

bool StraceWorks() {
  static const bool works = [] {
    if (access(kStrace, X_OK) != 0) return false;
    return std::system((std::string(kStrace) + " -qq -o /dev/null /bin/true").c_str()) == 0;
  }();
  return works;
}

void Prepare(TickNode* node) {
  node->Configure("", kSections);
  for (const Received& r : kReceived) {
    node->Receive(r.name, std::string("contents of ") + r.name,
                  TicText({{"File", r.name}, {"Area", r.area}, {"Desc", "A file"}}));
  }
}

std::map<std::string, std::string> PinnedEnv() {
  // LeakSanitizer cannot work under ptrace.
  return {{"ZORVIK_NOW", "1772874302"}, {"TZ", "UTC"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Every message of the folder ann, one after the other; none may be empty.
std::string Announcements(const TickNode& node) {
  std::string all;
  for (const std::string& name : ListDir(node.Sub("ann"))) {
    const std::string text = ReadFile(node.Sub("ann/" + name));
    EXPECT_FALSE(text.empty()) << "empty message " << name;
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left over: " << name;
    all += text;
  }
  return all;
}

// The state after the clean run, whatever the faulty run did before it.
void ExpectAllDoneOnce(const TickNode& node, const std::string& output) {
  EXPECT_EQ(ListDir(node.Sub("in")), std::vector<std::string>{}) << output;
  const std::string announced = Announcements(node);
  for (const Received& r : kReceived) {
    const bool pass = std::string(r.area) == "PASS";
    const std::string placed = node.Sub((pass ? "pass/" : "areas/news/") + std::string(r.name));
    EXPECT_EQ(ReadFile(placed), std::string("contents of ") + r.name) << r.name;
    int flows = 0;
    for (const char* flow : kFlowFiles) {
      const int times = Count(ReadFile(node.Sub(flow)), placed + "\r\n");
      EXPECT_LE(times, 1) << r.name << " in " << flow;
      flows += times;
    }
    EXPECT_EQ(flows, pass ? 1 : 2) << r.name;
    if (!pass) {
      EXPECT_EQ(Count(ReadFile(node.Sub("areas/news/FILES.BBS")), std::string(r.name) + " "), 1)
          << r.name;
      EXPECT_EQ(Count(announced, std::string(" ") + r.name + " "), 1) << r.name << announced;
    }
  }
  for (const std::string& name : ListDir(node.Sub("hold"))) {
    EXPECT_NE(name.rfind("ZVJ", 0), 0u) << name;
    EXPECT_NE(name, "ZVANNOUN.DAT");
  }
  for (const std::string& name : ListDir(node.Sub("out"))) {
    EXPECT_EQ(name.find(".bsy"), std::string::npos) << name;
  }
}

// How often each call of kFileCalls is made by a run of Prepare's node.
std::vector<std::pair<std::string, int>> CountCalls(const std::vector<std::string>& args) {
  TickNode node;
  Prepare(&node);
  const std::string trace = node.Sub(".trace");
  const RunResult run = RunZorvikUnder(
      {kStrace, "-f", "-qq", "-o", trace, "-e", std::string("trace=") + kFileCalls}, node.root(),
      args, PinnedEnv());
  EXPECT_EQ(run.exitCode & 1, 0) << run.output;
  std::map<std::string, int> counts;
  const std::string text = ReadFile(trace);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
  }
  for (const std::string& line : lines) {
    if (line.find("resumed>") != std::string::npos) continue;
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos) continue;
    const std::size_t start = line.find_last_of(' ', paren);
    ++counts[line.substr(start == std::string::npos ? 0 : start + 1, paren - start - 1)];
  }
  return {counts.begin(), counts.end()};
}

// Up to budget places (call, n-th time), spread evenly over the calls in
// the order of the run; the last calls of each kind, where the run commits
// its work, are always among them.
std::vector<std::pair<std::string, int>> Sample(
    const std::vector<std::pair<std::string, int>>& counts, std::size_t budget) {
  std::vector<std::pair<std::string, int>> all;
  for (const auto& [call, times] : counts) {
    for (int n = 1; n <= times; ++n) all.emplace_back(call, n);
  }
  if (all.size() <= budget) return all;
  std::vector<std::pair<std::string, int>> picked;
  for (std::size_t i = 0; i < budget; ++i) picked.push_back(all[i * all.size() / budget]);
  for (const auto& [call, times] : counts) picked.emplace_back(call, times);
  return picked;
}

TEST(TickSyscallFault, KilledBeforeAnyFileCallThenACleanRun) {
  if (!StraceWorks()) GTEST_SKIP() << "strace with syscall tampering is not available";
  const auto counts = CountCalls({"tick"});
  int kills = 0;
  for (const auto& [call, n] : Sample(counts, 60)) {
    SCOPED_TRACE("killed before " + call + " #" + std::to_string(n));
    TickNode node;
    Prepare(&node);
    const RunResult killed = RunZorvikUnder(
        {kStrace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
         "inject=" + call + ":signal=KILL:when=" + std::to_string(n)},
        node.root(), {"tick"}, PinnedEnv());
    if (killed.exitCode != 128 + 9) continue;  // the run made fewer such calls
    ++kills;
    const RunResult clean = node.Run();
    EXPECT_EQ(clean.exitCode & (1 | 32), 0) << clean.output;
    ExpectAllDoneOnce(node, clean.output);
  }
  EXPECT_GE(kills, 50);
}

// What a command leaves after a kill and a clean run, in any node: no busy
// flag, no journal, no temporary file, no empty message; a file queued at
// most once (exactly once where given) for each downlink.
void ExpectNoTrace(const TickNode& node, const std::string& name, int exactly) {
  for (const std::string& entry : ListDir(node.Sub("hold"))) {
    EXPECT_NE(entry.rfind("ZVJ", 0), 0u) << entry;
  }
  for (const std::string& entry : ListDir(node.Sub("out"))) {
    EXPECT_EQ(entry.find(".bsy"), std::string::npos) << entry;
  }
  for (const char* dir : {"hatch", "areas/news", "hold", "out", "ann", "netmail"}) {
    for (const std::string& entry : ListDir(node.Sub(dir))) {
      EXPECT_EQ(entry.rfind(".zv", 0), std::string::npos) << dir << "/" << entry;
    }
  }
  Announcements(node);
  const std::string queue = ReadFile(node.Sub("hold/ZVBUSY.OUT"));
  for (const char* flow : kFlowFiles) {
    const std::string base = std::string(flow).substr(4, 8);
    int times = Count(ReadFile(node.Sub(flow)), "/" + name + "\r\n");
    for (const std::string& record : CrlfLines(queue)) {
      times += record.find(" " + base + " ") != std::string::npos &&
               record.find("/" + name) != std::string::npos;
    }
    if (exactly >= 0) {
      EXPECT_EQ(times, exactly) << name << " for " << flow;
    } else {
      EXPECT_LE(times, 1) << name << " for " << flow;
    }
  }
}

// hatch, send and resume, each killed before a file call and followed by
// the run that finishes what it left.
TEST(TickSyscallFault, HatchSendAndResumeKilledThenACleanRun) {
  if (!StraceWorks()) GTEST_SKIP() << "strace with syscall tampering is not available";
  struct Case {
    const char* name;
    void (*prepare)(TickNode*);
    std::vector<std::string> command;
    std::vector<std::string> clean;
    const char* file;
    int exactly;  // times queued per downlink after the clean run; -1: at most once
  };
  const Case cases[] = {
      {"hatch",
       [](TickNode* node) {
         node->Configure("", kSections);
         WriteFile(node->Sub("hatch/news.zip"), "hatched news");
       },
       {"hatch", "news.zip", "news"}, {"tick"}, "NEWS.ZIP", -1},
      {"send",
       [](TickNode* node) {
         node->Configure("", kSections);
         WriteFile(node->Sub("areas/news/SEND.ZIP"), "sent again");
         WriteFile(node->Sub("areas/news/FILES.BBS"), "SEND.ZIP Sent again\r\n");
       },
       {"send", "SEND.ZIP", "news", "2:240/1", "2:240/2"}, {"tick"}, "SEND.ZIP", -1},
      {"resume",
       [](TickNode* node) {
         Prepare(node);
         WriteFile(node->Sub("out/00f00001.bsy"), "");
         WriteFile(node->Sub("out/00f00002.bsy"), "");
         const RunResult queued = node->Run();
         ASSERT_EQ(queued.exitCode & 16, 16) << queued.output;
         std::remove(node->Sub("out/00f00001.bsy").c_str());
         std::remove(node->Sub("out/00f00002.bsy").c_str());
       },
       {"resume"}, {"resume"}, "ONE.ZIP", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, int>> counts;
    {
      TickNode node;
      c.prepare(&node);
      const std::string trace = node.Sub(".trace");
      (void)RunZorvikUnder(
          {kStrace, "-f", "-qq", "-o", trace, "-e", std::string("trace=") + kFileCalls},
          node.root(), c.command, PinnedEnv());
      std::map<std::string, int> byCall;
      for (const std::string& line : CrlfLines(Crlf(ReadFile(trace)))) {
        const std::size_t paren = line.find('(');
        if (paren == std::string::npos || line.find("resumed>") != std::string::npos) continue;
        const std::size_t start = line.find_last_of(' ', paren);
        ++byCall[line.substr(start == std::string::npos ? 0 : start + 1, paren - start - 1)];
      }
      counts.assign(byCall.begin(), byCall.end());
    }
    int kills = 0;
    for (const auto& [call, n] : Sample(counts, 20)) {
      SCOPED_TRACE(std::string(c.name) + " killed before " + call + " #" + std::to_string(n));
      TickNode node;
      c.prepare(&node);
      const RunResult killed = RunZorvikUnder(
          {kStrace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
           "inject=" + call + ":signal=KILL:when=" + std::to_string(n)},
          node.root(), c.command, PinnedEnv());
      if (killed.exitCode != 128 + 9) continue;
      ++kills;
      const RunResult clean = node.Run(c.clean);
      EXPECT_EQ(clean.exitCode & (1 | 32), 0) << clean.output;
      ExpectNoTrace(node, c.file, c.exactly);
    }
    EXPECT_GE(kills, 10) << c.name;
  }
}

TEST(TickSyscallFault, FailedFileCallsAreReportedAndNothingGoodIsSetAside) {
  if (!StraceWorks()) GTEST_SKIP() << "strace with syscall tampering is not available";
  const auto counts = CountCalls({"tick"});
  for (const char* error : {"ENOSPC", "EIO", "EACCES"}) {
    for (const auto& [call, n] : Sample(counts, 12)) {
      SCOPED_TRACE(std::string(error) + " at " + call + " #" + std::to_string(n));
      TickNode node;
      Prepare(&node);
      const RunResult faulty = RunZorvikUnder(
          {kStrace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
           "inject=" + call + ":error=" + error + ":when=" + std::to_string(n)},
          node.root(), {"-q", "tick"}, PinnedEnv(), /*separateErrors=*/true);
      for (const std::string& name : ListDir(node.Sub("in"))) {
        EXPECT_EQ(name.find(".bad"), std::string::npos) << name << "\n" << faulty.errors;
      }
      // A run that kept anything for the next one said so.
      if (!ListDir(node.Sub("in")).empty()) {
        EXPECT_NE(faulty.exitCode & (1 | 32), 0) << faulty.output << faulty.errors;
        EXPECT_FALSE(faulty.errors.empty()) << faulty.output;
      }
      const RunResult clean = node.Run();
      ExpectAllDoneOnce(node, clean.output);
    }
  }
}

// A read of the inbound's names that fails (getdents64 with EIO, on the
// first read of a listing or after some names came) is a failed listing,
// not the end of one: the run says so and keeps the work for the next run,
// which does it all.
TEST(TickSyscallFault, FailedInboundReadIsNotAnEmptyInbound) {
  if (!StraceWorks()) GTEST_SKIP() << "strace with syscall tampering is not available";
  int kept = 0;
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE("EIO at the inbound's getdents64 #" + std::to_string(n));
    TickNode node;
    Prepare(&node);
    const RunResult faulty = RunZorvikUnder(
        {kStrace, "-f", "-qq", "-o", "/dev/null", "-P", node.Sub("in"), "-e", "trace=getdents64",
         "-e", "inject=getdents64:error=EIO:when=" + std::to_string(n)},
        node.root(), {"-q", "tick"}, PinnedEnv(), /*separateErrors=*/true);
    for (const std::string& name : ListDir(node.Sub("in")))
      EXPECT_EQ(name.find(".bad"), std::string::npos) << name << "\n" << faulty.errors;
    if (!ListDir(node.Sub("in")).empty()) {
      ++kept;
      EXPECT_NE(faulty.exitCode & (1 | 32), 0) << faulty.errors;
      EXPECT_NE(faulty.errors.find("Input/output error"), std::string::npos) << faulty.errors;
    }
    const RunResult clean = node.Run();
    ExpectAllDoneOnce(node, clean.output);
  }
  EXPECT_GE(kept, 2);
}

// A run cut off left its journal; the next run cannot read HoldDir's names
// (getdents64 with EIO) and so cannot tell a TIC begun before from a new
// one: it keeps them all, says why, and the run after it finishes each
// file once.
TEST(TickSyscallFault, UnreadableJournalsKeepTheTicsBack) {
  if (!StraceWorks()) GTEST_SKIP() << "strace with syscall tampering is not available";
  int kept = 0;
  for (const int killAt : {4, 8}) {
    for (int n = 1; n <= 2; ++n) {
      SCOPED_TRACE("killed at " + std::to_string(killAt) + ", EIO at HoldDir's getdents64 #" +
                   std::to_string(n));
      TickNode node;
      Prepare(&node);
      std::map<std::string, std::string> env = PinnedEnv();
      env["ZORVIK_KILL_AT"] = std::to_string(killAt);
      ASSERT_EQ(RunZorvik(node.root(), {"tick"}, env).exitCode, 128 + 9);
      const RunResult faulty = RunZorvikUnder(
          {kStrace, "-f", "-qq", "-o", "/dev/null", "-P", node.Sub("hold"), "-e",
           "trace=getdents64", "-e", "inject=getdents64:error=EIO:when=" + std::to_string(n)},
          node.root(), {"-q", "tick"}, PinnedEnv(), /*separateErrors=*/true);
      for (const std::string& name : ListDir(node.Sub("in")))
        EXPECT_EQ(name.find(".bad"), std::string::npos) << name << "\n" << faulty.errors;
      if (faulty.errors.find("journals of earlier runs") != std::string::npos) {
        ++kept;
        EXPECT_NE(faulty.exitCode & 32, 0) << faulty.errors;
        EXPECT_NE(faulty.errors.find("Input/output error"), std::string::npos) << faulty.errors;
        EXPECT_FALSE(ListDir(node.Sub("in")).empty());
      }
      const RunResult clean = node.Run();
      ExpectAllDoneOnce(node, clean.output);
    }
  }
  EXPECT_GE(kept, 2);
}

// Runs as cron starts them (-q) on a node whose outbound, area or HoldDir
// is read-only or full, or whose HoldDir is a file: standard error and the
// log say what happened, the exit code carries 32 (work kept) or 1 (the run
// could not start), and no good TIC is set aside.
TEST(TickKeptWork, FailingRunsSayWhyUnderQuiet) {
  struct Case {
    const char* name;
    const char* disk;         // a RAM disk is mounted there; null: none
    std::uint64_t freeBytes;  // room left on it; 0: read-only
    int exitBit;
    const char* says;  // in standard error and in the log
  };
  const Case cases[] = {
      {"outbound read-only", "out", 0, 32, "Read-only file system"},
      {"area read-only", "areas", 0, 32, "Read-only file system"},
      {"HoldDir read-only", "hold", 0, 32, "Read-only file system"},
      {"outbound full", "out", 4096, 32, "No space left on device"},
      {"area full", "areas", 4096, 32, "No space left on device"},
      {"HoldDir full", "hold", 4096, 32, "work kept for the next run"},
      {"HoldDir a file", nullptr, 0, 1, "hold is not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TickNode node;
    Prepare(&node);
    std::string disk;
    if (c.disk) {
      disk = node.Sub(c.disk);
      std::string why;
      if (!MountRamDisk(disk, 1 << 20, &why)) GTEST_SKIP() << "no RAM disk here: " << why;
      MakeDirs(node.Sub("areas/news"));
      if (c.freeBytes > 0) {
        FillDisk(disk, c.freeBytes);
      } else {
        ASSERT_TRUE(SetRamDiskReadOnly(disk, true));
      }
    } else {
      std::filesystem::remove_all(node.Sub("hold"));
      WriteFile(node.Sub("hold"), "a file where HoldDir should be");
    }
    const RunResult run = node.Run({"-q", "tick"});
    EXPECT_NE(run.exitCode & c.exitBit, 0) << run.output;
    RunResult separate = RunZorvik(node.root(), {"-q", "tick"}, PinnedEnv(), true);
    EXPECT_NE(separate.errors.find(c.says), std::string::npos) << separate.errors;
    EXPECT_NE(node.Log().find(c.says), std::string::npos) << node.Log();
    std::vector<std::string> left = ListDir(node.Sub("in"));
    EXPECT_FALSE(left.empty());
    for (const std::string& name : left) EXPECT_EQ(name.find(".bad"), std::string::npos) << name;
    if (c.disk) UnmountRamDisk(disk);
  }
}

}  // namespace
}  // namespace zorvik::test
