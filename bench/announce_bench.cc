// Speed of building the new-file announcements at the end of a tick run.
//
//   announce_bench [files [areas]]     default: 5000 files in 500 areas
//
// A hub that takes in a few thousand files a night in hundreds of areas
// lists them all in one announcement; every block looks through the whole
// list of the run. Each figure is the best of three runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "messages/announce.h"
#include "bench_timing.h"

namespace {

using zorvik::bench::BestSeconds;

using namespace zorvik;

void Bench(int files, int areas, bool groupMode) {
  std::vector<AnnounceBlockSource> blocks;
  const int groups = areas / 10 + 1;
  for (int i = 0; i < (groupMode ? groups : areas); ++i) {
    blocks.push_back({(groupMode ? "GROUP" : "AREA") + std::to_string(i), "Description"});
  }
  std::vector<AnnounceEntry> entries;
  for (int i = 0; i < files; ++i) {
    const int area = i % areas;
    entries.push_back({"FILE" + std::to_string(i) + ".ZIP",
                       123456,
                       "A description of the file that is long enough to be wrapped once or "
                       "twice in the listing of the announcement",
                       "GROUP" + std::to_string(area / 10),
                       "AREA" + std::to_string(area),
                       {"NEWS", "LOCAL"},
                       {}});
  }
  AnnounceLayout layout;
  layout.announceTag = "NEWS";
  layout.groupMode = groupMode;
  layout.maxMsgLen = 8000;
  layout.subject = "New files";
  layout.origin = "Bench node";
  layout.akaText = "2:240/1";
  std::size_t parts = 0;
  std::size_t bytes = 0;
  const double seconds = BestSeconds([&] {
    const std::vector<AnnouncePart> composed = ComposeAnnouncement(layout, blocks, entries);
    parts = composed.size();
    bytes = 0;
    for (const AnnouncePart& part : composed)
      bytes += part.body.size();
  });
  std::printf("  %-5s mode, %d files in %zu blocks  %8.1f ms  (%zu parts, %.1f MB of text)\n",
              groupMode ? "Group" : "Area", files, blocks.size(), seconds * 1e3, parts,
              bytes / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int areas = argc > 2 ? std::atoi(argv[2]) : 500;
  if (files <= 0 || areas <= 0) {
    std::fprintf(stderr, "usage: announce_bench [files [areas]]\n");
    return 1;
  }
  std::printf("New-file announcements\n");
  Bench(files, areas, false);
  Bench(files, areas, true);
  return 0;
}
