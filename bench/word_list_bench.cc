// Cost of the two list tests that every TIC and every request pays many
// times: ContainsWord over a node list (Downlinks of an area, seen-by
// checks) and StrFindNoCase over an option list, and of one log line
// (open, append, close).
//
// Node lists are in full form, one blank apart. The word looked for is the
// worst case of a list of 2:240/N.0 nodes: "2:240/1.0", whose text occurs in
// no other entry but whose prefix "2:240/1" starts a tenth of them, placed
// last; and an address that is not in the list at all.
//
// Usage: word_list_bench [nodes ...]   (default 10 100 1000 10000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/address.h"
#include "core/log.h"
#include "core/settings.h"

namespace zorvik {
namespace {

using Clock = std::chrono::steady_clock;

template <typename Fn>
double NanosPerCall(int calls, Fn&& fn) {
  auto start = Clock::now();
  for (int i = 0; i < calls; ++i) fn();
  std::chrono::duration<double, std::nano> took = Clock::now() - start;
  return took.count() / calls;
}

std::string NodeList(int nodes) {
  std::string list;
  for (int n = nodes; n >= 1; --n) {
    if (!list.empty()) list += ' ';
    list += FormatAddressFull(FidoAddress{2, 240, static_cast<std::uint16_t>(n), 0});
  }
  return list;
}

volatile bool sink;

void BenchLists(int nodes) {
  std::string list = NodeList(nodes);
  int calls = nodes >= 10000 ? 200 : 20000;
  double hit = NanosPerCall(calls, [&] { sink = ContainsWord(list, "2:240/1.0"); });
  double miss = NanosPerCall(calls, [&] { sink = ContainsWord(list, "2:241/1.0"); });
  double sub = NanosPerCall(calls, [&] { sink = StrFindNoCase(list, "2:241/1.0").has_value(); });
  std::printf("  %6d nodes (%7zu bytes): ContainsWord last %10.0f ns, absent %10.0f ns; "
              "StrFindNoCase absent %10.0f ns\n",
              nodes, list.size(), hit, miss, sub);
}

void BenchLog() {
  std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                     "/zorvik-log-bench.log";
  std::remove(path.c_str());
  MainSettings.logFile = path;
  const int lines = 20000;
  double perLine = NanosPerCall(lines, [] { WriteLog("2:240/1 sent NEWS.ZIP to 2:240/5"); });
  std::printf("  WriteLog: %.1f us per line (open, append, close), %d lines\n", perLine / 1000,
              lines);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10, 100, 1000, 10000};
  std::printf("word lists:\n");
  for (int nodes : sizes) zorvik::BenchLists(nodes);
  zorvik::BenchLog();
  return 0;
}
