// Throughput of the tick run on a synthetic node, next to its floor: a plain
// `cp` of the same files into the same number of area directories, timed in
// the same run.
//
//   tick_bench [--areas A] [--tics N] [--size BYTES] [--downlinks D] [--binary PATH]
//
// Without --tics it runs the two standard loads, 2,000 files of 64 KiB and
// 200 files of 8 MiB, each with A areas (default 20) and D downlinks per area
// (default 0). The generated node lies under $TMPDIR and is removed after
// the run. The zorvik binary is taken from beside this program unless
// --binary names one. Files are written just before each timed step, so both
// contenders read them from the page cache. Besides the plain cp floor it
// prints cp followed by sync, since the tick run flushes every copy to disk
// before it deletes the received file.
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"

namespace {

using zorvik::JoinPath;

struct Load {
  int areas = 20;
  int tics = 0;
  std::uint64_t size = 0;
  int downlinks = 0;
};

std::string AreaTag(int i) { return "BENCH" + std::to_string(i); }
std::string FileName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "F%06d.BIN", i);
  return name;
}

bool WriteBytes(const std::string& path, std::uint64_t size, std::uint64_t seed) {
  zorvik::UniqueFile out = zorvik::OpenFile(path, "wb");
  if (!out) return false;
  std::vector<std::uint64_t> block(8192);
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::uint64_t done = 0; done < size;) {
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const std::uint64_t chunk = std::min<std::uint64_t>(size - done, block.size() * 8);
    if (std::fwrite(block.data(), 1, chunk, out.get()) != chunk) return false;
    done += chunk;
  }
  return zorvik::CloseChecked(out);
}

// The synthetic node: [MAIN], one uplink, A areas (each with the same D
// downlinks), and N received files with their TICs spread over the areas.
bool GenerateNode(const std::string& root, const Load& load) {
  for (const char* sub : {"in", "out", "hold", "dupe", "pass", "new", "temp", "netmail", "areas"}) {
    if (!zorvik::MakeDirectories(JoinPath(root, sub))) return false;
  }
  std::string config =
      "[MAIN]\r\nADDRESS 2:240/1000\r\nSYSOP Bench\r\nRAIDALIAS Zorvik\r\n"
      "DEFAULTORIGIN Bench\r\nDEFAULTSUBJECT New files\r\nHoldDir hold\r\nDupeDir dupe\r\n"
      "INBOUND in\r\nNETMAIL netmail\r\nMailerBase out\r\nPassthru pass\r\nNewAreas new\r\n"
      "TempDir temp\r\nLOGFILE zorvik.log\r\n"
      "[UPLINK 2:2476/7.0]\r\nPassword SECRET\r\n";
  std::string downlinks;
  for (int d = 1; d <= load.downlinks; ++d) {
    downlinks += (d > 1 ? " 2:240/" : "2:240/") + std::to_string(d) + ".0";
    config += "[Downlink 2:240/" + std::to_string(d) + ".0]\r\nPassword DOWN\r\n";
  }
  for (int a = 0; a < load.areas; ++a) {
    config += "[AREA " + AreaTag(a) + "]\r\nGroup BENCH\r\nPath areas/" + AreaTag(a) +
              "\r\nUplinks 2:2476/7.0\r\nDownlinks " + downlinks + "\r\n";
  }
  if (!zorvik::WriteFileAtomic(JoinPath(root, "ZORVIK.CFG"), config)) return false;
  for (int i = 0; i < load.tics; ++i) {
    const std::string tic = "File " + FileName(i) + "\r\nArea " + AreaTag(i % load.areas) +
                            "\r\nDesc Benchmark file " + std::to_string(i) +
                            "\r\nFrom 2:2476/7\r\nPath 2:2476/7 1 x\r\n"
                            "Seenby 2:2476/7\r\nPw SECRET\r\n";
    char ticName[32];
    std::snprintf(ticName, sizeof ticName, "T%06d.TIC", i);
    if (!zorvik::WriteFileAtomic(JoinPath(root, std::string("in/") + ticName), tic)) return false;
    if (!WriteBytes(JoinPath(root, "in/" + FileName(i)), load.size, i)) return false;
  }
  return true;
}

// The same files again, for the cp floor, in their own source directory.
bool GenerateFloorSources(const std::string& root, const Load& load) {
  if (!zorvik::MakeDirectories(JoinPath(root, "src"))) return false;
  for (int i = 0; i < load.tics; ++i) {
    if (!WriteBytes(JoinPath(root, "src/" + FileName(i)), load.size, i)) return false;
  }
  return true;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool RunLoad(const std::string& binary, const Load& load) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvik-tick-bench-" +
                           std::to_string(::getpid());
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  const double totalMb = static_cast<double>(load.size) * load.tics / 1e6;
  std::printf("%d TICs of %" PRIu64 " bytes in %d areas, %d downlinks per area (%.0f MB)\n",
              load.tics, load.size, load.areas, load.downlinks, totalMb);

  bool ok = GenerateNode(root, load);
  double tickSeconds = -1;
  if (ok) {
    ::setenv("ZORVIK_LOCK", JoinPath(root, "lock").c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    const zorvik::ProgramResult result = zorvik::RunProgram({binary, "tick"}, root);
    tickSeconds = Seconds(start);
    ok = result.started && (result.exitCode & 8) != 0;
    if (!ok) std::printf("  tick failed: %s exit %d\n", result.error.c_str(), result.exitCode);
  }
  double cpSeconds = -1;
  double syncSeconds = -1;
  if (ok && GenerateFloorSources(root, load)) {
    const auto start = std::chrono::steady_clock::now();
    for (int a = 0; a < load.areas && ok; ++a) {
      const std::string dir = JoinPath(root, "floor/" + AreaTag(a));
      ok = zorvik::MakeDirectories(dir);
      std::vector<std::string> argv{"cp"};
      for (int i = a; i < load.tics; i += load.areas) argv.push_back("src/" + FileName(i));
      argv.push_back(dir);
      const zorvik::ProgramResult result = zorvik::RunProgram(argv, root);
      ok = ok && result.started && result.exitCode == 0;
    }
    cpSeconds = Seconds(start);
    // The tick run makes every copy durable before it deletes the received
    // file; cp leaves its data in the page cache. A sync after the cp shows
    // what that difference costs (it flushes the whole system, so it is
    // only a hint on a busy machine).
    if (ok) {
      (void)zorvik::RunProgram({"sync"}, root);
      syncSeconds = Seconds(start);
    }
  }
  if (ok) {
    std::printf("  zorvik tick : %8.3f s  %9.1f TICs/s  %8.1f MB/s\n", tickSeconds,
                load.tics / tickSeconds, totalMb / tickSeconds);
    std::printf("  cp floor    : %8.3f s  %9.1f files/s %8.1f MB/s\n", cpSeconds,
                load.tics / cpSeconds, totalMb / cpSeconds);
    std::printf("  cp + sync   : %8.3f s  %9.1f files/s %8.1f MB/s\n", syncSeconds,
                load.tics / syncSeconds, totalMb / syncSeconds);
    std::printf("  ratio tick/cp: %.2f   tick/(cp + sync): %.2f\n", tickSeconds / cpSeconds,
                tickSeconds / syncSeconds);
  }
  std::filesystem::remove_all(root, ec);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Load load;
  std::string binary;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--areas") load.areas = std::atoi(value.c_str());
    else if (option == "--tics") load.tics = std::atoi(value.c_str());
    else if (option == "--size") load.size = std::strtoull(value.c_str(), nullptr, 10);
    else if (option == "--downlinks") load.downlinks = std::atoi(value.c_str());
    else if (option == "--binary") binary = value;
    else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (load.areas < 1) load.areas = 1;
  if (binary.empty()) {
    std::error_code ec;
    binary = (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "zorvik").string();
  }
  std::vector<Load> loads;
  if (load.tics > 0) {
    if (load.size == 0) load.size = 64 * 1024;
    loads.push_back(load);
  } else {
    Load small = load;
    small.tics = 2000;
    small.size = 64 * 1024;
    Load large = load;
    large.tics = 200;
    large.size = 8 * 1024 * 1024;
    loads = {small, large};
  }
  bool ok = true;
  for (const Load& each : loads) ok = RunLoad(binary, each) && ok;
  return ok ? 0 : 1;
}
