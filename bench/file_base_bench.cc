// Cost of the file base's questions over a large base: `find` with one and
// with two words, `recent` over a week, and a content lookup (DupeCheck
// Content), each over N files (default 100,000) spread over 100 areas, with
// descriptions of a few words. The target: find answers in under 50 ms.
//
// Times are the best of five, in CPU time of this process, so that the
// other work of a busy machine weighs little (wall time beside it).
//
// First it times what a tick run of the 4 KiB load writes into a new base:
// 2,000 files with 5 downlinks each, committed every 256 files as the tick
// run's batches are, and the base closed. (tick_bench --load 4k times the
// whole tick run with the base and with FileBase Off.)
//
// Usage: file_base_bench [files]
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/settings.h"
#include "filebase/file_base.h"
#include "tic/sha256.h"

namespace zorvik {
namespace {

constexpr double kFindTargetSeconds = 0.050;

const char* const kWords[] = {"nodelist", "weekly", "utility", "archive", "pointlist", "game",
                              "news", "editor", "tosser", "mailer", "doors", "fonts"};

bool FillBase(int files) {
  for (int i = 0; i < files; ++i) {
    KnownFile file;
    file.area = "AREA" + std::to_string(i % 100);
    file.name = "F" + std::to_string(i) + ".ZIP";
    file.size = 1000 + static_cast<std::uint64_t>(i);
    file.sha256 = Sha256Hex(file.name);
    file.description = std::string(kWords[i % 12]) + " " + kWords[(i / 12) % 12] + " release " +
                       std::to_string(i);
    file.uplink = "2:240/" + std::to_string(i % 7);
    file.arrived = 1772874302 - i * 60;
    if (!FileBaseNoteFile(file)) return false;
  }
  return FileBaseCommit() && (std::getenv("UNTIDY") != nullptr || FileBaseTidy()) &&
         FileBaseCommit();
}

double CpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Took {
  double cpu = 1e30;
  double wall = 1e30;
};

template <typename Run>
Took Best(Run run) {
  Took best;
  for (int i = 0; i < 5; ++i) {
    const double cpuStart = CpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    best.cpu = std::min(best.cpu, CpuSeconds() - cpuStart);
    best.wall = std::min(best.wall, wall.count());
  }
  return best;
}

// The tick run's writes of the 4 KiB load into a new base at path.
bool TickRunWrites(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  ProfileLoadFromText("[MAIN]\nADDRESS 2:240/1000\nFileBase " + path + "\n");
  bool ok = true;
  for (int i = 0; i < 2000 && ok; ++i) {
    KnownFile file;
    file.area = "BENCH" + std::to_string(i % 100);
    file.name = "F" + std::to_string(100000 + i).substr(1) + ".BIN";
    file.size = 4096;
    file.crc32 = static_cast<std::uint32_t>(i) * 2654435761u;
    file.sha256 = Sha256Hex(file.name);
    file.description = "Benchmark file " + std::to_string(i);
    file.origin = file.uplink = "2:2476/7";
    file.arrived = 1772874302;
    for (int d = 1; d <= 5; ++d) file.downlinks.push_back("2:240/" + std::to_string(d) + ".0");
    ok = FileBaseNoteFile(file) && (i % 256 != 255 || FileBaseCommit());
  }
  ok = ok && FileBaseCommit();
  FileBaseClose();
  return ok;
}

void Report(const char* what, Took took, std::size_t found) {
  std::printf("  %-34s %9.2f ms CPU %9.2f ms wall  (%zu found)\n", what, took.cpu * 1000,
              took.wall * 1000, found);
}

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
  using namespace zorvik;
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/file_base_bench.XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string path = dir + "/zorvik.db";
  bool written = true;
  const Took writes = Best([&] { written = TickRunWrites(dir + "/tick.db") && written; });
  if (!written) {
    std::fprintf(stderr, "cannot write the base at %s/tick.db\n", dir.c_str());
    return 1;
  }
  std::printf("a tick run's writes: 2,000 files x 5 downlinks, a commit per 256\n");
  Report("notes and commits", writes, 2000);
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((dir + "/tick.db" + suffix).c_str());
  ProfileLoadFromText("[MAIN]\nFileBase " + path + "\n");
  if (!FillBase(files)) {
    std::fprintf(stderr, "cannot fill the base at %s\n", path.c_str());
    return 1;
  }
  std::printf("file base of %d files over 100 areas\n", files);
  std::size_t found = 0;
  const Took one = Best([&] { found = FileBaseFind({"pointlist"}, 200).size(); });
  Report("find pointlist (first 200)", one, found);
  const Took rare = Best([&] { found = FileBaseFind({"release 4242"}, 200).size(); });
  Report("find 'release 4242'", rare, found);
  const Took two =
      Best([&] { found = FileBaseFind({"weekly", "NODELIST"}, 200).size(); });
  Report("find weekly nodelist (first 200)", two, found);
  const Took none = Best([&] { found = FileBaseFind({"nothing"}, 200).size(); });
  Report("find nothing (whole base)", none, found);
  const Took recent =
      Best([&] { found = FileBaseRecent(1772874302 - 7 * 86400, "").size(); });
  Report("recent 7 days", recent, found);
  const Took content = Best([&] {
    found = FileBaseFindContent({"AREA42"}, 1042, Sha256Hex("F42.ZIP"), "AREA1", "X.ZIP") ? 1 : 0;
  });
  Report("content lookup", content, found);
  double worst = 0;
  for (const Took& t : {one, rare, two, none}) worst = std::max(worst, t.cpu);
  std::printf("find: slowest %.2f ms CPU, target %.0f ms: %s\n", worst * 1000,
              kFindTargetSeconds * 1000, worst <= kFindTargetSeconds ? "met" : "MISSED");
  FileBaseClose();
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  ::rmdir(dir.c_str());
  return 0;
}
