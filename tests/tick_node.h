// A throw-away node directory for tick-run scenarios: configuration, inbound,
// outbound, areas, with helpers to receive files with their TICs and to run
// the built binary there.
//
//   TickNode node;                      // [MAIN] and one uplink, see kTickNodeMain
//   node.Configure("KILLONERROR Dupe\n", "[AREA FILES]\nGroup FILES\nPath areas/files\n");
//   node.Receive("news.zip", "data", TicText({{"File", "NEWS.ZIP"}, {"Area", "FILES"}}));
//   RunResult run = node.Tick();
//
// Configuration texts are written with LF and turned into CR LF.
#ifndef ZORVIK_TESTS_TICK_NODE_H_
#define ZORVIK_TESTS_TICK_NODE_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "test_util.h"

namespace zorvik::test {

// The [MAIN] section every scenario node starts from (relative directories:
// in, hatch, out, hold, dupe, pass, new, temp, netmail; log zorvik.log).
extern const char kTickNodeMain[];
// The uplink that sends the received files: 2:2476/7, password SECRET.
extern const char kTickNodeUplink[];

// A TIC text. Lines are written in the given order as "Key value\r\n".
// Missing From, Pw, Path and Seenby lines are added for the uplink
// (2:2476/7, SECRET) unless named with an empty value, which leaves them out.
std::string TicText(const std::vector<std::pair<std::string, std::string>>& lines);

class TickNode {
 public:
  TickNode();

  const std::string& root() const { return dir_.path(); }
  std::string Sub(const std::string& relative) const { return dir_.Sub(relative); }

  // Writes ZORVIK.CFG: kTickNodeMain plus mainExtra, kTickNodeUplink plus
  // uplinkExtra, then sections.
  void Configure(const std::string& mainExtra, const std::string& sections,
                 const std::string& uplinkExtra = "");
  // Writes a received file and its TIC (named after the file, .tic) into
  // the inbound directory dir.
  void Receive(const std::string& fileName, const std::string& contents, const std::string& tic,
               const std::string& dir = "in");
  // Runs `zorvik args` (default: tick) in the node directory, with the
  // clock pinned.
  RunResult Run(const std::vector<std::string>& args = {"tick"});

  std::string Log() const { return ReadFile(Sub("zorvik.log")); }
  std::string Config() const { return ReadFile(Sub("ZORVIK.CFG")); }

 private:
  TempDir dir_;
};

// Runs the zorvik binary like RunZorvik, but sends it SIGKILL after
// delayMicros (when it is still running). Returns the exit code (128 + 9
// when it was killed).
int RunZorvikKilledAfter(const std::string& workDir, const std::vector<std::string>& args,
                         long delayMicros);

}  // namespace zorvik::test

#endif  // ZORVIK_TESTS_TICK_NODE_H_
