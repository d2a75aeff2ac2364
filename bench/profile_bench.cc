// Load, save and lookup speed of the profile store for large configurations.
//
// Prints, for configurations of 1,000, 5,000 and 20,000 areas: the time to
// load and to save ZORVIK.CFG, selections of a section by name per second
// (with a value read), a full iteration over the areas by prefix, and the
// time of a lookup that walks the section list (prefix search for the last
// area), which shows how a list walk grows with the number of areas; then
// the validation every command runs at its start, and one link (a node
// appended to one area's Downlinks) saved, with the count of lines that
// save changed (1: only the edited line is written anew).
//
// Usage: profile_bench [areas ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "core/config_check.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "platform/fs.h"

namespace zorvik {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of this process: on a shared, busy machine the wall time
// mostly measures the other processes.
double CpuSecondsSince(std::clock_t start) {
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

std::string AreaTag(int i) {
  return "FILES." + std::to_string(i);
}

// A configuration like a big node's: [MAIN], nodes, and areas with a comment
// line, five keys and a three-line downlink list each.
std::string MakeConfig(int areas) {
  std::string text =
      "; Zorvik/2 configuration\r\n[MAIN]\r\nHoldDir /node/hold\r\nDupeDir /node/dupe\r\n"
      "SYSOP Bench Sysop\r\nRAIDALIAS Zorvik\r\nDEFAULTORIGIN Bench\r\n"
      "DEFAULTSUBJECT New files\r\nADDRESS 2:240/1\r\nINBOUND /node/in\r\n"
      "NETMAIL /node/netmail\r\n";
  for (int i = 0; i < 50; ++i) {
    text += "[DOWNLINK 2:240/" + std::to_string(100 + i) + ".0]\r\nPassword secret\r\n";
  }
  for (int i = 0; i < areas; ++i) {
    std::string tag = AreaTag(i);
    text += "\r\n; area " + tag + "\r\n[AREA " + tag + "]\r\n";
    text += "Path           /srv/files/" + tag + "\r\n";
    text += "Desc           Files of area " + tag + "\r\n";
    text += "Group          G" + std::to_string(i % 20) + "\r\n";
    text += "Flags          Crc32 Diz\r\n";
    text +=
        "Downlinks      2:240/100.0 2:240/101.0 2:240/102.0 2:240/103.0\r\n"
        "               2:240/104.0 2:240/105.0 2:240/106.0 2:240/107.0\r\n"
        "               2:240/108.0\r\n";
  }
  return text;
}

void RunSize(const std::string& dir, int areas) {
  std::string path = dir + "/ZORVIK.CFG";
  std::string config = MakeConfig(areas);
  if (!WriteFileAtomic(path, config)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }

  auto start = Clock::now();
  std::clock_t cpuStart = std::clock();
  if (!ProfileLoad(path))
    std::exit(1);
  double loadSeconds = SecondsSince(start);
  double loadCpuSeconds = CpuSecondsSince(cpuStart);

  start = Clock::now();
  cpuStart = std::clock();
  if (!ProfileSave(path))
    std::exit(1);
  double saveSeconds = SecondsSince(start);
  double saveCpuSeconds = CpuSecondsSince(cpuStart);

  std::mt19937 random(42);
  std::uniform_int_distribution<int> pick(0, areas - 1);
  const int lookups = 200000;
  std::vector<std::string> names;
  names.reserve(lookups);
  for (int i = 0; i < lookups; ++i)
    names.push_back("area " + AreaTag(pick(random)));
  std::size_t found = 0;
  start = Clock::now();
  for (const std::string& name : names) {
    if (ProfileSelectSection(name) && ProfileGetValue("PATH"))
      ++found;
  }
  double lookupSeconds = SecondsSince(start);

  start = Clock::now();
  int iterated = 0;
  for (bool ok = ProfileSelectFirstSection("AREA "); ok; ok = ProfileSelectNextSection("AREA ")) {
    ++iterated;
  }
  double iterateSeconds = SecondsSince(start);

  const int walks = 200;
  std::string last = "AREA " + AreaTag(areas - 1);
  start = Clock::now();
  for (int i = 0; i < walks; ++i) {
    if (!ProfileSelectFirstSection(last))
      std::exit(1);
  }
  double walkSeconds = SecondsSince(start) / walks;

  ConfigPath = path;
  cpuStart = std::clock();
  const std::size_t findings = ValidateConfiguration().size();
  double validateCpuSeconds = CpuSecondsSince(cpuStart);

  const std::string before = ReadWholeFile(path).value_or("");
  cpuStart = std::clock();
  if (!ProfileSelectSection("AREA " + AreaTag(areas / 2)) ||
      !ProfileAppendWrapped("Downlinks", " 2:240/149.0", 60) || !ProfileSave(path)) {
    std::exit(1);
  }
  double linkCpuSeconds = CpuSecondsSince(cpuStart);
  const std::string after = ReadWholeFile(path).value_or("");
  std::size_t changedLines = 0;
  for (std::size_t a = 0, b = 0; a < before.size() && b < after.size();) {
    std::size_t aEnd = before.find('\n', a);
    std::size_t bEnd = after.find('\n', b);
    if (before.compare(a, aEnd - a, after, b, bEnd - b) != 0)
      ++changedLines;
    a = aEnd + 1;
    b = bEnd + 1;
  }

  std::printf(
      "%6d areas  validate cpu %6.1f ms (%zu findings)  link+save cpu %6.1f ms (%zu line%s "
      "changed)\n",
      areas, validateCpuSeconds * 1e3, findings, linkCpuSeconds * 1e3, changedLines,
      changedLines == 1 ? "" : "s");
  std::printf(
      "%6d areas %7.0f KiB  load %6.1f ms (cpu %6.1f)  save %6.1f ms (cpu %6.1f)"
      "  by-name %8.0f lookups/s (%zu found)  iterate %5.2f ms (%d)  list walk %6.1f us\n",
      areas, static_cast<double>(config.size()) / 1024.0, loadSeconds * 1e3, loadCpuSeconds * 1e3,
      saveSeconds * 1e3, saveCpuSeconds * 1e3, lookups / lookupSeconds, found, iterateSeconds * 1e3,
      iterated, walkSeconds * 1e6);
}

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i)
    sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty())
    sizes = {1000, 5000, 20000};

  std::error_code error;
  std::filesystem::path dir = std::filesystem::temp_directory_path(error) /
                              ("zorvik_profile_bench_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "cannot create %s\n", dir.c_str());
    return 1;
  }
  for (int areas : sizes) {
    if (areas > 0)
      zorvik::RunSize(dir.string(), areas);
  }
  std::filesystem::remove_all(dir, error);
  return 0;
}
