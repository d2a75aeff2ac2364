// Cost of keeping FILES.BBS: one update that replaces a listed name (the
// whole listing rewritten through FILES.TM$ with fsync, the old one kept as
// FILES.BAK), one update that adds a new name within a deferred-sync batch
// as the tick run does (one appended line; the batch's flush counted in),
// and one lookup, for listings of growing length, next to the floor of
// writing a file of the same size with fsync (what any crash-safe rewrite
// has to pay).
//
// Every imported file costs one update of its area's listing, and every
// area of a dupe group costs one lookup per received file, so these figures
// bound what a big area adds to each TIC of a tick run: the append and the
// lookup should not grow with the listing.
//
// Usage: files_bbs_bench [lines ...]   (default 1000 10000 50000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/settings.h"
#include "platform/fs.h"
#include "listing/files_bbs.h"

namespace zorvik {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string FileName(int i) { return "FILE" + std::to_string(i) + ".ZIP"; }

std::string MakeListing(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += FileName(i) + " [ 0] A description of about sixty characters for file " +
            std::to_string(i) + "\r\n";
  }
  return text;
}

void RunSize(const std::string& dir, int lines) {
  const std::string listing = MakeListing(lines);
  if (!WriteFileAtomic(dir + "/FILES.BBS", listing)) {
    std::fprintf(stderr, "cannot write the listing\n");
    std::exit(1);
  }
  const int rounds = lines >= 50000 ? 20 : 50;

  Clock::time_point start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    // Replaces an existing entry, so the listing keeps its length.
    if (!FilesBbsUpdate(dir, FileName(i), std::nullopt, std::string("A new description"), 128,
                        true)) {
      std::fprintf(stderr, "update failed\n");
      std::exit(1);
    }
  }
  const double update = SecondsSince(start) / rounds;

  // Many new names, as a batch of TICs brings them: the first one reads the
  // listing the rewrites above left.
  const int appends = 1000;
  start = Clock::now();
  SetDeferredSync(true);
  for (int i = 0; i < appends; ++i) {
    if (!FilesBbsUpdate(dir, "NEW" + std::to_string(i) + ".ZIP", std::nullopt,
                        std::string("A new description"), 128, true)) {
      std::fprintf(stderr, "update failed\n");
      std::exit(1);
    }
  }
  if (!SyncDeferredWrites()) std::exit(1);
  SetDeferredSync(false);
  const double append = SecondsSince(start) / appends;

  start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    if (!WriteFileAtomic(dir + "/FLOOR.TXT", listing)) std::exit(1);
  }
  const double floor = SecondsSince(start) / rounds;

  start = Clock::now();
  int found = 0;
  for (int i = 0; i < rounds; ++i) {
    // The worst case: a name that is not listed walks the whole file.
    if (FilesBbsLookup(dir, "MISSING.ZIP")) ++found;
  }
  const double lookup = SecondsSince(start) / rounds;

  std::printf("%6d lines %8.1f KiB: update %8.3f ms, floor (write+fsync) %8.3f ms, "
              "ratio %5.2f; new name in a batch %8.3f ms; lookup miss %8.3f ms\n",
              lines, listing.size() / 1024.0, update * 1e3, floor * 1e3, update / floor,
              append * 1e3, lookup * 1e3);
  if (found != 0) std::printf("unexpected lookup hit\n");
}

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000, 50000};
  zorvik::MainSettings.downloadCounter = "[ 0]";
  zorvik::MainSettings.downloadCounterColumn = 14;

  std::error_code ec;
  std::string dir = (std::filesystem::temp_directory_path(ec) / "zorvik-files-bbs-bench").string();
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  for (int lines : sizes) zorvik::RunSize(dir, lines);
  std::filesystem::remove_all(dir, ec);
  return 0;
}
