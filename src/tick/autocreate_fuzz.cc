// Autocreates areas from arbitrary tags and checks where they may land: an
// area that is created has a section only with a directory that exists,
// lies inside AutoCreateDir and neither is, holds nor lies in the node's own
// directories or another area's; a refused tag leaves no section and no
// directory outside AutoCreateDir. The tag's directory name never holds "."
// or ".." levels or empty ones.
//
// Input: one byte for NewAreaStyle (its low bits pick IgnoreDot,
// IgnoreUnder), then the tag. Files go to /dev/shm when it is there and are
// removed at exit.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "platform/dir_search.h"
#include "platform/fs.h"
#include "tic/tic_file.h"
#include "tick/area_resolution.h"
#include "tick/tick_run.h"

namespace {

using namespace zorvik;

// Set once; a namespace-scope string outlives the exit handler that
// removes the directory it names.
std::string rootPath;

const std::string& Root() {
  if (!rootPath.empty()) return rootPath;
  rootPath = [] {
    const std::string base = IsDirectory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string path = base + "/zorvik-autocreate-fuzz-" + std::to_string(::getpid()) + "-" +
                       std::to_string(std::random_device{}());
    for (const char* sub : {"in", "hatch", "out", "hold", "temp", "pass", "dupe", "new/EXIST"}) {
      if (!MakeDirectories(path + "/" + sub)) std::abort();
    }
    std::atexit([] { (void)RemoveTree(rootPath); });
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    return path;
  }();
  return rootPath;
}

bool Overlap(const std::string& a, const std::string& b) {
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  return longer.compare(0, shorter.size(), shorter) == 0 &&
         (longer.size() == shorter.size() || longer[shorter.size()] == '/');
}

void CheckDirectoryName(std::string_view name) {
  if (name.empty()) return;
  if (name.front() == '/' || name.back() == '/') std::abort();
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") std::abort();
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 400) return 0;
  const std::string& root = Root();
  const std::string style = std::string(data[0] & 1 ? "IgnoreDot " : "") +
                            (data[0] & 2 ? "IgnoreUnder" : "TreeFromUnder");
  const std::string tag(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Tags with path characters are refused before they become names.
  if (tag.find_first_of(":/\\") == std::string::npos) {
    CheckDirectoryName(AreaDirectoryName(tag, style));
  }
  if (tag.find('\n') != std::string::npos || EqualsNoCase(tag, "EXIST")) return 0;

  ConfigPath = root + "/ZORVIK.CFG";
  ProfileLoadFromText("[MAIN]\nAddress 2:240/1\n[UPLINK 2:2476/8.0]\nPassword P\n"
                      "Autocreate NEW\nNewAreaStyle " + style + "\n"
                      "[AREA EXIST]\nGroup NEW\nPath " + root + "/new/EXIST\n");
  const std::string newAreas = root + "/new";
  TickDirs = TickRunDirs{};
  TickDirs.newAreas = newAreas;
  TickDirs.hatchDir = root + "/hatch";
  TickDirs.mailerBase = root + "/out";
  TickDirs.tempDir = root + "/temp";
  TickDirs.passthru = root + "/new/pass";
  MainSettings.inboundDirs = {root + "/in", TickDirs.hatchDir};
  MainSettings.holdDir = root + "/hold";
  MainSettings.dupeDir = root + "/dupe";

  TicRecord tic;
  tic.file = "X.ZIP";
  tic.from = "2:2476/8";
  tic.password = "P";
  tic.area = tag;
  UplinkSettings uplink;
  if (IdentifySender(tic, root + "/in", &uplink) != TicOutcome::Proceed) std::abort();
  const TicOutcome outcome = ResolveArea(tic, uplink);
  const bool created = ProfileSelectSection("AREA " + tag);
  if (created != (outcome == TicOutcome::Proceed)) std::abort();
  if (created) {
    const std::optional<std::string> path = ProfileGetValue("Path");
    if (!path || !IsDirectory(*path)) std::abort();
    const std::string resolved = ResolvedPath(*path).value_or("");
    const std::string parent = ResolvedPath(newAreas).value_or("");
    if (resolved.size() <= parent.size() || !Overlap(resolved, parent)) std::abort();
    for (const char* reserved : {"in", "hatch", "out", "hold", "temp", "dupe", "new/pass",
                                 "new/EXIST"}) {
      if (Overlap(resolved, ResolvedPath(root + "/" + reserved).value_or(""))) std::abort();
    }
  }
  // Nothing is made beside the node's directories but below NewAreas.
  const auto top = ListDirectory(root, "*", kAttrDirectory | kAttrHidden);
  if (!top) std::abort();
  for (const DirEntry& entry : *top) {
    static const std::set<std::string> kExpected = {"in",   "hatch", "out", "hold",      "temp",
                                                    "pass", "dupe",  "new", "ZORVIK.CFG"};
    if (kExpected.count(entry.name) == 0) std::abort();
  }
  (void)RemoveTree(newAreas);
  if (!MakeDirectories(newAreas + "/EXIST")) std::abort();
  return 0;
}
