// Throughput of the tick run on a generated node, side by side with the
// floor of the job (tick_floor), with cp of the received bytes and, when
// asked, with an earlier zorvik build, all in one run. bench/README.md says
// how to run it and what each figure means.
//
//   tick_bench [--load NAME]... [--reps N] [--baseline PATH] [--binary PATH]
//              [--floor PATH] [--areas A] [--tics N] [--size BYTES]
//              [--downlinks D] [--listed L] [--generate DIR]
//
// Loads: 64k, 4k, 4k-20000, 8m (the default set) and scaling. --tics,
// --size, --areas, --downlinks or --listed describe one more load of your
// own ("custom"; alone unless --load names others too).
//
// Every timed step gets a node generated for it alone just before (then
// flushed to disk, so its files sit clean in the page cache and no step
// pays for writing out the generator's data), and the node is removed
// after it. The contenders take turns within each repetition (zorvik,
// the baseline, zorvik with FileBase Off, the floor, cp, then again), so
// that a machine that gets busier or quieter meanwhile disturbs all of
// them alike. Wall time is measured around the child; CPU time is the
// child's user + system time (getrusage RUSAGE_CHILDREN before and after).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/process.h"

namespace {

// ---- Loads --------------------------------------------------------------

struct Load {
  std::string name;
  int tics = 2000;
  std::uint64_t size = 64 * 1024;
  int areas = 20;
  int downlinks = 0;
  int listed = 0;  // files already present and listed in each area's FILES.BBS
};

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * 1024;

const std::vector<Load>& TableLoads() {
  static const std::vector<Load> loads = {
      {"64k", 2000, 64 * kKiB, 1, 5, 0},
      {"4k", 2000, 4 * kKiB, 100, 5, 0},
      {"4k-20000", 20000, 4 * kKiB, 100, 5, 0},
      {"8m", 200, 8 * kMiB, 1, 5, 0},
  };
  return loads;
}

// The scaling run: the same file size, areas and downlinks at three sizes
// of batch, and the middle one again into areas that already list files.
std::vector<Load> ScalingLoads(int listed) {
  return {
      {"200", 200, 4 * kKiB, 100, 5, 0},
      {"2000", 2000, 4 * kKiB, 100, 5, 0},
      {"20000", 20000, 4 * kKiB, 100, 5, 0},
      {"2000-listed", 2000, 4 * kKiB, 100, 5, listed},
  };
}

std::string Describe(const Load& load) {
  char text[200];
  const char* unit = load.size % kMiB == 0 ? "MiB" : load.size % kKiB == 0 ? "KiB" : "bytes";
  const std::uint64_t shown =
      load.size % kMiB == 0 ? load.size / kMiB : load.size % kKiB == 0 ? load.size / kKiB : load.size;
  std::snprintf(text, sizeof text, "%d TICs x %" PRIu64 " %s, %d area%s, %d downlinks (%.0f MB)",
                load.tics, shown, unit, load.areas, load.areas == 1 ? "" : "s", load.downlinks,
                static_cast<double>(load.size) * load.tics / 1e6);
  std::string out = text;
  if (load.listed > 0) out += ", each area already listing " + std::to_string(load.listed) + " files";
  return out;
}

// ---- Generating a node --------------------------------------------------

std::string AreaTag(int i) { return "BENCH" + std::to_string(i); }

std::string Numbered(const char* prefix, int i, const char* suffix) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%06d%s", prefix, i, suffix);
  return name;
}

bool WriteFile(const std::string& path, const void* head, std::size_t headSize, const void* body,
               std::size_t bodySize) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = true;
  for (auto [data, size] : {std::pair{static_cast<const char*>(head), headSize},
                            std::pair{static_cast<const char*>(body), bodySize}}) {
    while (ok && size > 0) {
      const ssize_t done = ::write(fd, data, size);
      if (done <= 0) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        ok = false;
        break;
      }
      data += done;
      size -= static_cast<std::size_t>(done);
    }
  }
  return ::close(fd) == 0 && ok;
}

bool WriteText(const std::string& path, const std::string& text) {
  return WriteFile(path, text.data(), text.size(), nullptr, 0);
}

// Random bytes the received files are cut from: each file is its number
// followed by a slice of the pool that starts at its own offset, so no two
// files are alike and generating 20,000 of them costs only the writes.
const std::vector<char>& Pool(std::uint64_t fileSize) {
  static std::vector<char> pool;
  const std::size_t wanted = static_cast<std::size_t>(fileSize) + 16 * kMiB;
  if (pool.size() >= wanted) return pool;
  pool.resize(wanted);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i + 8 <= pool.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(&pool[i], &state, 8);
  }
  return pool;
}

bool WriteReceivedFile(const std::string& path, std::uint64_t size, int i) {
  const std::vector<char>& pool = Pool(size);
  const std::uint64_t number = static_cast<std::uint64_t>(i);
  const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof number));
  const std::size_t offset = (static_cast<std::size_t>(i) * 4093u * 8u) % (16 * kMiB);
  return WriteFile(path, &number, head, pool.data() + offset, static_cast<std::size_t>(size) - head);
}

bool MakeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

// baseOff: the file base turned off (FileBase Off), for the run without it.
std::string Config(const Load& load, bool baseOff) {
  std::string config =
      "[MAIN]\r\nADDRESS 2:240/1000\r\nSYSOP Bench\r\nRAIDALIAS Zorvik\r\n"
      "DEFAULTORIGIN Bench\r\nDEFAULTSUBJECT New files\r\nHoldDir hold\r\nDupeDir dupe\r\n"
      "INBOUND in\r\nNETMAIL netmail\r\nMailerBase out\r\nPassthru pass\r\nNewAreas new\r\n"
      "TempDir temp\r\nLOGFILE zorvik.log\r\n";
  if (baseOff) config += "FileBase Off\r\n";
  config += "[UPLINK 2:2476/7.0]\r\nPassword SECRET\r\n";
  std::string downlinks;
  for (int d = 1; d <= load.downlinks; ++d) {
    downlinks += (d > 1 ? " 2:240/" : "2:240/") + std::to_string(d) + ".0";
    config += "[Downlink 2:240/" + std::to_string(d) + ".0]\r\nPassword DOWN\r\n";
  }
  for (int a = 0; a < load.areas; ++a) {
    config += "[AREA " + AreaTag(a) + "]\r\nGroup BENCH\r\nPath areas/" + AreaTag(a) +
              "\r\nUplinks 2:2476/7.0\r\nDownlinks " + downlinks + "\r\n";
  }
  return config;
}

// Files an area already holds, each listed in its FILES.BBS.
bool WriteListedFiles(const std::string& areaDir, int count) {
  std::string listing;
  for (int i = 0; i < count; ++i) {
    const std::string name = Numbered("L", i, ".BIN");
    if (!WriteFile(areaDir + "/" + name, nullptr, 0, nullptr, 0)) return false;
    listing += name + " Listed file " + std::to_string(i) + "\r\n";
  }
  return WriteText(areaDir + "/FILES.BBS", listing);
}

// The node under root: [MAIN], one uplink, the areas (their directories
// made, each with the same downlinks) and the received files with their
// TICs spread over the areas. With ticsToo false only the received files
// and the area directories (what cp needs). baseOff: see Config.
bool GenerateNode(const std::string& root, const Load& load, bool ticsToo, bool baseOff = false) {
  if (!MakeDir(root)) return false;
  for (const char* sub : {"in", "out", "hold", "dupe", "pass", "new", "temp", "netmail", "areas"})
    if (!MakeDir(root + "/" + sub)) return false;
  for (int a = 0; a < load.areas; ++a) {
    const std::string areaDir = root + "/areas/" + AreaTag(a);
    if (!MakeDir(areaDir)) return false;
    if (ticsToo && load.listed > 0 && !WriteListedFiles(areaDir, load.listed)) return false;
  }
  if (ticsToo && !WriteText(root + "/ZORVIK.CFG", Config(load, baseOff))) return false;
  for (int i = 0; i < load.tics; ++i) {
    const std::string file = Numbered("F", i, ".BIN");
    if (!WriteReceivedFile(root + "/in/" + file, load.size, i)) return false;
    if (!ticsToo) continue;
    const std::string tic = "File " + file + "\r\nArea " + AreaTag(i % load.areas) +
                            "\r\nDesc Benchmark file " + std::to_string(i) +
                            "\r\nFrom 2:2476/7\r\nPath 2:2476/7 1 x\r\n"
                            "Seenby 2:2476/7\r\nPw SECRET\r\n";
    if (!WriteText(root + "/in/" + Numbered("T", i, ".TIC"), tic)) return false;
  }
  // Written out now, untimed: the step that follows finds the files clean
  // in the page cache and its own sync flushes only its own writes.
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::syncfs(fd) == 0;
  if (fd >= 0) ::close(fd);
  return synced;
}

void RemoveNode(const std::string& root) {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (ec) std::fprintf(stderr, "cannot remove %s: %s\n", root.c_str(), ec.message().c_str());
}

// Nodes that an interrupted tick_bench left behind: named after a process
// that no longer runs.
void RemoveAbandonedNodes(const std::string& tmp) {
  const std::string prefix = "zorvik-tick-bench-";
  std::error_code ec;
  std::vector<std::filesystem::path> abandoned;
  for (auto it = std::filesystem::directory_iterator(tmp, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = std::atol(name.c_str() + prefix.size());
    if (pid > 0 && pid != ::getpid() && !zorvik::ProcessAlive(pid)) abandoned.push_back(it->path());
  }
  for (const std::filesystem::path& each : abandoned) {
    std::fprintf(stderr, "removing %s, left by an interrupted run\n", each.c_str());
    RemoveNode(each.string());
  }
}

// Entries left in the inbound: a run that imported everything leaves none.
long LeftInInbound(const std::string& root) {
  std::error_code ec;
  long left = 0;
  for (auto it = std::filesystem::directory_iterator(root + "/in", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++left;
  return ec ? -1 : left;
}

// ---- Timing -------------------------------------------------------------

struct Sample {
  double wall = 0;
  double cpu = 0;
};

double ChildrenCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()), cpuStart_(ChildrenCpuSeconds()) {}
  Sample Read() const {
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(),
            ChildrenCpuSeconds() - cpuStart_};
  }

 private:
  std::chrono::steady_clock::time_point start_;
  double cpuStart_;
};

struct Stats {
  double wallMin = 0, wallMedian = 0, cpuMin = 0, cpuMedian = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Stats Summarise(const std::vector<Sample>& samples) {
  std::vector<double> walls, cpus;
  for (const Sample& each : samples) {
    walls.push_back(each.wall);
    cpus.push_back(each.cpu);
  }
  return {*std::min_element(walls.begin(), walls.end()), Median(walls),
          *std::min_element(cpus.begin(), cpus.end()), Median(cpus)};
}

// ---- Contenders ---------------------------------------------------------

enum class Kind { Tick, Floor, Cp };

struct Contender {
  std::string label;
  Kind kind;
  std::string program;
  bool baseOff = false;  // a node whose ZORVIK.CFG says FileBase Off
  std::vector<std::string> options = {};  // before the node (the floor's)
};

// The label of zorvik itself run with the file base off.
constexpr char kNoBase[] = "no base";
// The floor as it was (CRC only): the yardstick of a node without the file
// base, which hashes nothing else.
constexpr char kFloor[] = "floor";
// The floor that also takes every received file's SHA-256 in the same read
// as its CRC, as zorvik does for its file base: the same file work.
constexpr char kFloorSha[] = "floor+sha256";

struct Options {
  std::string binary, baseline, floor;
  int reps = 3;
  std::string tmp = "/tmp";
};

// Samples by contender label ("cp + sync" is the second figure of cp).
using Results = std::map<std::string, std::vector<Sample>>;

bool RunTick(const Contender& who, const std::string& root, Results* results) {
  ::setenv("ZORVIK_LOCK", (root + "/lock").c_str(), 1);
  std::vector<std::string> argv{who.program};
  if (who.kind == Kind::Tick) {
    argv.push_back("tick");
  } else {
    argv.insert(argv.end(), who.options.begin(), who.options.end());
    argv.push_back(root);
  }
  const Stopwatch watch;
  const zorvik::ProgramResult result = zorvik::RunProgram(argv, root);
  const Sample took = watch.Read();
  // zorvik's errorlevel 8 says files were received; the floor exits 0.
  const bool exited = result.started && (who.kind == Kind::Tick ? (result.exitCode & 8) != 0
                                                                : result.exitCode == 0);
  const long left = LeftInInbound(root);
  if (!exited || left != 0) {
    std::fprintf(stderr, "  %s failed: %s exit %d, %ld entries left in the inbound\n",
                 who.label.c_str(), result.error.c_str(), result.exitCode, left);
    return false;
  }
  (*results)[who.label].push_back(took);
  std::fprintf(stderr, "  %-12s %8.3f s wall %8.3f s CPU\n", who.label.c_str(), took.wall, took.cpu);
  return true;
}

// cp of the received bytes into the area directories, one cp per area,
// then sync -f: the flush of the same file system that the floor's syncfs
// does, so "cp + sync" is the plain copy made durable.
bool RunCp(const Load& load, const std::string& root, Results* results) {
  std::vector<std::vector<std::string>> commands;
  for (int a = 0; a < load.areas; ++a) {
    std::vector<std::string> argv{"cp"};
    for (int i = a; i < load.tics; i += load.areas) argv.push_back("in/" + Numbered("F", i, ".BIN"));
    argv.push_back("areas/" + AreaTag(a));
    commands.push_back(std::move(argv));
  }
  const Stopwatch watch;
  for (const std::vector<std::string>& argv : commands) {
    const zorvik::ProgramResult result = zorvik::RunProgram(argv, root);
    if (!result.started || result.exitCode != 0) {
      std::fprintf(stderr, "  cp failed: %s exit %d\n", result.error.c_str(), result.exitCode);
      return false;
    }
  }
  const Sample copied = watch.Read();
  const zorvik::ProgramResult synced = zorvik::RunProgram({"sync", "-f", "."}, root);
  const Sample durable = watch.Read();
  if (!synced.started || synced.exitCode != 0) {
    std::fprintf(stderr, "  sync failed: %s exit %d\n", synced.error.c_str(), synced.exitCode);
    return false;
  }
  (*results)["cp"].push_back(copied);
  (*results)["cp + sync"].push_back(durable);
  std::fprintf(stderr, "  %-12s %8.3f s wall %8.3f s CPU, with sync %8.3f s wall\n", "cp",
               copied.wall, copied.cpu, durable.wall);
  return true;
}

// One timed step on a node of its own.
bool RunStep(const Contender& who, const Load& load, const Options& options, Results* results) {
  const std::string root =
      options.tmp + "/zorvik-tick-bench-" + std::to_string(::getpid()) + "-" + load.name;
  RemoveNode(root);
  const auto start = std::chrono::steady_clock::now();
  bool ok = GenerateNode(root, load, who.kind != Kind::Cp, who.baseOff);
  if (!ok) std::fprintf(stderr, "  cannot generate the node in %s\n", root.c_str());
  const std::chrono::duration<double> generated = std::chrono::steady_clock::now() - start;
  std::fprintf(stderr, "  %-12s node generated in %.1f s\n", who.label.c_str(), generated.count());
  if (ok) ok = who.kind == Kind::Cp ? RunCp(load, root, results) : RunTick(who, root, results);
  RemoveNode(root);
  return ok;
}

// ---- Reports ------------------------------------------------------------

struct Target {
  std::string text;
  double measured;
  double limit;
};
std::vector<Target> targets;

void AddTarget(const std::string& text, double measured, double limit) {
  targets.push_back({text, measured, limit});
}

void PrintTimes(const Results& results, const std::vector<std::string>& labels) {
  std::printf("  %-22s %21s %21s\n", "", "wall s (min / median)", "CPU s (min / median)");
  for (const std::string& label : labels) {
    auto found = results.find(label);
    if (found == results.end() || found->second.empty()) continue;
    const Stats s = Summarise(found->second);
    std::printf("  %-22s %9.3f / %9.3f %9.3f / %9.3f\n", label.c_str(), s.wallMin, s.wallMedian,
                s.cpuMin, s.cpuMedian);
  }
}

bool Has(const Results& results, const std::string& label) {
  auto found = results.find(label);
  return found != results.end() && !found->second.empty();
}

// Prints zorvik / other for wall and CPU, medians and (in brackets)
// minimums; returns the median ratios.
Sample PrintRatio(const Results& results, const std::string& of, const std::string& to) {
  const Stats a = Summarise(results.at(of));
  const Stats b = Summarise(results.at(to));
  const Sample median{a.wallMedian / b.wallMedian, a.cpuMedian / b.cpuMedian};
  std::printf("  %-22s %12.2f (%6.2f) %12.2f (%6.2f)\n", (of + " / " + to).c_str(), median.wall,
              a.wallMin / b.wallMin, median.cpu, a.cpuMin / b.cpuMin);
  return median;
}

void ReportLoad(const Load& load, const Results& results, bool baseline) {
  std::printf("\n%s: %s\n", load.name.c_str(), Describe(load).c_str());
  PrintTimes(results, {"zorvik", kNoBase, "before", kFloor, kFloorSha, "cp", "cp + sync"});
  if (!Has(results, "zorvik")) return;
  std::printf("  %-22s %21s %21s\n", "ratio", "wall median (min)", "CPU median (min)");
  Sample toFloor{}, toCp{}, toBefore{}, toNoBase{}, toFloorSha{}, noBaseToFloor{};
  if (Has(results, kNoBase)) toNoBase = PrintRatio(results, "zorvik", kNoBase);
  // The same file work on both sides: zorvik hashes every received file for
  // its base, floor+sha256 too; "no base" hashes nothing more, nor does the
  // plain floor. zorvik / floor (the first row ever printed) is kept for
  // comparison with earlier reports.
  if (Has(results, kFloorSha)) toFloorSha = PrintRatio(results, "zorvik", kFloorSha);
  if (Has(results, kNoBase) && Has(results, kFloor))
    noBaseToFloor = PrintRatio(results, kNoBase, kFloor);
  if (Has(results, kFloor)) toFloor = PrintRatio(results, "zorvik", kFloor);
  if (Has(results, "cp")) {
    toCp = PrintRatio(results, "zorvik", "cp");
    PrintRatio(results, "zorvik", "cp + sync");
  }
  if (baseline && Has(results, "before")) toBefore = PrintRatio(results, "zorvik", "before");
  if (load.name == "64k" || load.name == "4k") {
    const std::string name = load.name + ": ";
    if (Has(results, kFloorSha)) {
      AddTarget(name + "wall <= 1.3x floor+sha256 (the same file work)", toFloorSha.wall, 1.3);
      AddTarget(name + "CPU <= 1.5x floor+sha256 (the same file work)", toFloorSha.cpu, 1.5);
    }
    if (Has(results, kNoBase) && Has(results, kFloor)) {
      AddTarget(name + "no base: wall <= 1.3x floor", noBaseToFloor.wall, 1.3);
      AddTarget(name + "no base: CPU <= 1.5x floor", noBaseToFloor.cpu, 1.5);
    }
  }
  if (load.name == "64k") {
    if (Has(results, kFloor))
      AddTarget("64k: wall <= 1.3x floor (no SHA-256; zorvik hashes for its base)", toFloor.wall,
                1.3);
    if (Has(results, "before")) AddTarget("64k: CPU <= 0.5x before", toBefore.cpu, 0.5);
    else targets.push_back({"64k: CPU <= 0.5x before (no --baseline given)", -1, 0.5});
  } else if (load.name == "4k" && Has(results, kNoBase)) {
    AddTarget("4k: CPU <= 1.15x the same run with FileBase Off", toNoBase.cpu, 1.15);
  } else if (load.name == "8m" && Has(results, "cp")) {
    AddTarget("8m: wall <= 0.5x cp", toCp.wall, 0.5);
  }
}

Sample PerTicMs(const Results& results, const std::string& label, int tics) {
  const Stats s = Summarise(results.at(label));
  return {s.wallMedian * 1000 / tics, s.cpuMedian * 1000 / tics};
}

void ReportScaling(const std::vector<Load>& loads, const Results& results,
                   const std::vector<Contender>& who) {
  std::printf("\nscaling: 4 KiB files over 100 areas, 5 downlinks; ms per TIC (median; min)\n");
  std::printf("  %-40s %21s %21s\n", "", "wall ms/TIC", "CPU ms/TIC");
  for (const Contender& each : who) {
    for (const Load& load : loads) {
      const std::string label = each.label + " " + load.name;
      if (!Has(results, label)) continue;
      const Stats s = Summarise(results.at(label));
      std::string row = each.label + ", " + std::to_string(load.tics) + " TICs";
      if (load.listed > 0) row += ", areas listing " + std::to_string(load.listed);
      std::printf("  %-40s %11.3f (%7.3f) %11.3f (%7.3f)\n", row.c_str(),
                  s.wallMedian * 1000 / load.tics, s.wallMin * 1000 / load.tics,
                  s.cpuMedian * 1000 / load.tics, s.cpuMin * 1000 / load.tics);
    }
  }
  for (const Contender& each : who) {
    const std::string small = each.label + " 200", large = each.label + " 20000";
    const std::string empty = each.label + " 2000", listed = each.label + " 2000-listed";
    const bool mine = each.label == "zorvik";
    if (Has(results, small) && Has(results, large)) {
      const Sample a = PerTicMs(results, large, 20000), b = PerTicMs(results, small, 200);
      std::printf("  %-40s %21.2f %21.2f\n", (each.label + " 20000 / 200 per TIC").c_str(),
                  a.wall / b.wall, a.cpu / b.cpu);
      if (mine) {
        AddTarget("scaling: wall per TIC, 20000 vs 200 TICs, within 20%", a.wall / b.wall, 1.2);
        AddTarget("scaling: CPU per TIC, 20000 vs 200 TICs, within 20%", a.cpu / b.cpu, 1.2);
      }
    }
    if (Has(results, empty) && Has(results, listed)) {
      const Sample a = PerTicMs(results, listed, 2000), b = PerTicMs(results, empty, 2000);
      std::printf("  %-40s %21.2f %21.2f\n", (each.label + " listed / empty per TIC").c_str(),
                  a.wall / b.wall, a.cpu / b.cpu);
      if (mine) {
        AddTarget("scaling: wall per TIC, areas listing files vs empty, within 20%",
                  a.wall / b.wall, 1.2);
        AddTarget("scaling: CPU per TIC, areas listing files vs empty, within 20%", a.cpu / b.cpu,
                  1.2);
      }
    }
  }
}

void ReportTargets() {
  if (targets.empty()) return;
  std::printf("\ntargets (median ratios)\n");
  for (const Target& each : targets) {
    if (each.measured < 0) {
      std::printf("  %-66s %6s  not measured\n", each.text.c_str(), "-");
      continue;
    }
    std::printf("  %-66s %6.2f  %s\n", each.text.c_str(), each.measured,
                each.measured <= each.limit ? "met" : "NOT met");
  }
}

// ---- Driving ------------------------------------------------------------

// The table loads: every contender on every repetition, in turn.
bool RunTableLoad(const Load& load, const std::vector<Contender>& who, const Options& options) {
  std::fprintf(stderr, "%s: %s\n", load.name.c_str(), Describe(load).c_str());
  Results results;
  bool ok = true;
  for (int rep = 1; rep <= options.reps && ok; ++rep) {
    std::fprintf(stderr, " repetition %d of %d\n", rep, options.reps);
    for (const Contender& each : who) ok = RunStep(each, load, options, &results) && ok;
  }
  ReportLoad(load, results, !options.baseline.empty());
  std::fflush(stdout);
  return ok;
}

bool RunScaling(const Options& options, const std::vector<Contender>& zorviks, int listed) {
  const std::vector<Load> loads = ScalingLoads(listed);
  Results results;
  bool ok = true;
  for (int rep = 1; rep <= options.reps && ok; ++rep) {
    std::fprintf(stderr, "scaling: repetition %d of %d\n", rep, options.reps);
    for (const Load& load : loads) {
      std::fprintf(stderr, " %s\n", Describe(load).c_str());
      for (const Contender& each : zorviks) {
        Results one;
        ok = RunStep(each, load, options, &one) && ok;
        for (const Sample& s : one[each.label]) results[each.label + " " + load.name].push_back(s);
      }
    }
  }
  ReportScaling(loads, results, zorviks);
  std::fflush(stdout);
  return ok;
}

std::string FileSystemType(const std::string& dir) {
  struct statfs fs {};
  if (::statfs(dir.c_str(), &fs) != 0) return "unknown";
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    default: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(fs.f_type));
      return hex;
    }
  }
}

void PrintHeader(const Options& options, int reps) {
  std::string load = "?";
  if (FILE* in = std::fopen("/proc/loadavg", "r")) {
    char line[128];
    if (std::fgets(line, sizeof line, in)) {
      load = line;
      while (!load.empty() && load.back() == '\n') load.pop_back();
    }
    std::fclose(in);
  }
  std::printf("tick_bench: %d repetitions, node under %s (%s), %ld cores, load %s\n", reps,
              options.tmp.c_str(), FileSystemType(options.tmp).c_str(), ::sysconf(_SC_NPROCESSORS_ONLN),
              load.c_str());
  std::printf("  zorvik: %s\n", options.binary.c_str());
  if (!options.baseline.empty()) std::printf("  before: %s\n", options.baseline.c_str());
  std::printf("  floor : %s\n", options.floor.c_str());
}

int Usage() {
  std::fprintf(stderr,
               "usage: tick_bench [--load 64k|4k|4k-20000|8m|scaling]... [--reps N]\n"
               "                  [--baseline PATH] [--binary PATH] [--floor PATH]\n"
               "                  [--areas A] [--tics N] [--size BYTES] [--downlinks D] [--listed L]\n"
               "                  [--generate DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  Load custom{"custom"};
  bool wantCustom = false;
  int listed = 10000;
  std::vector<std::string> names;
  std::string generateOnly;
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[i + 1];
    const long number = std::atol(value.c_str());
    if (option == "--load") names.push_back(value);
    else if (option == "--reps") options.reps = static_cast<int>(std::max(1L, number));
    else if (option == "--baseline") options.baseline = value;
    else if (option == "--binary") options.binary = value;
    else if (option == "--floor") options.floor = value;
    else if (option == "--generate") generateOnly = value;
    else if (option == "--listed") listed = custom.listed = static_cast<int>(std::max(0L, number));
    else if (option == "--areas") custom.areas = static_cast<int>(std::max(1L, number));
    else if (option == "--tics") custom.tics = static_cast<int>(std::max(1L, number));
    else if (option == "--size") custom.size = std::strtoull(value.c_str(), nullptr, 10);
    else if (option == "--downlinks") custom.downlinks = static_cast<int>(std::max(0L, number));
    else return Usage();
    if (option == "--areas" || option == "--tics" || option == "--size" || option == "--downlinks")
      wantCustom = true;
  }
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  if (options.binary.empty()) options.binary = (here / "zorvik").string();
  if (options.floor.empty()) options.floor = (here / "tick_floor").string();
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') options.tmp = tmp;

  std::vector<Load> loads;
  bool scaling = false;
  if (names.empty() && !wantCustom) names = {"64k", "4k", "4k-20000", "8m"};
  for (const std::string& name : names) {
    if (name == "scaling") {
      scaling = true;
      continue;
    }
    auto found = std::find_if(TableLoads().begin(), TableLoads().end(),
                              [&](const Load& load) { return load.name == name; });
    if (found == TableLoads().end()) {
      std::fprintf(stderr, "unknown load %s\n", name.c_str());
      return Usage();
    }
    loads.push_back(*found);
  }
  if (wantCustom) loads.push_back(custom);
  if (scaling) {
    const std::vector<Load> more = ScalingLoads(listed);
    if (!generateOnly.empty()) loads.insert(loads.end(), more.begin(), more.end());
  }

  // A node to profile by hand: the first load's, left in place.
  if (!generateOnly.empty()) {
    if (loads.empty()) return Usage();
    if (!GenerateNode(generateOnly, loads.front(), true)) return 1;
    std::printf("%s: %s\n", generateOnly.c_str(), Describe(loads.front()).c_str());
    return 0;
  }

  std::vector<Contender> zorviks{{"zorvik", Kind::Tick, options.binary}};
  if (!options.baseline.empty()) zorviks.push_back({"before", Kind::Tick, options.baseline});
  std::vector<Contender> everyone = zorviks;
  // What the file base costs: the same binary on the same node without it.
  everyone.push_back({kNoBase, Kind::Tick, options.binary, true});
  everyone.push_back({kFloor, Kind::Floor, options.floor});
  everyone.push_back({kFloorSha, Kind::Floor, options.floor, false, {"--sha256"}});
  everyone.push_back({"cp", Kind::Cp, "cp"});

  RemoveAbandonedNodes(options.tmp);
  PrintHeader(options, options.reps);
  bool ok = true;
  for (const Load& load : loads) ok = RunTableLoad(load, everyone, options) && ok;
  if (scaling) ok = RunScaling(options, zorviks, listed) && ok;
  ReportTargets();
  return ok ? 0 : 1;
}
