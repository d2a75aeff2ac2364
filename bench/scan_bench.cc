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
//
// Beside each scan runs its floor on the same folder, written afresh: the
// least a program can do for the job, with no logic. It reads every message
// once (a *.MSG folder: one listing, each file opened and read; a Squish
// base: the index and the data file read through), writes a reply for each
// request (a new N.msg; in Squish a frame appended, its index record and the
// base header), and marks the requests received. It makes its writes durable
// as the robot does, once for the whole batch of requests: the replies
// before the marks (a *.MSG folder: one syncfs each, as the robot's flush of
// more than a few dozen files; Squish: an fsync of both files each). Then
// zorvik's ratio to the floor, wall and CPU.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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


// The reply the floor writes: a header and some lines of text.
std::string FloorReplyText() {
  std::string text = "The areas you asked for:\r";
  for (int i = 0; i < 6; ++i) text += "  NEWS    linked    Files of the news area\r";
  return text + "--- Zorvik\r";
}

std::uint32_t Le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void PutLe32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool ReadAllFd(int fd, std::string* out) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    out->append(buffer, static_cast<std::size_t>(got));
  }
}

// A *.MSG folder: names from one listing, each file read once; a request
// (to Zorvik, not received) gets a reply file, then, once the replies are
// durable, its Received bit.
bool FloorMsg(const std::string& dir) {
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return false;
  std::vector<std::uint32_t> numbers;
  while (dirent* entry = readdir(handle)) {
    const char* dot = std::strchr(entry->d_name, '.');
    if (dot == nullptr || strcasecmp(dot, ".msg") != 0) continue;
    numbers.push_back(static_cast<std::uint32_t>(std::strtoul(entry->d_name, nullptr, 10)));
  }
  closedir(handle);
  std::uint32_t highest = 0;
  for (std::uint32_t n : numbers) highest = n > highest ? n : highest;
  const std::string reply = FloorReplyText();
  std::string file;
  std::vector<std::pair<int, char>> requests;  // descriptor, attribute byte
  for (std::uint32_t n : numbers) {
    const std::string path = dir + "/" + std::to_string(n) + ".msg";
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    file.clear();
    const bool read = ReadAllFd(fd, &file) && file.size() >= 190;
    if (read && std::strncmp(file.data() + 36, "Zorvik", 36) == 0 &&
        (static_cast<unsigned char>(file[186]) & kMsgAttrReceived) == 0) {
      requests.emplace_back(fd, file[186]);
      continue;
    }
    close(fd);
    if (!read) return false;
  }
  for (std::size_t i = 0; i < requests.size(); ++i) {
    std::string out(190, '\0');
    std::memcpy(&out[0], "Zorvik", 6);
    std::memcpy(&out[36], "Joe Downlink", 12);
    std::memcpy(&out[72], "Reply", 5);
    out += reply;
    const std::string replyPath = dir + "/" + std::to_string(++highest) + ".msg";
    const int rfd = open(replyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (rfd < 0 || write(rfd, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
      return false;
    close(rfd);
  }
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0 || syncfs(dirFd) != 0) return false;
  for (const auto& [fd, attribute] : requests) {
    const char attr = static_cast<char>(attribute | kMsgAttrReceived);
    if (pwrite(fd, &attr, 1, 186) != 1) return false;
    close(fd);
  }
  const bool synced = syncfs(dirFd) == 0;
  close(dirFd);
  return synced;
}

// A Squish base: the index and the data file read through once; a request
// gets a reply frame appended and, once the replies are durable, its
// Received bit in place.
bool FloorSquish(const std::string& base) {
  const int sqd = open((base + ".sqd").c_str(), O_RDWR | O_CLOEXEC);
  const int sqi = open((base + ".sqi").c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  std::string index;
  std::string data;
  if (sqd < 0 || sqi < 0 || !ReadAllFd(sqi, &index) || !ReadAllFd(sqd, &data) ||
      data.size() < 256)
    return false;
  const std::string reply = FloorReplyText();
  std::uint32_t end = static_cast<std::uint32_t>(data.size());
  std::uint32_t last = Le32(&data[4 + 4 * 6]);  // lastFrame
  std::vector<std::pair<std::uint32_t, std::uint32_t>> requests;  // frame, attributes
  for (std::size_t at = 0; at + 12 <= index.size(); at += 12) {
    const std::uint32_t ofs = Le32(&index[at]);
    if (ofs + 28 + 238 > data.size()) return false;
    const char* xmsg = &data[ofs + 28];
    const std::uint32_t attr = Le32(xmsg);
    if (std::strncmp(xmsg + 40, "Zorvik", 36) != 0 || (attr & kMsgAttrReceived) != 0) continue;
    requests.emplace_back(ofs, attr);
    std::string frame(28 + 238, '\0');
    PutLe32(&frame[0], 0xAFAE4453);
    PutLe32(&frame[8], last);
    PutLe32(&frame[12], static_cast<std::uint32_t>(238 + reply.size()));
    PutLe32(&frame[16], static_cast<std::uint32_t>(238 + reply.size()));
    std::memcpy(&frame[28 + 4], "Zorvik", 6);
    std::memcpy(&frame[28 + 40], "Joe Downlink", 12);
    frame += reply;
    if (pwrite(sqd, frame.data(), frame.size(), end) != static_cast<ssize_t>(frame.size()))
      return false;
    char record[12];
    PutLe32(record, end);
    PutLe32(record + 4, 0);
    PutLe32(record + 8, 0);
    if (write(sqi, record, 12) != 12) return false;
    last = end;
    end += static_cast<std::uint32_t>(frame.size());
  }
  char header[256];
  std::memcpy(header, data.data(), sizeof header);
  PutLe32(header + 4 + 4 * 6, last);
  PutLe32(header + 4 + 4 * 9, end);
  if (pwrite(sqd, header, sizeof header, 0) != 256 || fsync(sqd) != 0 || fsync(sqi) != 0)
    return false;
  for (const auto& [ofs, attr] : requests) {
    char marked[4];
    PutLe32(marked, attr | kMsgAttrReceived);
    if (pwrite(sqd, marked, 4, ofs + 28) != 4) return false;
  }
  if (fsync(sqd) != 0) return false;
  close(sqd);
  close(sqi);
  return true;
}

// The floor over a fresh folder, timed like ScanOnce.
Timing FloorOnce(const std::string& root, MsgBaseType type, int messages, int requests) {
  (void)RemoveTree(root);
  (void)MakeDirectory(root);
  const std::string folder = root + "/netmail";
  if (!WriteFolder(folder, type, messages, requests)) return {};
  const Clock::time_point start = Clock::now();
  const std::clock_t cpuStart = std::clock();
  const bool ok = type == MsgBaseType::Squish ? FloorSquish(folder) : FloorMsg(folder);
  Timing timing;
  timing.cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  timing.wall = std::chrono::duration<double>(Clock::now() - start).count();
  return ok ? timing : Timing{};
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
    // The requests stay the same; only the folder grows around them. The
    // cost per message over the run carries the requests' fixed cost, which
    // weighs most on the smallest folder; the cost each added message brought
    // since the size before shows whether the scan itself grows linearly.
    Timing before;
    int beforeCount = 0;
    for (int part : {4, 2, 1}) {
      const int count = messages / part;
      const int asked = requests;
      const Timing t = ScanOnce(root, type, count, asked);
      const Timing f = FloorOnce(root, type, count, asked);
      if (t.wall < 0 || f.wall < 0) {
        std::fprintf(stderr, "scan over %d messages failed%s\n", count,
                     t.wall < 0 ? "" : " (its floor)");
        return 1;
      }
      std::string added = "          ";
      if (beforeCount > 0) {
        char text[32];
        std::snprintf(text, sizeof text, " %+6.1f us", (t.cpu - before.cpu) * 1e6 / (count - beforeCount));
        added = text;
      }
      std::fprintf(stderr,
                   "  %-6s %6d msgs, %4d requests  zorvik wall %8.1f ms cpu %8.1f ms "
                   "(%5.1f us/msg%s)  floor wall %7.1f ms cpu %7.1f ms  ratio wall %5.2fx cpu %5.2fx\n",
                   type == MsgBaseType::Squish ? "Squish" : "*.msg", count, asked, t.wall * 1e3,
                   t.cpu * 1e3, t.cpu * 1e6 / count, added.c_str(), f.wall * 1e3, f.cpu * 1e3,
                   t.wall / f.wall, t.cpu / std::max(f.cpu, 1e-6));
      before = t;
      beforeCount = count;
    }
  }
  (void)RemoveTree(root);
  return 0;
}
