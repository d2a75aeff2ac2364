// Speed of the netmail robot over a large netmail folder.
//
//   scan_bench [--type msg|squish] [--reps N] [--no-floor] [--generate DIR]
//              [--areas N] [messages [requests]]
//                               default: 10000 messages, 100 requests, 5 reps, 20000 areas
//
// A node whose tosser keeps years of netmail in one folder still runs `scan`
// after every session. The folder holds the given number of messages, of
// which `requests` (spread evenly) are requests that link or unlink an area
// and so rewrite ZORVIK.CFG; the rest are ordinary netmail the robot only
// looks at. For both base types a folder of a quarter, half and the whole
// size, always with the same requests, is scanned, to show that the cost
// grows linearly with the folder. Every run is over a freshly written
// folder (the first run marks the requests, so it cannot be repeated on the
// same folder); each figure is the median of --reps runs, taken in turns
// over the sizes and the contenders. The figures go to standard error; the
// robot's console lines are sent to /dev/null. Besides the wall time, the
// processor time of the scan is shown: on a shared machine only that one
// is steady. Per message, two figures are shown, for zorvik and for its
// floor: the run over the folder's size (total / N, which carries the fixed
// cost of the requests), the cost each message added since the size
// before (marginal, in which fixed costs cancel out), and the cost per
// message beyond a run over a folder of the requests alone, (T(N) -
// T(requests only)) / (N - requests), which leaves out the fixed cost of
// the requests without depending on two noisy sizes. --no-floor leaves the
// floor out; --generate DIR only writes a node to run `zorvik scan` in
// (with --areas more areas in its ZORVIK.CFG when given).
//
// First, one batch of the robot on a small configuration and on one of
// --areas more areas (0 leaves these rows out): what a batch costs should
// follow what it changes, not the size of ZORVIK.CFG.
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

// ZORVIK.CFG of the node; extraAreas more areas after NEWS, as a node
// carrying a large file echo network has.
std::string Config(const std::string& dir, const std::string& netmail, int extraAreas = 0) {
  std::string config = "[MAIN]\r\nADDRESS 2:240/1000\r\nSYSOP Sys Op\r\nRAIDALIAS Zorvik\r\n"
         "DEFAULTORIGIN Bench\r\nDEFAULTSUBJECT New files\r\n"
         "HoldDir " + dir + "/hold\r\nDupeDir " + dir + "/dupe\r\nINBOUND " + dir + "/in\r\n"
         "NETMAIL " + netmail + "\r\nMailerBase " + dir + "/out\r\nPassthru " + dir + "/pass\r\n"
         "NewAreas " + dir + "/new\r\nTempDir " + dir + "/temp\r\n"
         "[DOWNLINK 2:240/5.0]\r\nPassword Secret\r\nGroups FILES\r\n"
         "[AREA NEWS]\r\nGroup FILES\r\nPath " + dir + "/news\r\nDownlinks 2:240/6.0\r\n";
  char name[32];
  for (int i = 0; i < extraAreas; ++i) {
    std::snprintf(name, sizeof name, "AREA FILES%05d", i);
    config += std::string("[") + name + "]\r\nGroup FILES\r\nPath " + dir + "/news\r\n" +
              "Downlinks 2:240/6.0 2:240/7.0 2:240/8.0\r\n";
  }
  return config;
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

// A fresh node at root with its netmail folder and ZORVIK.CFG; false on
// failure.
bool MakeNode(const std::string& root, MsgBaseType type, int messages, int requests,
              int extraAreas = 0) {
  (void)RemoveTree(root);
  for (const char* sub : {"", "/hold", "/dupe", "/in", "/out", "/pass", "/new", "/temp", "/news"})
    (void)MakeDirectory(root + sub);
  const std::string folder = root + "/netmail";
  if (!WriteFolder(folder, type, messages, requests))
    return false;
  return WriteFileAtomic(root + "/ZORVIK.CFG",
                         Config(root, (type == MsgBaseType::Squish ? "$" : "") + folder,
                                extraAreas));
}

// The time one scan of a fresh folder takes; -1 on failure.
Timing ScanOnce(const std::string& root, MsgBaseType type, int messages, int requests,
                int extraAreas = 0) {
  if (!MakeNode(root, type, messages, requests, extraAreas))
    return {};
  ConfigPath = root + "/ZORVIK.CFG";
  ResetProfile();
  ResetSettings();
  Errorlevel = 0;
  const Clock::time_point start = Clock::now();
  const std::clock_t cpuStart = std::clock();
  (void)ScanRequests();
  Timing timing;
  timing.cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  timing.wall = std::chrono::duration<double>(Clock::now() - start).count();
  return Errorlevel == (requests > 0 ? kErrorlevelRequest : 0) ? timing : Timing{};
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

struct Row {
  int count = 0;
  std::vector<Timing> zorvik;
  std::vector<Timing> floor;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double MedianOf(const std::vector<Timing>& runs, double Timing::*field) {
  std::vector<double> values;
  for (const Timing& t : runs) values.push_back(t.*field);
  return Median(values);
}

// The largest of values over the smallest: 1.00 when they are all alike.
double Spread(const std::vector<double>& values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return *low > 0 ? *high / *low : 0;
}

// One contender's per-message figures over the sizes, from the medians of
// field: total / N at each size, the marginal cost between sizes, and the
// cost per message beyond the run over the requests alone (fixed):
// (T(N) - T(requests only)) / (N - requests).
void PrintPerMessage(const char* name, const std::vector<Row>& rows, const Row& fixed,
                     std::vector<Timing> Row::*runs, double Timing::*field) {
  std::vector<double> perMessage, marginal, beyondFixed;
  std::string line;
  char text[96];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double total = MedianOf(rows[i].*runs, field);
    perMessage.push_back(total * 1e6 / rows[i].count);
    std::snprintf(text, sizeof text, " %6.2f", perMessage.back());
    line += text;
  }
  line += "   marginal";
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const double added = MedianOf(rows[i].*runs, field) - MedianOf(rows[i - 1].*runs, field);
    marginal.push_back(added * 1e6 / (rows[i].count - rows[i - 1].count));
    std::snprintf(text, sizeof text, " %+6.2f", marginal.back());
    line += text;
  }
  const char* what = field == &Timing::cpu ? "cpu " : "wall";
  std::fprintf(stderr, "    %-6s %s us/msg (total / N)%s us/msg   spread of total / N %.2fx\n",
               name, what, line.c_str(), Spread(perMessage));
  line.clear();
  const double fixedTime = MedianOf(fixed.*runs, field);
  for (const Row& row : rows) {
    if (row.count <= fixed.count) {
      line += "      -";  // a folder of the requests alone
      continue;
    }
    beyondFixed.push_back((MedianOf(row.*runs, field) - fixedTime) * 1e6 /
                          (row.count - fixed.count));
    std::snprintf(text, sizeof text, " %6.2f", beyondFixed.back());
    line += text;
  }
  std::fprintf(stderr,
               "    %-6s %s us/msg beyond the requests alone (%.2f ms)%s   spread %.2fx\n",
               name, what, fixedTime * 1e3, line.c_str(),
               beyondFixed.empty() ? 0.0 : Spread(beyondFixed));
}

// What one batch of the robot costs beside the size of ZORVIK.CFG: a scan
// of a small folder with one request, against the same scan without it
// (the configuration read and the pass over the folder, alike in both), on
// a node of NEWS alone and on one of NEWS and extraAreas more areas. The
// batch (the request answered, ZORVIK.CFG saved) is the difference.
bool PrintConfigRows(const std::string& root, int extraAreas, int reps) {
  constexpr int kMessages = 100;
  for (int areas : {0, extraAreas}) {
    std::vector<Timing> without, with;
    for (int rep = 0; rep < reps; ++rep) {
      const Timing t0 = ScanOnce(root, MsgBaseType::Squish, kMessages, 0, areas);
      const Timing t1 = ScanOnce(root, MsgBaseType::Squish, kMessages, 1, areas);
      if (t0.wall < 0 || t1.wall < 0) {
        std::fprintf(stderr, "scan on a configuration of %d areas failed\n", areas + 1);
        return false;
      }
      without.push_back(t0);
      with.push_back(t1);
    }
    const double cpu0 = MedianOf(without, &Timing::cpu), cpu1 = MedianOf(with, &Timing::cpu);
    const double wall0 = MedianOf(without, &Timing::wall), wall1 = MedianOf(with, &Timing::wall);
    std::fprintf(stderr,
                 "  config %6d areas, Squish %d msgs: no request cpu %7.2f ms wall %7.2f ms; "
                 "one request cpu %7.2f ms wall %7.2f ms; the batch cpu %+7.2f ms wall %+7.2f ms\n",
                 areas + 1, kMessages, cpu0 * 1e3, wall0 * 1e3, cpu1 * 1e3, wall1 * 1e3,
                 (cpu1 - cpu0) * 1e3, (wall1 - wall0) * 1e3);
  }
  return true;
}

void Usage() {
  std::fprintf(stderr,
               "usage: scan_bench [--type msg|squish] [--reps N] [--no-floor] "
               "[--generate DIR] [--areas N] [messages [requests]]\n");
}

}  // namespace

int main(int argc, char** argv) {
  int messages = 10000;
  int requests = 100;
  int reps = 5;
  bool withFloor = true;
  int configAreas = 20000;
  bool areasGiven = false;
  std::string generate;
  std::vector<MsgBaseType> types = {MsgBaseType::Msg, MsgBaseType::Squish};
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--type" && i + 1 < argc) {
      const std::string type = argv[++i];
      if (type != "msg" && type != "squish") {
        Usage();
        return 1;
      }
      types = {type == "msg" ? MsgBaseType::Msg : MsgBaseType::Squish};
    } else if (arg == "--reps" && i + 1 < argc) {
      reps = std::atoi(argv[++i]);
    } else if (arg == "--areas" && i + 1 < argc) {
      configAreas = std::atoi(argv[++i]);
      areasGiven = true;
    } else if (arg == "--no-floor") {
      withFloor = false;
    } else if (arg == "--generate" && i + 1 < argc) {
      generate = argv[++i];
    } else if (!arg.empty() && arg[0] != '-') {
      counts.push_back(std::atoi(arg.c_str()));
    } else {
      Usage();
      return 1;
    }
  }
  if (counts.size() > 2) {
    Usage();
    return 1;
  }
  if (!counts.empty()) messages = counts[0];
  if (counts.size() > 1) requests = counts[1];
  // The sizes run are a quarter, half and the whole of messages, each
  // beyond the requests; a node generated may hold the requests alone.
  const int fewest = generate.empty() ? messages / 4 : messages;
  if (messages < 1 || requests < 1 || requests > fewest || reps < 1 || configAreas < 0) {
    Usage();
    return 1;
  }
  if (!generate.empty()) {
    // A node to run `zorvik scan` in by hand, under a profiler.
    const MsgBaseType type = types.back();
    if (!MakeNode(AbsolutePath(generate), type, messages, requests,
                  areasGiven ? configAreas : 0)) {
      std::fprintf(stderr, "scan_bench: cannot write a node in %s\n", generate.c_str());
      return 1;
    }
    return 0;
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
  std::fprintf(stderr, "scan_bench: median of %d fresh folders per size\n", reps);
  if (configAreas > 0 && !PrintConfigRows(root, configAreas, reps))
    return 1;
  for (MsgBaseType type : types) {
    const char* typeName = type == MsgBaseType::Squish ? "Squish" : "*.msg";
    // The requests stay the same; only the folder grows around them.
    std::vector<Row> rows;
    // The same requests with no other message: the fixed cost of the run.
    Row fixed;
    fixed.count = requests;
    for (int part : {4, 2, 1}) {
      Row row;
      row.count = messages / part;
      rows.push_back(row);
    }
    // One untimed run of each contender on the largest folder first: on
    // this kind of virtual machine the first touch of fresh memory costs
    // more than a Squish pass, and the allocator keeps large blocks on its
    // heap only once it has handed back one of that size.
    if (ScanOnce(root, type, rows.back().count, requests).wall < 0 ||
        (withFloor && FloorOnce(root, type, rows.back().count, requests).wall < 0)) {
      std::fprintf(stderr, "scan over %d messages failed\n", rows.back().count);
      return 1;
    }
    // Repetitions in turns over the sizes and contenders, so that a machine
    // getting busier or quieter weighs on all of them alike.
    for (int rep = 0; rep < reps; ++rep) {
      std::vector<Row*> turn = {&fixed};
      for (Row& row : rows)
        turn.push_back(&row);
      for (Row* each : turn) {
        Row& row = *each;
        const Timing t = ScanOnce(root, type, row.count, requests);
        const Timing f = withFloor ? FloorOnce(root, type, row.count, requests) : Timing{0, 0};
        if (t.wall < 0 || f.wall < 0) {
          std::fprintf(stderr, "scan over %d messages failed%s\n", row.count,
                       t.wall < 0 ? "" : " (its floor)");
          return 1;
        }
        row.zorvik.push_back(t);
        row.floor.push_back(f);
      }
    }
    std::vector<const Row*> shown = {&fixed};
    for (const Row& row : rows)
      shown.push_back(&row);
    for (const Row* each : shown) {
      const Row& row = *each;
      const double wall = MedianOf(row.zorvik, &Timing::wall);
      const double cpu = MedianOf(row.zorvik, &Timing::cpu);
      const double floorWall = MedianOf(row.floor, &Timing::wall);
      const double floorCpu = MedianOf(row.floor, &Timing::cpu);
      std::fprintf(stderr,
                   "  %-6s %6d msgs, %4d requests  zorvik wall %8.2f ms cpu %8.2f ms  "
                   "floor wall %7.2f ms cpu %7.2f ms  ratio wall %5.2fx cpu %5.2fx\n",
                   typeName, row.count, requests, wall * 1e3, cpu * 1e3, floorWall * 1e3,
                   floorCpu * 1e3, wall / std::max(floorWall, 1e-9),
                   cpu / std::max(floorCpu, 1e-9));
    }
    for (double Timing::*field : {&Timing::cpu, &Timing::wall}) {
      PrintPerMessage("zorvik", rows, fixed, &Row::zorvik, field);
      if (withFloor) PrintPerMessage("floor", rows, fixed, &Row::floor, field);
    }
  }
  (void)RemoveTree(root);
  return 0;
}
