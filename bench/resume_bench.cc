// Speed of the resume pass over the busy queue.
//
//   resume_bench [largest queue]     default: 10000 records
//
// The queue holds records for 100 nodes, half of them still busy, so half
// the records go to flow files and half are queued again. The pass runs over
// queues of a quarter, half and all of the largest size; the time per record
// stays flat when the cost grows linearly with the queue. Each figure is the
// best of three passes, each over a fresh queue and outbound.
//
// Beside each pass runs its floor on a queue and outbound made the same way:
// the queue read once, one look for each node's busy flag, the flow lines of
// the free nodes appended (each flow file opened once and fsynced), the
// records of the busy ones written back as the new queue (fsynced, renamed
// over it). Then the pass's ratio to the floor, wall and CPU.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "distribution/outbound.h"
#include "distribution/resume.h"
#include "platform/fs.h"
#include "bench_timing.h"

namespace {

using namespace zorvik;

constexpr int kNodes = 100;

// Writes a queue of records for the nodes 2:240/1..kNodes in outbound; the
// even nodes are busy.
void MakeQueue(const std::string& holdDir, const std::string& outbound, int records) {
  (void)MakeDirectories(outbound);
  for (int node = 2; node <= kNodes; node += 2)
    (void)AppendRecord(JoinPath(outbound, BusyFlagName({2, 240, static_cast<std::uint16_t>(node), 0})), "");
  std::string queue;
  for (int i = 0; i < records; ++i) {
    const auto node = static_cast<std::uint16_t>(1 + i % kNodes);
    BusyRecord record{outbound, FlowBaseName({2, 240, node, 0}), "hlo",
                      "/srv/files/news/NEWS" + std::to_string(i) + ".ZIP",
                      "^" + holdDir + "/" + TempTicName(static_cast<std::uint32_t>(i))};
    queue += FormatBusyRecord(record);
  }
  (void)WriteFileAtomic(JoinPath(holdDir, kBusyQueueName), queue);
}

double cpuSeconds = 0;  // of the last TimedPass or TimedFloor

// The floor of a pass over the queue in holdDir.
bool Floor(const std::string& holdDir) {
  const std::string queuePath = JoinPath(holdDir, kBusyQueueName);
  std::string queue;
  {
    const int fd = open(queuePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
      queue.append(buffer, static_cast<std::size_t>(got));
    close(fd);
  }
  std::map<std::string, bool> busy;  // flag path -> busy
  std::map<std::string, int> flows;  // flow path -> descriptor
  std::string left;
  std::size_t at = 0;
  while (at < queue.size()) {
    std::size_t end = queue.find('\n', at);
    end = end == std::string::npos ? queue.size() : end + 1;
    const std::string_view line(queue.data() + at, end - at);
    at = end;
    BusyRecord record;
    if (!ParseBusyRecord(line, &record)) continue;
    const std::string base = record.directory + "/" + record.baseName;
    auto [flag, fresh] = busy.emplace(base + ".bsy", false);
    if (fresh) {
      struct stat st;
      flag->second = stat(flag->first.c_str(), &st) == 0;
    }
    if (flag->second) {
      left.append(line);
      continue;
    }
    auto [flow, opened] = flows.emplace(base + "." + record.extension, -1);
    if (opened)
      flow->second = open(flow->first.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    std::string lines = record.fileLine + "\r\n";
    if (record.ticLine) lines += *record.ticLine + "\r\n";
    if (flow->second < 0 ||
        write(flow->second, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
      return false;
  }
  for (const auto& [path, fd] : flows) {
    if (fsync(fd) != 0) return false;
    close(fd);
  }
  const std::string temp = queuePath + ".floor";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool ok = fd >= 0 && write(fd, left.data(), left.size()) == static_cast<ssize_t>(left.size()) &&
                  fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return ok && rename(temp.c_str(), queuePath.c_str()) == 0;
}

double TimedFloor(const std::string& holdDir) {
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  if (!Floor(holdDir)) return -1;
  cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

// Seconds of one pass, its progress lines sent to /dev/null.
double TimedPass() {
  std::fflush(stdout);
  const int saved = dup(1);
  const int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, 1);
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  (void)ResumeBusyQueue();
  cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::fflush(stdout);
  dup2(saved, 1);
  close(devNull);
  close(saved);
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  const int largest = argc > 1 ? std::atoi(argv[1]) : 10000;
  char pattern[] = "/tmp/zorvik-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr)
    return 1;
  const std::string root = made;
  const std::string holdDir = root + "/hold";
  (void)MakeDirectories(holdDir);
  ConfigPath = root + "/ZORVIK.CFG";
  ProfileLoadFromText("[MAIN]\nADDRESS 2:240/1000\nSYSOP Sys Op\nRAIDALIAS Zorvik\n"
                      "DEFAULTORIGIN Bench\nDEFAULTSUBJECT New files\nHoldDir " + holdDir +
                      "\nDupeDir " + root + "/dupe\nINBOUND " + root + "/in\nNETMAIL " + root +
                      "/netmail\nMailerBase " + root + "/out\n");

  std::printf("resume pass, %d nodes, half of them busy (best of %d)\n", kNodes, bench::kRuns);
  int run = 0;
  for (int records : {largest / 4, largest / 2, largest}) {
    double best = 1e30;
    double bestCpu = 0;
    double floorBest = 1e30;
    double floorCpu = 0;
    for (int i = 0; i < bench::kRuns; ++i) {
      MakeQueue(holdDir, root + "/out" + std::to_string(run++), records);
      const double floor = TimedFloor(holdDir);
      if (floor < 0) {
        std::fprintf(stderr, "resume_bench: the floor failed\n");
        return 1;
      }
      if (floor < floorBest) {
        floorBest = floor;
        floorCpu = cpuSeconds;
      }
      MakeQueue(holdDir, root + "/out" + std::to_string(run++), records);
      const double pass = TimedPass();
      if (pass < best) {
        best = pass;
        bestCpu = cpuSeconds;
      }
    }
    std::printf("  %6d records  %8.3f s (cpu %.3f s)  %6.2f us/record  floor %7.3f s (cpu %.3f s)"
                "  ratio wall %5.2fx cpu %5.2fx\n",
                records, best, bestCpu, best * 1e6 / records, floorBest, floorCpu,
                best / floorBest, bestCpu / std::max(floorCpu, 1e-6));
  }
  std::string cleanup = "rm -rf '" + root + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
