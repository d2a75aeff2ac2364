// Cost of the administration commands on big nodes, to show that it grows
// linearly: no step walks the whole configuration (or a whole listing) once
// per area or per file.
//
//  - link: one node linked to every area of a group, on configurations of
//    5,000, 10,000 and 20,000 areas (every other area in the group); the time
//    includes loading and saving ZORVIK.CFG, as the command does.
//  - chkold: 25, 50 and 100 areas of 1,000 listed files each, a tenth of
//    them outdated; deleted ("30 Kill") or moved into one archive area
//    ("30 Move ARCHIVE").
//
// Beside each, its floor on the same node: for link a rewrite of ZORVIK.CFG
// (read whole, written to a temporary file, fsynced, renamed over it); for
// chkold, per area, one read of FILES.BBS, one lstat per listed file, the
// outdated files deleted (or renamed into the archive area, whose listing
// gets their lines) and the listing written anew and fsynced. Then the
// command's ratio to the floor, wall and CPU.
//
// Each figure is the best of three runs, each on a freshly built node. The
// commands' console lines go to /dev/null. The node lies in $ADMIN_BENCH_DIR,
// else in /dev/shm when there is one: on a disk, writing back the 100,000
// files of the setup would swamp chkold's own work (each of its fsyncs
// waits for all of them), and the figures are about how the work grows.
//
// Usage: admin_bench [link|chkold]...   (both when none is named)
// With ADMIN_BENCH_SHOW set in the environment the console lines are shown.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "admin/outdated_files.h"
#include "app/commands.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "platform/fs.h"

namespace zorvik {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 3;

constexpr char kMain[] =
    "[MAIN]\r\nADDRESS 2:240/1\r\nSYSOP Bench Sysop\r\nRAIDALIAS Zorvik\r\n"
    "DEFAULTORIGIN Bench\r\nDEFAULTSUBJECT New files\r\nHoldDir hold\r\nDupeDir dupe\r\n"
    "INBOUND in\r\nNETMAIL netmail\r\nMailerBase out\r\n"
    "[DOWNLINK 2:240/5.0]\r\nPassword secret\r\nGroups G\r\n[GROUP G]\r\n";

void Fail(const std::string& what) {
  std::fprintf(stderr, "admin_bench: %s\n", what.c_str());
  std::exit(1);
}

// Processor seconds (user and system) of the last TimeQuietly: on a shared,
// busy machine the wall time also measures the other processes.
double lastCpuSeconds = 0;

// Runs command with standard output on /dev/null; returns its seconds.
double TimeQuietly(const std::function<void()>& command) {
  if (std::getenv("ADMIN_BENCH_SHOW") != nullptr) {
    const auto start = Clock::now();
    command();
    lastCpuSeconds = 0;
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::fflush(stdout);
  const int saved = dup(1);
  const int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, 1);
  close(devNull);
  const auto start = Clock::now();
  const std::clock_t cpuStart = std::clock();
  command();
  std::fflush(stdout);
  lastCpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  dup2(saved, 1);
  close(saved);
  return seconds;
}

// Seconds (and lastCpuSeconds) of floor().
double TimeFloor(const std::function<bool()>& floor) {
  const auto start = Clock::now();
  const std::clock_t cpuStart = std::clock();
  if (!floor())
    Fail("the floor failed");
  lastCpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string ReadAll(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return text;
  char buffer[65536];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  return text;
}

bool WriteDurably(const std::string& path, const std::string& text) {
  const std::string temp = path + ".floor";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                  fsync(fd) == 0;
  close(fd);
  return ok && rename(temp.c_str(), path.c_str()) == 0;
}

// The floor of link: the configuration rewritten as it is, with the
// durability zorvik promises for ZORVIK.CFG: read whole (one read, sized
// from fstat), written to a temporary file, fsynced, renamed over it, and
// the directory fsynced so that the rename itself lasts.
bool FloorLink(const std::string& configPath) {
  const int in = open(configPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return false;
  struct stat st;
  if (fstat(in, &st) != 0 || st.st_size <= 0) {
    close(in);
    return false;
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  const bool read = ::read(in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(in);
  if (!read || !WriteDurably(configPath, text))
    return false;
  const std::string dir = configPath.substr(0, configPath.rfind('/'));
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0)
    return false;
  const bool synced = fsync(dirFd) == 0;
  close(dirFd);
  return synced;
}

// The floor of chkold in one area: the listing read, one lstat per listed
// file, the old ones deleted or moved into archiveDir, the listing rewritten.
bool FloorChkoldArea(const std::string& areaDir, std::time_t limit, const std::string& archiveDir,
                     std::string* archiveListing) {
  const std::string listing = ReadAll(areaDir + "/FILES.BBS");
  std::string kept;
  std::size_t at = 0;
  while (at < listing.size()) {
    std::size_t end = listing.find('\n', at);
    end = end == std::string::npos ? listing.size() : end + 1;
    const std::string line = listing.substr(at, end - at);
    at = end;
    const std::string name = line.substr(0, line.find(' '));
    const std::string path = areaDir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || st.st_mtime >= limit) {
      kept += line;
      continue;
    }
    if (archiveDir.empty()) {
      if (unlink(path.c_str()) != 0)
        return false;
    } else {
      if (rename(path.c_str(), (archiveDir + "/" + name).c_str()) != 0)
        return false;
      *archiveListing += line;
    }
  }
  return WriteDurably(areaDir + "/FILES.BBS", kept);
}

void StartNode(const std::string& dir, const std::string& config) {
  ResetSettings();
  ResetRunState();
  ConfigPath = dir + "/ZORVIK.CFG";
  if (!WriteFileAtomic(ConfigPath, config))
    Fail("cannot write " + ConfigPath);
  // HoldDir holds the file base, which chkold keeps up to date.
  if (!MakeDirectories(dir + "/hold"))
    Fail("cannot create " + dir + "/hold");
}

// The node logs, as a real one does: the command line run appends its
// lines, and reads [MAIN] for LOGFILE before it takes the lock.
std::string LinkConfig(const std::string& dir, int areas) {
  std::string text = kMain;
  text.insert(text.find('\n') + 1, "LOGFILE " + dir + "/zorvik.log\r\n");
  for (int i = 0; i < areas; ++i) {
    const std::string tag = "FILES." + std::to_string(i);
    text += "[AREA " + tag + "]\r\nPath /srv/" + tag + "\r\nGroup " + (i % 2 ? "G" : "OTHER") +
            "\r\nDesc Files of " + tag + "\r\nDownlinks 2:240/100.0 2:240/101.0 2:240/102.0\r\n";
  }
  return text;
}

struct Sample {
  double wall = 0;
  double cpu = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs args as a process with standard output on /dev/null (and ZORVIK_LOCK
// in dir); its wall and CPU seconds. The bench fails unless it exits 0.
Sample RunProcess(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& arg : copy)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  // posix_spawn, not fork: a fork would mark every page of this process
  // copy-on-write, and the in-process contenders would then pay a fault for
  // each page they write.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (std::getenv("ADMIN_BENCH_SHOW") == nullptr)
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  setenv("ZORVIK_LOCK", (dir + "/lock").c_str(), 1);
  std::fflush(stdout);
  const double cpuStart = ChildrenCpuSeconds();
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    Fail("cannot start " + args[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  Sample sample;
  sample.wall = std::chrono::duration<double>(Clock::now() - start).count();
  sample.cpu = ChildrenCpuSeconds() - cpuStart;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Fail(args[0] + " failed (status " + std::to_string(status) + ")");
  return sample;
}

struct LinkOptions {
  std::vector<int> areas;
  int reps = 7;
  std::string binary;  // zorvik run as a command line; none when empty
};

// The contenders of the link bench, run in turns within each repetition
// (the order moves by one each time), each on a node written anew just
// before it, so that every one finds ZORVIK.CFG fresh in the page cache.
void BenchLink(const std::string& dir, const LinkOptions& options) {
  std::printf("link 2:240/5 to group G (every other area), load and save included;\n"
              "%d reps in turns, medians (minimums), load average at the start: ",
              options.reps);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3)
    std::printf("%.2f %.2f %.2f", load[0], load[1], load[2]);
  std::printf("\n");
  const std::string config = dir + "/ZORVIK.CFG";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  struct Contender {
    std::string label;
    std::function<Sample()> run;
  };
  std::vector<Contender> contenders = {
      {"zorvik", [&]() {
         std::vector<std::string> args = {"zorvik", "LINK", "G", "5"};
         std::vector<char*> argv;
         for (std::string& arg : args)
           argv.push_back(arg.data());
         Sample sample;
         sample.wall = TimeQuietly(
             [&]() { LinkCommand(static_cast<int>(argv.size()), argv.data(), true); });
         sample.cpu = lastCpuSeconds;
         return sample;
       }},
      {"floor", [&]() {
         Sample sample;
         sample.wall = TimeFloor([&]() { return FloorLink(config); });
         sample.cpu = lastCpuSeconds;
         return sample;
       }},
  };
  if (!options.binary.empty()) {
    contenders.push_back({"zorvik LINK", [&]() {
                            return RunProcess(
                                {options.binary, "-q", "-c", config, "LINK", "G", "5"}, dir);
                          }});
    contenders.push_back(
        {"floor process", [&]() { return RunProcess({self, "--floor-link", config}, dir); }});
  }
  for (int areas : options.areas) {
    const std::string text = LinkConfig(dir, areas);
    std::vector<std::vector<Sample>> samples(contenders.size());
    for (int rep = 0; rep < options.reps; ++rep) {
      for (std::size_t k = 0; k < contenders.size(); ++k) {
        const std::size_t which = (k + static_cast<std::size_t>(rep)) % contenders.size();
        StartNode(dir, text);
        samples[which].push_back(contenders[which].run());
      }
    }
    auto summary = [&](std::size_t which, bool cpu) {
      std::vector<double> values;
      for (const Sample& sample : samples[which])
        values.push_back(cpu ? sample.cpu : sample.wall);
      return std::make_pair(Median(values), *std::min_element(values.begin(), values.end()));
    };
    std::printf("  %6d areas:\n", areas);
    for (std::size_t which = 0; which < contenders.size(); ++which) {
      const auto [wall, wallMin] = summary(which, false);
      const auto [cpu, cpuMin] = summary(which, true);
      std::printf("    %-14s wall %7.2f ms (%7.2f)  cpu %7.2f ms (%7.2f)\n",
                  contenders[which].label.c_str(), wall * 1e3, wallMin * 1e3, cpu * 1e3,
                  cpuMin * 1e3);
    }
    // Each zorvik row against the floor after it.
    for (std::size_t which = 0; which + 1 < contenders.size(); which += 2) {
      const auto [wall, wallMin] = summary(which, false);
      const auto [cpu, cpuMin] = summary(which, true);
      const auto [floorWall, floorWallMin] = summary(which + 1, false);
      const auto [floorCpu, floorCpuMin] = summary(which + 1, true);
      std::printf("    %-14s ratio to its floor: wall %5.2fx (%5.2fx)  cpu %5.2fx (%5.2fx)\n",
                  contenders[which].label.c_str(), wall / floorWall, wallMin / floorWallMin,
                  cpu / std::max(floorCpu, 1e-6), cpuMin / std::max(floorCpuMin, 1e-6));
    }
  }
}

void MakeArea(const std::string& areaDir, int files, int oldFiles, std::time_t old) {
  if (!MakeDirectories(areaDir))
    Fail("cannot create " + areaDir);
  std::string listing;
  for (int f = 0; f < files; ++f) {
    const std::string name = "FILE" + std::to_string(f) + ".ZIP";
    const std::string path = areaDir + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, "data", 4) != 4)
      Fail("cannot write " + path);
    close(fd);
    if (f < oldFiles) {
      struct timespec times[2] = {{old, 0}, {old, 0}};
      (void)utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    listing += name + " A file of the benchmark, number " + std::to_string(f) + "\r\n";
  }
  if (!WriteFileAtomic(areaDir + "/FILES.BBS", listing))
    Fail("cannot write the listing of " + areaDir);
}

void BenchChkold(const std::string& dir, bool move) {
  constexpr int kFiles = 1000;
  constexpr int kOld = 100;
  std::printf("chkold, %d files per area, %d of them outdated, %s\n", kFiles, kOld,
              move ? "moved into ARCHIVE" : "deleted");
  const std::time_t old = std::time(nullptr) - 100 * 86400;
  for (int areas : {25, 50, 100}) {
    std::string config = kMain;
    for (int i = 0; i < areas; ++i) {
      config += "[AREA A" + std::to_string(i) + "]\r\nPath " + dir + "/areas/a" +
                std::to_string(i) + "\r\nOutdated 30 " + (move ? "Move ARCHIVE" : "Kill") + "\r\n";
    }
    config += "[AREA ARCHIVE]\r\nPath " + dir + "/areas/archive\r\n";
    double best = 1e30;
    double bestCpu = 0;
    double floorBest = 1e30;
    double floorCpu = 0;
    const std::time_t limit = std::time(nullptr) - 30 * 86400;
    for (int run = 0; run < kRuns; ++run) {
      std::error_code error;
      std::filesystem::remove_all(dir + "/areas", error);
      for (int i = 0; i < areas; ++i)
        MakeArea(dir + "/areas/a" + std::to_string(i), kFiles, kOld, old);
      (void)MakeDirectories(dir + "/areas/archive");
      const double floor = TimeFloor([&]() {
        std::string archiveListing;
        const std::string archive = move ? dir + "/areas/archive" : "";
        for (int i = 0; i < areas; ++i) {
          if (!FloorChkoldArea(dir + "/areas/a" + std::to_string(i), limit, archive,
                               &archiveListing))
            return false;
        }
        return !move || WriteDurably(archive + "/FILES.BBS", archiveListing);
      });
      if (floor < floorBest) {
        floorBest = floor;
        floorCpu = lastCpuSeconds;
      }
      std::filesystem::remove_all(dir + "/areas", error);
      for (int i = 0; i < areas; ++i)
        MakeArea(dir + "/areas/a" + std::to_string(i), kFiles, kOld, old);
      StartNode(dir, config);
      const double seconds = TimeQuietly([]() { CheckOutdatedFiles(); });
      if (Errorlevel != kErrorlevelImported)
        Fail("chkold handled no file");
      if (seconds < best) {
        best = seconds;
        bestCpu = lastCpuSeconds;
      }
    }
    std::printf("  %4d areas: %8.3f s (cpu %.3f s)  %6.2f us per listed file  floor %7.3f s "
                "(cpu %.3f s)  ratio wall %5.2fx cpu %5.2fx\n",
                areas, best, bestCpu, best * 1e6 / (areas * kFiles), floorBest, floorCpu,
                best / floorBest, bestCpu / std::max(floorCpu, 1e-6));
  }
}

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--floor-link")
    return zorvik::FloorLink(argv[2]) ? 0 : 1;
  std::vector<std::string> which;
  zorvik::LinkOptions link;
  std::error_code error;
  const std::filesystem::path here =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  if (!error && std::filesystem::exists(here / "zorvik", error))
    link.binary = (here / "zorvik").string();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--areas" || arg == "--reps" || arg == "--binary") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--areas") {
        link.areas.push_back(std::atoi(value.c_str()));
      } else if (arg == "--reps") {
        link.reps = std::max(1, std::atoi(value.c_str()));
      } else {
        link.binary = value == "none" ? std::string() : value;
      }
    } else {
      which.push_back(arg);
    }
  }
  if (link.areas.empty())
    link.areas = {5000, 10000, 20000};
  if (which.empty())
    which = {"link", "chkold"};
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (const char* chosen = std::getenv("ADMIN_BENCH_DIR")) {
    base = chosen;
  } else if (std::filesystem::is_directory("/dev/shm", error)) {
    base = "/dev/shm";
  }
  const std::filesystem::path dir =
      base / ("zorvik_admin_bench_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir, error);
  if (error)
    zorvik::Fail("cannot create " + dir.string());
  for (const std::string& bench : which) {
    if (bench == "link") {
      zorvik::BenchLink(dir.string(), link);
    } else if (bench == "chkold") {
      zorvik::BenchChkold(dir.string(), false);
      zorvik::BenchChkold(dir.string(), true);
    }
  }
  std::filesystem::remove_all(dir, error);
  return 0;
}
