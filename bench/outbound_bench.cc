// Speed of reading and writing TICs and of queueing files in the outbound.
//
//   outbound_bench [attaches [queued TICs already in HoldDir]]
//                  default: 5000 attaches, 5000 TICs waiting
//
// The attach figure is what a tick run of a busy hub sees: many downlinks,
// a HoldDir already holding the TICs the mailer has not sent yet, and one
// run serial for the whole run. Each figure is the best of three runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "core/run_state.h"
#include "core/settings.h"
#include "distribution/outbound.h"
#include "platform/fs.h"
#include "tic/tic_file.h"
#include "bench_timing.h"

namespace {

using zorvik::bench::BestSeconds;

using namespace zorvik;

std::string TypicalTic(int seenbys) {
  std::string text =
      "Created by Tosser 1.0\r\nArea NEWFILES\r\nFile NEWS0596.ZIP\r\nDesc News of May\r\n"
      "Ldesc line one\r\nLdesc line two\r\nCrc 1A2B3C4D\r\nSize 123456\r\n"
      "Origin 2:2476/7\r\nFrom 2:2476/7\r\n"
      "Path 2:2476/7 817000000 Tue Nov 21 01:20:00 1995 UTC+0100\r\n";
  for (int i = 0; i < seenbys; ++i)
    text += "Seenby 2:" + std::to_string(240 + i) + "/1000\r\n";
  text += "Pw SECRET\r\n";
  return text;
}

void BenchTics() {
  const std::string typical = TypicalTic(40);
  const int rounds = 20000;
  TicRecord tic;
  double seconds = BestSeconds([&] {
    for (int i = 0; i < rounds; ++i)
      (void)TicParse(typical, &tic);
  });
  std::printf("  TicParse, %zu-byte TIC            %10.0f TICs/s  (%.1f MB/s)\n", typical.size(),
              rounds / seconds, typical.size() * rounds / 1e6 / seconds);

  const std::string huge = TypicalTic(50000);  // just under the 1 MiB limit
  seconds = BestSeconds([&] { (void)TicParse(huge, &tic); });
  std::printf("  TicParse, %zu-byte TIC         %10.3f ms\n", huge.size(), seconds * 1e3);

  (void)TicParse(typical, &tic);
  seconds = BestSeconds([&] {
    for (int i = 0; i < rounds; ++i) {
      std::string text = TicWrite(tic, {2, 240, 1, 0}, "Seenby 2:240/2\n", "PW", false, false, 0);
    }
  });
  std::printf("  TicWrite                          %10.0f TICs/s\n", rounds / seconds);
}

void BenchAttach(int attaches, int waiting) {
  char pattern[] = "/tmp/zorvik-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr)
    return;
  const std::string root = made;
  MainSettings.holdDir = root + "/hold";
  MainSettings.mainAddress = {2, 240, 1, 0};
  (void)MakeDirectories(MainSettings.holdDir);
  for (int i = 0; i < waiting; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/AB%06X.TIC", i);
    (void)AppendRecord(MainSettings.holdDir + name, "x\r\n");
  }
  const std::string filePath = root + "/NEWS0596.ZIP";
  const std::string ticText = TypicalTic(40);
  std::FILE* console = std::fopen("/dev/null", "w");
  std::FILE* saved = stdout;
  int round = 0;
  std::clock_t cpuStart = std::clock();
  double seconds = BestSeconds([&] {
    RunSerial = static_cast<std::uint32_t>(0x100000 * ++round);
    stdout = console;
    for (int i = 0; i < attaches; ++i) {
      FidoAddress node{2, 240, static_cast<std::uint16_t>(2 + i % 50), 0};
      (void)OutboundAttach(filePath, ticText, MainSettings.holdDir, root + "/out", node, false,
                           false, "hlo");
    }
    stdout = saved;
  });
  double cpuPerRound = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC / 3;
  std::fclose(console);
  std::printf(
      "  OutboundAttach, %d to 50 nodes, %d TICs waiting  %8.0f attaches/s (best %.2f s wall, "
      "%.2f s CPU per round)\n",
      attaches, waiting, attaches / seconds, seconds, cpuPerRound);
  std::string command = "rm -rf " + root;
  if (std::system(command.c_str()) != 0)
    std::printf("  (could not remove %s)\n", root.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int attaches = argc > 1 ? std::atoi(argv[1]) : 5000;
  int waiting = argc > 2 ? std::atoi(argv[2]) : 5000;
  std::printf("TIC files and the outbound\n");
  BenchTics();
  BenchAttach(attaches, waiting);
  return 0;
}
