// Unpacks archives whose "archiver" leaves arbitrary entries behind (files,
// directories, links to a place outside, FIFOs, any names and sizes) through
// the TIC-archive path and the FILE_ID.DIZ extraction, and checks what a
// hostile archive must never achieve: nothing outside is read or changed,
// nothing but new plain *.TIC files reaches the inbound, no DIZ comes from
// anything but a regular file, and no private directory is left behind.
//
// Input: the first byte picks the path (even: TIC archive, odd: DIZ) and the
// archiver's exit status; then entries, each a kind byte (file, directory,
// link, FIFO), a name up to NUL, and for a file a length byte and that many
// content bytes (the length times 64 when the kind byte's high bit is set).
// Files go to /dev/shm when it is there and are removed at exit.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "listing/files_bbs.h"
#include "platform/dir_search.h"
#include "platform/fs.h"
#include "platform/hooks.h"
#include "tick/received_entry.h"

namespace {

using namespace zorvik;

std::string_view input;

// Set once; a namespace-scope string outlives the exit handler that
// removes the directory it names.
std::string rootPath;

const std::string& Root() {
  if (!rootPath.empty()) return rootPath;
  rootPath = [] {
    const std::string base = IsDirectory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string path = base + "/zorvik-unpack-fuzz-" + std::to_string(::getpid()) + "-" +
                       std::to_string(std::random_device{}());
    if (!MakeDirectories(path + "/outside")) std::abort();
    std::atexit([] { (void)RemoveTree(rootPath); });
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    return path;
  }();
  return rootPath;
}

// A name the stand-in archiver may write inside its own directory: a real
// archiver is outside our control, the checks of what it left are not.
bool InsideName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The stand-in archiver: writes the entries of the input into dir.
ProgramResult FakeArchiver(const std::vector<std::string>&, const std::string& dir) {
  ProgramResult result;
  result.started = true;
  result.exitCode = (static_cast<unsigned char>(input[0]) >> 1) % 4 == 0 ? 1 : 0;
  std::string_view rest = input.substr(1);
  while (rest.size() >= 2) {
    const unsigned char kind = static_cast<unsigned char>(rest[0]);
    rest.remove_prefix(1);
    const std::size_t nul = rest.find('\0');
    const std::string name(rest.substr(0, nul));
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
    std::string contents;
    if ((kind & 3) == 0 && !rest.empty()) {
      std::size_t length = static_cast<unsigned char>(rest[0]);
      rest.remove_prefix(1);
      if (kind & 0x80) {
        contents.assign(length * 64, 'x');
      } else {
        length = std::min(length, rest.size());
        contents.assign(rest.substr(0, length));
        rest.remove_prefix(length);
      }
    }
    if (!InsideName(name)) continue;
    const std::string path = JoinPath(dir, name);
    (void)MakeDirectories(DirName(path));
    switch (kind & 3) {
      case 0:
        (void)WriteFileAtomic(path, contents);
        break;
      case 1:
        (void)MakeDirectory(path);
        break;
      case 2:
        (void)::symlink((Root() + "/outside/secret").c_str(), path.c_str());
        break;
      default:
        (void)::mkfifo(path.c_str(), 0600);
        break;
    }
  }
  return result;
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  if (auto tree = ListTree(dir, 100000)) {
    for (const TreeEntry& entry : *tree) names.insert(entry.relative);
  }
  return names;
}

void CheckOutsideAndTemp(const std::string& temp) {
  if (ReadWholeFile(Root() + "/outside/secret") != "secret") std::abort();
  if (Names(Root() + "/outside") != std::set<std::string>{"secret"}) std::abort();
  if (!Names(temp).empty()) std::abort();
}

void FuzzTicArchive(const std::string& inbound, const std::string& temp) {
  if (!WriteFileAtomic(inbound + "/pending.tic", "pending") ||
      !WriteFileAtomic(inbound + "/x.zic", "archive")) {
    std::abort();
  }
  TicArchiveJob job{inbound, "x.zic", temp, std::string("unzip"), UnpackLimits{64, 1 << 16}};
  const ArchiveOutcome outcome = UnpackTicArchive(job);
  CheckOutsideAndTemp(temp);
  if (ReadWholeFile(inbound + "/pending.tic") != "pending") std::abort();
  const bool archiveLeft = KindOf(inbound + "/x.zic") == EntryKind::Regular;
  if (archiveLeft != (outcome == ArchiveOutcome::Kept)) std::abort();
  for (const std::string& name : Names(inbound)) {
    if (name == "pending.tic" || name == "x.zic" || name == "x.bad") continue;
    // Anything new came from a clean unpack and is a plain TIC file.
    if (outcome != ArchiveOutcome::Unpacked) std::abort();
    if (KindOf(JoinPath(inbound, name)) != EntryKind::Regular) std::abort();
    if (name.find('/') != std::string::npos || name.front() == '.') std::abort();
    if (!MatchDosPattern("*.TIC", name)) std::abort();
  }
}

void FuzzDiz(const std::string& inbound, const std::string& temp) {
  const std::string archive = inbound + "/NEWS.ZIP";
  if (!WriteFileAtomic(archive, "archive")) std::abort();
  const std::optional<std::string> diz =
      ExtractFileIdDiz(archive, ArchiverCommands{std::string("unzip"), {}, {}, {}}, temp);
  CheckOutsideAndTemp(temp);
  if (diz && (diz->empty() || diz->size() > 64 * 1024 || *diz == "secret")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  input = std::string_view(reinterpret_cast<const char*>(data), size);
  const std::string& root = Root();
  const std::string inbound = root + "/in";
  const std::string temp = root + "/temp";
  (void)RemoveTree(inbound);
  if (!MakeDirectories(inbound) || !MakeDirectories(temp)) std::abort();
  if (!WriteFileAtomic(root + "/outside/secret", "secret")) std::abort();
  MainSettings.unpackMaxFiles = 64;
  MainSettings.unpackMaxBytes = 1 << 16;
  ScopedHooks hooks;
  hooks->runProgram = &FakeArchiver;
  if (data[0] & 1) {
    FuzzDiz(inbound, temp);
  } else {
    FuzzTicArchive(inbound, temp);
  }
  return 0;
}
