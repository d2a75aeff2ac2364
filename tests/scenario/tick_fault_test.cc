// A tick run over 50 received files killed with SIGKILL at many moments,
// then run again to the end: no received file is lost, no area holds a
// partial file, every FILES.BBS is whole; and after the last run no good
// TIC is set aside, every file is listed and every downlink has each of its
// files exactly once.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_util.h"
#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

constexpr int kTics = 50;
constexpr int kTrials = 15;  // two kills each

constexpr char kSections[] =
    "[AREA PLAIN]\nGroup FILES\nPath areas/plain\nUplinks 2:2476/7.0\n"
    "[AREA SHARED]\nGroup FILES\nPath areas/shared\nUplinks 2:2476/7.0\nDownlinks 2:240/1.0\n"
    "[AREA PASS]\nGroup FILES\nPath areas/pass\nUplinks 2:2476/7.0\nFlags Pass\n"
    "Downlinks 2:240/1.0 2:240/2.0\n"
    "[Downlink 2:240/1.0]\nPassword ONE\n[Downlink 2:240/2.0]\nPassword TWO\n";

const char* AreaOf(int i) {
  static const char* const kAreas[] = {"PLAIN", "SHARED", "PASS"};
  return kAreas[i % 3];
}
std::string AreaDir(int i) {
  static const char* const kDirs[] = {"areas/plain", "areas/shared", "pass"};
  return kDirs[i % 3];
}
std::string FileName(int i) { return "F" + std::to_string(i) + ".BIN"; }
std::string Contents(int i) {
  std::string text;
  while (text.size() < 48 * 1024 + static_cast<std::size_t>(i) * 997) {
    text += "file " + std::to_string(i) + " block " + std::to_string(text.size()) + "\n";
  }
  return text;
}

void Populate(TickNode& node) {
  // Forty-odd runs that each flush their batches to disk: on a RAM disk, when
  // the test may mount one, a busy machine's other writers do not slow them.
  std::string why;
  if (MountRamDisk(node.root(), 256 << 20, &why)) {
    for (const char* sub : {"in", "hatch", "out", "hold", "dupe", "pass", "temp", "netmail"}) {
      MakeDirs(node.Sub(sub));
    }
  }
  // A run killed between deleting a received file and its TIC leaves an
  // orphan TIC, which the final run is to settle now, not after a wait.
  node.Configure("OrphanWait 0\n", kSections);
  WriteFile(node.Sub("areas/plain/FILES.BBS"), "OLD.ZIP listed before the run\r\n");
  for (int i = 0; i < kTics; ++i) {
    node.Receive(FileName(i), Contents(i),
                 TicText({{"File", FileName(i)}, {"Area", AreaOf(i)}, {"Desc", "file " + std::to_string(i)}}));
  }
}

// Once the runs are over: nothing set aside, each file listed once where it
// is listed, and queued exactly once for each downlink of its area (flow
// file or busy queue), never for another.
void CheckFinished(TickNode& node, const std::string& label) {
  for (const std::string& name : ListDir(node.Sub("in"))) {
    EXPECT_EQ(name.find(".bad"), std::string::npos) << label << ": " << name;
  }
  const std::string flows[] = {ReadFile(node.Sub("out/00f00001.hlo")),
                               ReadFile(node.Sub("out/00f00002.hlo"))};
  const std::string busy = ReadFile(node.Sub("hold/ZVBUSY.OUT"));
  for (int i = 0; i < kTics; ++i) {
    const std::string path = node.Sub(AreaDir(i) + "/" + FileName(i));
    if (i % 3 != 2) {
      int listed = 0;
      for (const std::string& line : CrlfLines(ReadFile(node.Sub(AreaDir(i) + "/FILES.BBS")))) {
        listed += line.rfind(FileName(i) + " ", 0) == 0;
      }
      EXPECT_EQ(listed, 1) << label << ": " << FileName(i);
    }
    for (int d = 0; d < 2; ++d) {
      const bool downlink = i % 3 == 2 || (i % 3 == 1 && d == 0);
      int queued = 0;
      for (const std::string& line : CrlfLines(flows[d])) queued += line == path;
      for (const std::string& record : CrlfLines(busy)) {
        queued += record.find(" " + path) != std::string::npos &&
                  record.find(d == 0 ? " 00f00001 " : " 00f00002 ") != std::string::npos;
      }
      EXPECT_EQ(queued, downlink ? 1 : 0) << label << ": " << FileName(i) << " to 2:240/" << d + 1;
    }
  }
}

bool IsHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Every line ends with CR LF, nothing else holds a CR or LF, and no line is
// empty: the file is the old or the new one, never a piece.
bool WellFormedFilesBbs(const std::string& text, std::string* why) {
  if (text.empty()) return true;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      *why = "unterminated last line";
      return false;
    }
    const std::string line = text.substr(start, end - start);
    if (line.empty() || line.find_first_of("\r\n", 0) != std::string::npos ||
        line.find('\0') != std::string::npos) {
      *why = "broken line at " + std::to_string(start);
      return false;
    }
    start = end + 2;
  }
  return true;
}

void CheckNode(TickNode& node, const std::string& label) {
  for (int i = 0; i < kTics; ++i) {
    const std::string contents = Contents(i);
    const std::string base = "F" + std::to_string(i);
    const bool inInbound = ReadFile(node.Sub("in/" + FileName(i))) == contents &&
                           (FileExists(node.Sub("in/" + base + ".tic")) ||
                            FileExists(node.Sub("in/" + base + ".bad")));
    const bool placed = ReadFile(node.Sub(AreaDir(i) + "/" + FileName(i))) == contents;
    EXPECT_TRUE(inInbound || placed) << label << ": " << FileName(i) << " lost";
  }
  for (const std::string dir : {"areas/plain", "areas/shared", "pass"}) {
    if (!FileExists(node.Sub(dir))) continue;
    for (const std::string& name : ListDir(node.Sub(dir))) {
      // The copier's own in-progress names, and the listing being written:
      // neither is a file of the area, and the next write replaces them.
      if (IsHidden(name) || name == "FILES.TM$") continue;
      const std::string path = node.Sub(dir + "/" + name);
      if (name == "FILES.BBS" || name == "FILES.BAK") {
        std::string why;
        EXPECT_TRUE(WellFormedFilesBbs(ReadFile(path), &why)) << label << ": " << path << " " << why;
        continue;
      }
      int i = -1;
      for (int k = 0; k < kTics; ++k) {
        if (FileName(k) == name) i = k;
      }
      ASSERT_GE(i, 0) << label << ": unexpected " << path;
      EXPECT_EQ(ReadFile(path), Contents(i)) << label << ": partial " << path;
    }
  }
}

TEST(TickFault, KilledRunsLoseNothing) {
  // How long an undisturbed run takes, to spread the kills over it.
  TickNode reference;
  Populate(reference);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(reference.Run().exitCode, 8);
  const long runMicros = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count());
  CheckNode(reference, "undisturbed");
  CheckFinished(reference, "undisturbed");
  EXPECT_TRUE(ListDir(reference.Sub("in")).empty());

  int killed = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    TickNode node;
    Populate(node);
    // Two kills per node: one somewhere in the run, one early in the rerun.
    // The machine may be faster now than during the measured run: the kills
    // fall into the first four fifths of it.
    const long span = runMicros * 4 / 5;
    const long first = span * (2 * trial + 1) / (2 * kTrials);
    const long second = span * ((trial * 7) % kTrials + 1) / (3 * kTrials);
    for (long delay : {first, second}) {
      if (RunZorvikKilledAfter(node.root(), {"tick"}, delay) == 128 + 9) ++killed;
      CheckNode(node, "trial " + std::to_string(trial) + " after kill at " +
                          std::to_string(delay) + "us");
    }
    RunResult final = node.Run();
    EXPECT_LT(final.exitCode, 128) << final.output;
    CheckNode(node, "trial " + std::to_string(trial) + " finished");
    CheckFinished(node, "trial " + std::to_string(trial) + " finished");
    // Nothing the final run could finish stays behind as a .TIC.
    for (const std::string& name : ListDir(node.Sub("in"))) {
      EXPECT_EQ(name.find(".tic"), std::string::npos) << name;
    }
  }
  EXPECT_GE(killed, kTrials / 2) << "the kills came too late to interrupt the runs";
}

}  // namespace
}  // namespace zorvik::test
