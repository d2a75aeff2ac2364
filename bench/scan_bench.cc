// Speed of the netmail robot over a large netmail folder.
//
//   scan_bench [messages [requests]]    default: 10000 messages, 100 requests
//
// A node whose tosser keeps years of netmail in one folder still runs `scan`
// after every session. The folder holds the given number of messages, of
// which `requests` (spread evenly) are requests that link or unlink an area
// and so rewrite ZORVIK.CFG; the rest are ordinary netmail the robot only
// looks at. For both base types a folder of a quarter, half and the whole
// size, always with the same requests, is scanned, to show that the cost
// grows linearly with the folder. Each
// figure is one run over a freshly written folder (the first run marks the
// requests, so it cannot be repeated on the same folder). The figures go to
// standard error; the robot's console lines are sent to /dev/null. Besides
// the wall time, the processor time of the scan is shown: on a shared
// machine only that one is steady.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "msgbase/msgbase.h"
#include "platform/fs.h"
#include "requests/request_scanner.h"

namespace {

using namespace zorvik;
using Clock = std::chrono::steady_clock;

std::string Config(const std::string& dir, const std::string& netmail) {
  return "[MAIN]\r\nADDRESS 2:240/1000\r\nSYSOP Sys Op\r\nRAIDALIAS Zorvik\r\n"
         "DEFAULTORIGIN Bench\r\nDEFAULTSUBJECT New files\r\n"
         "HoldDir " + dir + "/hold\r\nDupeDir " + dir + "/dupe\r\nINBOUND " + dir + "/in\r\n"
         "NETMAIL " + netmail + "\r\nMailerBase " + dir + "/out\r\nPassthru " + dir + "/pass\r\n"
         "NewAreas " + dir + "/new\r\nTempDir " + dir + "/temp\r\n"
         "[DOWNLINK 2:240/5.0]\r\nPassword Secret\r\nGroups FILES\r\n"
         "[AREA NEWS]\r\nGroup FILES\r\nPath " + dir + "/news\r\nDownlinks 2:240/6.0\r\n";
}

// Writes the folder: messages in all, every (messages / requests)-th one a
// request to the robot.
bool WriteFolder(const std::string& path, MsgBaseType type, int messages, int requests) {
  auto area = MsgBaseOpenArea(path, kOpenCreate, type);
  if (area == nullptr)
    return false;
  const int every = requests > 0 ? messages / requests : messages + 1;
  int written = 0;
  for (int i = 0; i < messages; ++i) {
    const bool request = (i % every) == every - 1 && written < requests;
    MessageHeader header;
    header.attributes = kMsgAttrPrivate | (request ? 0 : kMsgAttrReceived);
    SetHeaderText(&header.fromName, "Joe Downlink");
    SetHeaderText(&header.toName, request ? "Zorvik" : "Sys Op");
    SetHeaderText(&header.subject, request ? "secret" : "Hello");
    header.origAddress = {2, 240, 5, 0};
    header.destAddress = {2, 240, 1000, 0};
    SetHeaderText(&header.fidoDate, "16 Dec 26  08:00:00");
    const std::string text = request ? (written % 2 == 0 ? "NEWS\r" : "-NEWS\r")
                                     : "Some netmail text of a few lines.\rSecond line.\r";
    written += request;
    auto message = area->OpenMessage(MessageOpenMode::Create, 0);
    if (message == nullptr ||
        !message->Write(header, text, static_cast<std::uint32_t>(text.size()), ""))
      return false;
  }
  return true;
}

struct Timing {
  double wall = -1;  // seconds
  double cpu = -1;   // seconds of processor time of this process
};

// The time one scan of a fresh folder takes; -1 on failure.
Timing ScanOnce(const std::string& root, MsgBaseType type, int messages, int requests) {
  (void)RemoveTree(root);
  for (const char* sub : {"", "/hold", "/dupe", "/in", "/out", "/pass", "/new", "/temp", "/news"})
    (void)MakeDirectory(root + sub);
  const std::string folder = root + "/netmail";
  if (!WriteFolder(folder, type, messages, requests))
    return {};
  ConfigPath = root + "/ZORVIK.CFG";
  if (!WriteFileAtomic(ConfigPath, Config(root, (type == MsgBaseType::Squish ? "$" : "") + folder)))
    return {};
  ResetProfile();
  ResetSettings();
  Errorlevel = 0;
  const Clock::time_point start = Clock::now();
  const std::clock_t cpuStart = std::clock();
  (void)ScanRequests();
  Timing timing;
  timing.cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  timing.wall = std::chrono::duration<double>(Clock::now() - start).count();
  return Errorlevel == kErrorlevelRequest ? timing : Timing{};
}

}  // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int requests = argc > 2 ? std::atoi(argv[2]) : 100;
  if (messages < 4 || requests < 1 || requests > messages / 4) {
    std::fprintf(stderr, "usage: scan_bench [messages [requests]]\n");
    return 1;
  }
  // On tmpfs by default: writing tens of thousands of messages with an fsync
  // each would take minutes on a disk, and the figure sought is the robot's
  // own cost per message. TMPDIR chooses another place.
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : (IsDirectory("/dev/shm") ? "/dev/shm" : "/tmp");
  const std::string root = base + "/zorvik-scan-bench";
  // The robot's console lines would drown the figures.
  if (std::freopen("/dev/null", "w", stdout) == nullptr)
    return 1;
  for (MsgBaseType type : {MsgBaseType::Msg, MsgBaseType::Squish}) {
    // The requests stay the same; only the folder grows around them.
    for (int part : {4, 2, 1}) {
      const int count = messages / part;
      const int asked = requests;
      const Timing t = ScanOnce(root, type, count, asked);
      if (t.wall < 0) {
        std::fprintf(stderr, "scan over %d messages failed\n", count);
        return 1;
      }
      std::fprintf(stderr,
                   "  %-6s %6d messages, %4d requests  wall %8.1f ms  cpu %8.1f ms  "
                   "%8.0f msgs/s of cpu  %6.1f us/msg\n",
                   type == MsgBaseType::Squish ? "Squish" : "*.msg", count, asked, t.wall * 1e3,
                   t.cpu * 1e3, count / t.cpu, t.cpu * 1e6 / count);
    }
  }
  (void)RemoveTree(root);
  return 0;
}
