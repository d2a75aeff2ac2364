// Speed of the resume pass over the busy queue.
//
//   resume_bench [largest queue]     default: 10000 records
//
// The queue holds records for 100 nodes, half of them still busy, so half
// the records go to flow files and half are queued again. The pass runs over
// queues of a quarter, half and all of the largest size; the time per record
// stays flat when the cost grows linearly with the queue. Each figure is the
// best of three passes, each over a fresh queue and outbound.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// Seconds of one pass, its progress lines sent to /dev/null.
double TimedPass() {
  std::fflush(stdout);
  const int saved = dup(1);
  const int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, 1);
  const auto start = std::chrono::steady_clock::now();
  (void)ResumeBusyQueue();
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
    for (int i = 0; i < bench::kRuns; ++i) {
      MakeQueue(holdDir, root + "/out" + std::to_string(run++), records);
      best = std::min(best, TimedPass());
    }
    std::printf("  %6d records  %8.3f s  %10.0f records/s  %6.2f us/record\n", records, best,
                records / best, best * 1e6 / records);
  }
  std::string cleanup = "rm -rf '" + root + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
