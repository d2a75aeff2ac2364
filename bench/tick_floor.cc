// The floor of a tick run: the least a program can do to import a node's
// received files and pass them on, used by tick_bench as the yardstick the
// real tick run is measured against.
//
//   tick_floor [--sync syncfs|fsync] [--copy link|auto|read|range] [--batch N] [--sha256]
//              NODE_DIR
//
// NODE_DIR is a node as tick_bench generates it: ZORVIK.CFG naming the
// inbound, HoldDir, MailerBase, the downlinks and the areas (Path and
// Downlinks), and TICs with their files in the inbound. For every TIC it
// reads the TIC for File, Area and Desc (no checking of any kind) and then
// makes exactly the files the job needs, nothing else:
//   - one copy of the received bytes into the area directory;
//   - one TIC per downlink in HoldDir, of the size and shape of a forwarded
//     TIC (the text common to all downlinks is built once per file);
//   - two lines per downlink (the file, then "^" and its TIC) appended to
//     the downlink's hold flow file in MailerBase, kept open for the run;
//   - the FILES.BBS line appended in the area, kept open for the run;
//   - the file's date set to the time it arrived (as the tick run dates a
//     file in an area without TrueDate), and one log line per file in
//     tick_floor.log, kept open for the run (the tick run logs each file);
// and once per batch (the whole inbound unless --batch N files) one sync,
// after which the received files and their TICs are deleted.
//
// --sync syncfs (default): one syncfs() of the node's file system per batch.
// --sync fsync: an fsync() of every file written in the batch, then of every
//   directory that gained a name, each once.
// The forwarded TICs carry the file's CRC-32, so the bytes are read once:
// --copy link (default): the received file linked into the area, as the
//   tick run places it when both lie on one file system, and its bytes read
//   once for the CRC the forwarded TICs carry.
// --copy auto: a file up to 1 MiB is read()/written through one
//   buffer, computing the CRC on the way (a read and a write); a larger one
//   is read through the buffer for the CRC and copied with
//   copy_file_range(), so its bytes are copied only once more, in the
//   kernel (cheaper than writing them from the buffer, as measured here).
// --copy read: read()/write() through the buffer for every file.
// --copy range: copy_file_range() alone, no CRC: the forwarded TICs carry
//   no Crc line then (less than the job needs, for comparison).
// --sha256: the SHA-256 of every received file too, fed from the same read
//   as its CRC (libnettle, as zorvik does for its file base); the digest is
//   kept beside the file's name in memory, as the least a file base needs.
//   Without it the floor does the job of a node with no file base. Not with
//   --copy range, which reads no bytes.
//
// It prints one line (files imported, TICs written, syncs) and exits 0, or
// prints what failed and exits 1.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nettle/sha2.h>

#include "platform/crc32.h"

namespace {

bool useSyncfs = true;
enum class CopyMode { Link, Auto, Read, Range } copyMode = CopyMode::Link;
constexpr std::uint64_t kRangeFrom = 1 << 20;  // --copy auto: copy_file_range above this
std::size_t batchLimit = 0;  // 0: the whole inbound is one batch
bool withSha256 = false;     // --sha256

[[noreturn]] void Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "tick_floor: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  std::exit(1);
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string ReadAll(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", path);
  std::string text;
  char chunk[8192];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) Fail("cannot read", path);
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

void WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t done = ::write(fd, data.data(), data.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", path);
    }
    data.remove_prefix(static_cast<std::size_t>(done));
  }
}

// Calls take(key, value) for every "Key value" line; a line of one word
// has an empty value. Lines end in CR LF or LF.
template <typename Take>
void ForEachLine(std::string_view text, Take take) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;
    line.remove_prefix(start);
    std::size_t space = line.find_first_of(" \t");
    std::string_view key = line.substr(0, space);
    std::string_view value;
    if (space != std::string_view::npos) {
      value = line.substr(space);
      value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    }
    take(key, value);
  }
}

// ---- The node -----------------------------------------------------------

struct Downlink {
  std::string address;  // as written in the configuration, "2:240/1.0"
  std::string password;
  std::string flowPath;
  int flowFd = -1;
  bool dirty = false;  // written in this batch
};

struct Area {
  std::string dir;
  std::vector<std::size_t> downlinks;  // indexes into Node::downlinks
  int filesBbsFd = -1;
  bool dirty = false;  // written in this batch
};

struct Node {
  std::string root;
  std::string inbound, holdDir, mailerBase;
  std::string address;  // ours, "2:240/1000"
  std::vector<Downlink> downlinks;
  std::unordered_map<std::string, std::size_t> downlinkByAddress;
  std::unordered_map<std::string, Area> areas;  // by upper-case tag
};

std::string InNode(const Node& node, std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return node.root + "/" + std::string(path);
}

// "2:240/1.0" -> "<MailerBase>/00f00001.hlo": the hold flow file of a
// node of our own zone.
std::string FlowPath(const Node& node, const std::string& address) {
  unsigned zone = 0, net = 0, number = 0;
  if (std::sscanf(address.c_str(), "%u:%u/%u", &zone, &net, &number) != 3) {
    std::fprintf(stderr, "tick_floor: cannot read the address %s\n", address.c_str());
    std::exit(1);
  }
  char name[32];
  std::snprintf(name, sizeof name, "/%04x%04x.hlo", net & 0xffffu, number & 0xffffu);
  return node.mailerBase + name;
}

std::size_t DownlinkIndex(Node* node, std::string_view address) {
  const std::string key = Upper(address);
  auto found = node->downlinkByAddress.find(key);
  if (found != node->downlinkByAddress.end()) return found->second;
  node->downlinks.push_back(Downlink{std::string(address), "", "", -1, false});
  node->downlinkByAddress.emplace(key, node->downlinks.size() - 1);
  return node->downlinks.size() - 1;
}

Node ReadNode(const std::string& root) {
  Node node;
  node.root = root;
  enum class Section { Other, Main, Downlink, Area } section = Section::Other;
  std::size_t downlink = 0;
  Area* area = nullptr;
  ForEachLine(ReadAll(root + "/ZORVIK.CFG"), [&](std::string_view key, std::string_view value) {
    if (key.front() == '[') {
      std::string_view head = key.substr(1);
      std::string_view rest = value;
      if (!rest.empty() && rest.back() == ']') rest.remove_suffix(1);
      if (!head.empty() && head.back() == ']') head.remove_suffix(1);
      if (SameNoCase(head, "MAIN")) {
        section = Section::Main;
      } else if (SameNoCase(head, "DOWNLINK")) {
        section = Section::Downlink;
        downlink = DownlinkIndex(&node, rest);
      } else if (SameNoCase(head, "AREA")) {
        section = Section::Area;
        area = &node.areas[Upper(rest)];
      } else {
        section = Section::Other;
      }
      return;
    }
    if (section == Section::Main) {
      if (SameNoCase(key, "INBOUND")) node.inbound = InNode(node, value);
      else if (SameNoCase(key, "HoldDir")) node.holdDir = InNode(node, value);
      else if (SameNoCase(key, "MailerBase")) node.mailerBase = InNode(node, value);
      else if (SameNoCase(key, "ADDRESS")) node.address = std::string(value);
    } else if (section == Section::Downlink && SameNoCase(key, "Password")) {
      node.downlinks[downlink].password = std::string(value);
    } else if (section == Section::Area && SameNoCase(key, "Path")) {
      area->dir = InNode(node, value);
    } else if (section == Section::Area && SameNoCase(key, "Downlinks")) {
      std::string_view list = value;
      while (!list.empty()) {
        std::size_t end = list.find(' ');
        std::string_view one = list.substr(0, end);
        if (!one.empty()) area->downlinks.push_back(DownlinkIndex(&node, one));
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
      }
    }
  });
  if (node.inbound.empty() || node.holdDir.empty() || node.mailerBase.empty() ||
      node.address.empty()) {
    std::fprintf(stderr, "tick_floor: %s/ZORVIK.CFG lacks INBOUND, HoldDir, MailerBase or ADDRESS\n",
                 root.c_str());
    std::exit(1);
  }
  for (Downlink& each : node.downlinks) each.flowPath = FlowPath(node, each.address);
  return node;
}

// ---- The run ------------------------------------------------------------

struct Batch {
  std::vector<std::string> received;  // files and TICs to delete once durable
  std::vector<std::string> written;   // new files, for --sync fsync
  std::size_t files = 0;
};

struct Run {
  Node node;
  Batch batch;
  std::string pathLine;  // our Path line, the same for the whole run
  std::uint32_t ticSerial = 0;
  std::vector<char> buffer = std::vector<char>(1 << 20);
  std::size_t imported = 0, ticsWritten = 0, syncs = 0;
  int logFd = -1;
  // --sha256: the digests of the imported files, by name (so none is
  // optimised away), and their count.
  std::vector<std::pair<std::string, std::string>> digests;
};

// The digest of the bytes read since the last call, as lower-case hex.
std::string Sha256Hex(sha256_ctx* sha) {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(sha, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (std::uint8_t byte : digest) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 15]);
  }
  return hex;
}

void CopyByRange(int in, int out, const std::string& from) {
  for (;;) {
    ssize_t done = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (done < 0) Fail("cannot copy", from);
    if (done == 0) break;
  }
}

// The CRC of an open file, read through the run's buffer with pread, so the
// copy that follows starts at the beginning; with --sha256 the same bytes
// feed sha.
std::uint32_t ReadCrc(Run* run, int in, const std::string& from, sha256_ctx* sha) {
  std::uint32_t crc = 0;
  for (off_t at = 0;;) {
    ssize_t got = ::pread(in, run->buffer.data(), run->buffer.size(), at);
    if (got < 0) Fail("cannot read", from);
    if (got == 0) return crc;
    const std::size_t bytes = static_cast<std::size_t>(got);
    crc = zorvik::Crc32Update(crc, run->buffer.data(), bytes);
    if (withSha256)
      sha256_update(sha, bytes, reinterpret_cast<const std::uint8_t*>(run->buffer.data()));
    at += got;
  }
}

std::uint64_t CopyByRead(Run* run, int in, int out, const std::string& from,
                         const std::string& to, std::uint32_t* crc, sha256_ctx* sha) {
  std::uint64_t size = 0;
  for (;;) {
    ssize_t got = ::read(in, run->buffer.data(), run->buffer.size());
    if (got < 0) Fail("cannot read", from);
    if (got == 0) break;
    const std::size_t bytes = static_cast<std::size_t>(got);
    *crc = zorvik::Crc32Update(*crc, run->buffer.data(), bytes);
    if (withSha256)
      sha256_update(sha, bytes, reinterpret_cast<const std::uint8_t*>(run->buffer.data()));
    WriteAll(out, std::string_view(run->buffer.data(), bytes), to);
    size += bytes;
  }
  return size;
}

// Copies the received file into the area; returns its size and (unless
// --copy range) its CRC. With --sha256 the bytes read feed sha as well.
std::uint64_t CopyInto(Run* run, const std::string& from, const std::string& to,
                       std::uint32_t* crc, sha256_ctx* sha) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("cannot open", from);
  struct stat st;
  if (::fstat(in, &st) != 0) Fail("cannot read", from);
  if (copyMode == CopyMode::Link) {
    if (::link(from.c_str(), to.c_str()) != 0) Fail("cannot link", to);
    *crc = ReadCrc(run, in, from, sha);
    ::close(in);
    return static_cast<std::uint64_t>(st.st_size);
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) Fail("cannot create", to);
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  *crc = 0;
  if (copyMode == CopyMode::Range) {
    CopyByRange(in, out, from);
  } else if (copyMode == CopyMode::Auto && size > kRangeFrom) {
    *crc = ReadCrc(run, in, from, sha);
    CopyByRange(in, out, from);
  } else {
    size = CopyByRead(run, in, out, from, to, crc, sha);
  }
  ::close(in);
  if (::close(out) != 0) Fail("cannot close", to);
  return size;
}

int OpenAppend(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot open", path);
  return fd;
}

// A new TIC name in HoldDir; the name is taken with O_EXCL.
std::string WriteHoldTic(Run* run, std::string_view text) {
  for (;;) {
    char name[32];
    std::snprintf(name, sizeof name, "/ZF%06X.TIC", ++run->ticSerial & 0xffffffu);
    std::string path = run->node.holdDir + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) Fail("cannot create", path);
    WriteAll(fd, text, path);
    if (::close(fd) != 0) Fail("cannot close", path);
    return path;
  }
}

void AddLine(std::string* out, std::string_view key, std::string_view value) {
  out->append(key);
  out->push_back(' ');
  out->append(value);
  out->append("\r\n");
}

struct ReceivedTic {
  std::string file, area, desc, origin;
  std::vector<std::string_view> paths, seenbys;
};

// The forwarded TIC up to its Pw line, the same for every downlink.
std::string CommonTicText(const Run& run, const ReceivedTic& tic, const Area& area,
                          std::uint64_t size, std::uint32_t crc) {
  std::string text;
  text.reserve(512);
  text.append("Created by Zorvik/2\r\n");
  AddLine(&text, "File", tic.file);
  AddLine(&text, "Desc", tic.desc);
  AddLine(&text, "Area", tic.area);
  AddLine(&text, "Size", std::to_string(size));
  if (copyMode != CopyMode::Range) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08" PRIX32, crc);
    AddLine(&text, "Crc", hex);
  }
  AddLine(&text, "Origin", tic.origin);
  AddLine(&text, "From", run.node.address);
  for (std::string_view path : tic.paths) AddLine(&text, "Path", path);
  text.append(run.pathLine);
  for (std::string_view seenby : tic.seenbys) AddLine(&text, "Seenby", seenby);
  AddLine(&text, "Seenby", run.node.address);
  for (std::size_t d : area.downlinks) AddLine(&text, "Seenby", run.node.downlinks[d].address);
  return text;
}

void Flush(int fd, const std::string& path) {
  if (::fsync(fd) != 0) Fail("cannot flush", path);
}

void FlushPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", path);
  Flush(fd, path);
  ::close(fd);
}

// The new files by name (as a real run that closed them would), the files
// kept open through their descriptors, then the directories that gained
// names: the areas written to, HoldDir and MailerBase.
void FlushEachFile(Run* run) {
  for (const std::string& path : run->batch.written) FlushPath(path, 0);
  for (Downlink& each : run->node.downlinks) {
    if (each.dirty) Flush(each.flowFd, each.flowPath);
    each.dirty = false;
  }
  for (auto& [tag, area] : run->node.areas) {
    if (!area.dirty) continue;
    Flush(area.filesBbsFd, area.dir + "/FILES.BBS");
    FlushPath(area.dir, O_DIRECTORY);
    area.dirty = false;
  }
  FlushPath(run->node.holdDir, O_DIRECTORY);
  FlushPath(run->node.mailerBase, O_DIRECTORY);
}

void SyncBatch(Run* run) {
  if (useSyncfs) {
    int fd = ::open(run->node.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) Fail("cannot sync the file system of", run->node.root);
    ::close(fd);
  } else {
    FlushEachFile(run);
  }
  ++run->syncs;
}

void FinishBatch(Run* run) {
  if (run->batch.files == 0) return;
  SyncBatch(run);
  for (const std::string& path : run->batch.received)
    if (::unlink(path.c_str()) != 0) Fail("cannot delete", path);
  run->batch = Batch{};
}

void NoteWritten(Run* run, const std::string& path) {
  if (!useSyncfs) run->batch.written.push_back(path);
}

void ImportTic(Run* run, const std::string& ticPath) {
  const std::string ticText = ReadAll(ticPath);
  ReceivedTic tic;
  ForEachLine(ticText, [&](std::string_view key, std::string_view value) {
    if (SameNoCase(key, "File")) tic.file = std::string(value);
    else if (SameNoCase(key, "Area")) tic.area = std::string(value);
    else if (SameNoCase(key, "Desc")) tic.desc = std::string(value);
    else if (SameNoCase(key, "Origin")) tic.origin = std::string(value);
    else if (SameNoCase(key, "Path")) tic.paths.push_back(value);
    else if (SameNoCase(key, "Seenby")) tic.seenbys.push_back(value);
  });
  auto found = run->node.areas.find(Upper(tic.area));
  if (found == run->node.areas.end() || tic.file.empty()) {
    std::fprintf(stderr, "tick_floor: %s names no known area or no file\n", ticPath.c_str());
    std::exit(1);
  }
  Area& area = found->second;
  const std::string from = run->node.inbound + "/" + tic.file;
  const std::string to = area.dir + "/" + tic.file;
  std::uint32_t crc = 0;
  sha256_ctx sha{};
  if (withSha256) sha256_init(&sha);
  const std::uint64_t size = CopyInto(run, from, to, &crc, &sha);
  if (withSha256) run->digests.emplace_back(tic.file, Sha256Hex(&sha));
  NoteWritten(run, to);
  // What the job owes beside the files: the area shows the file with the
  // time it arrived, and the log has a line for it.
  const std::time_t now = std::time(nullptr);
  const struct timespec times[2] = {{0, UTIME_OMIT}, {now, 0}};
  if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) Fail("cannot set the date of", to);
  const std::string logPath = run->node.root + "/tick_floor.log";
  if (run->logFd < 0) run->logFd = OpenAppend(logPath);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%b %d %H:%M:%S] ", &utc);
  WriteAll(run->logFd,
           stamp + ("Processing '" + tic.file + "' in '" + tic.area + "' (" +
                    std::to_string(size) + " Bytes)\n"),
           logPath);

  const std::string common = CommonTicText(*run, tic, area, size, crc);
  std::string text;
  for (std::size_t d : area.downlinks) {
    Downlink& downlink = run->node.downlinks[d];
    text.assign(common);
    AddLine(&text, "Pw", downlink.password);
    const std::string holdTic = WriteHoldTic(run, text);
    NoteWritten(run, holdTic);
    ++run->ticsWritten;
    if (downlink.flowFd < 0) downlink.flowFd = OpenAppend(downlink.flowPath);
    WriteAll(downlink.flowFd, to + "\r\n^" + holdTic + "\r\n", downlink.flowPath);
    downlink.dirty = true;
  }
  const std::string filesBbs = area.dir + "/FILES.BBS";
  if (area.filesBbsFd < 0) area.filesBbsFd = OpenAppend(filesBbs);
  WriteAll(area.filesBbsFd, tic.file + " " + tic.desc + "\r\n", filesBbs);
  area.dirty = true;

  run->batch.received.push_back(from);
  run->batch.received.push_back(ticPath);
  ++run->imported;
  if (++run->batch.files == batchLimit) FinishBatch(run);
}

std::vector<std::string> InboundTics(const std::string& inbound) {
  DIR* dir = ::opendir(inbound.c_str());
  if (dir == nullptr) Fail("cannot read", inbound);
  std::vector<std::string> tics;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.size() > 4 && SameNoCase(name.substr(name.size() - 4), ".TIC"))
      tics.push_back(inbound + "/" + std::string(name));
  }
  ::closedir(dir);
  return tics;
}

std::string OurPathLine(const std::string& address) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char when[64];
  std::strftime(when, sizeof when, "%a %b %d %H:%M:%S %Y", &utc);
  return "Path " + address + " " + std::to_string(static_cast<long long>(now)) + " " + when +
         " UTC+0000\r\n";
}

int Usage() {
  std::fprintf(stderr,
               "usage: tick_floor [--sync syncfs|fsync] [--copy link|auto|read|range] [--batch N]\n"
               "                  [--sha256] NODE_DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--sync" && hasValue) {
      const std::string value = argv[++i];
      if (value != "syncfs" && value != "fsync") return Usage();
      useSyncfs = value == "syncfs";
    } else if (option == "--copy" && hasValue) {
      const std::string value = argv[++i];
      if (value == "link") copyMode = CopyMode::Link;
      else if (value == "auto") copyMode = CopyMode::Auto;
      else if (value == "read") copyMode = CopyMode::Read;
      else if (value == "range") copyMode = CopyMode::Range;
      else return Usage();
    } else if (option == "--sha256") {
      withSha256 = true;
    } else if (option == "--batch" && hasValue) {
      batchLimit = std::strtoull(argv[++i], nullptr, 10);
    } else if (option.empty() || option[0] == '-' || !root.empty()) {
      return Usage();
    } else {
      root = option;
    }
  }
  if (root.empty()) return Usage();
  // copy_file_range reads no bytes here, so there is nothing to digest.
  if (withSha256 && copyMode == CopyMode::Range) return Usage();

  Run run;
  run.node = ReadNode(root);
  run.pathLine = OurPathLine(run.node.address);
  for (const std::string& ticPath : InboundTics(run.node.inbound)) ImportTic(&run, ticPath);
  FinishBatch(&run);
  for (Downlink& each : run.node.downlinks)
    if (each.flowFd >= 0) ::close(each.flowFd);
  for (auto& [tag, area] : run.node.areas)
    if (area.filesBbsFd >= 0) ::close(area.filesBbsFd);
  if (run.logFd >= 0) ::close(run.logFd);
  std::printf("%zu files imported, %zu TICs written, %zu syncs", run.imported, run.ticsWritten,
              run.syncs);
  if (withSha256) std::printf(", %zu SHA-256 digests", run.digests.size());
  std::printf("\n");
  return 0;
}
