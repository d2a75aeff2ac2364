// Writes 10,000 messages into a fresh area of each base type, reads them all
// back (header, control information, text) and prints messages per second.
//
//   msgbase_bench [count] [directory]
//
// The directory (default /tmp) decides the file system measured: message
// folders fsync every message before renaming it into place.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "msgbase/msgbase.h"
#include "platform/dir_search.h"
#include "platform/fs.h"

namespace {

using namespace zorvik;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Times two phases on one area path: count messages created, then every number from 1 to the
// highest opened and read. Each phase opens the area in its own block, so the area is closed
// before its time is taken and the close is counted in. Returns true only when exactly count
// messages were read back.
bool Run(const char* label, const std::string& path, MsgBaseType type, std::uint32_t count) {
  MessageHeader header;
  header.attributes = kMsgAttrLocal;
  SetHeaderText(&header.fromName, "Zorvik/2");
  SetHeaderText(&header.toName, "All");
  SetHeaderText(&header.subject, "New files in FILES");
  header.origAddress = {2, 5020, 1042, 0};
  header.destAddress = {2, 5020, 1042, 0};
  SetHeaderText(&header.fidoDate, "16 Dec 26  08:00:00");
  std::string text;
  for (int i = 0; i < 8; ++i)
    text += " FILE" + std::to_string(i) + ".ZIP   12345  A file of the area\r";
  text += "--- Zorvik/2 1.07 beta.2k\r * Origin: Bench (2:5020/1042)\r";
  // The explicit length 57 takes in both kludges, each led by a 0x01 byte: 30 characters for MSGID
  // and 27 for PID.
  std::string control("\x01MSGID: 2:5020/1042.0 0000ABCD\x01PID: Zorvik/2 1.07 beta.2k", 57);

  Clock::time_point start = Clock::now();
  {
    auto area = MsgBaseOpenArea(path, kOpenCreate, type);
    if (area == nullptr)
      return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      auto msg = area->OpenMessage(MessageOpenMode::Create, 0);
      if (msg == nullptr ||
          !msg->Write(header, text, static_cast<std::uint32_t>(text.size()), control)) {
        std::fprintf(stderr, "%s: write %u failed\n", label, i);
        return false;
      }
    }
  }
  double writeSeconds = Seconds(start);

  start = Clock::now();
  std::uint64_t bytes = 0;
  std::uint32_t read = 0;
  {
    auto area = MsgBaseOpenArea(path, kOpenCreate, type);
    if (area == nullptr)
      return false;
    std::uint32_t highest = area->HighestNumber();
    // Numbers that do not open are skipped, and a failed Read is not counted, so either makes the
    // final comparison with count fail.
    for (std::uint32_t n = 1; n <= highest; ++n) {
      auto msg = area->OpenMessage(MessageOpenMode::ReadWrite, n);
      if (msg == nullptr)
        continue;
      MessageHeader h;
      std::string body, kludges;
      // The text length asked for comes from TextLength, 0 when it has no value.
      if (msg->Read(&h, 0, msg->TextLength().value_or(0), &body, 1000, &kludges)) {
        bytes += body.size();
        ++read;
      }
    }
  }
  double readSeconds = Seconds(start);
  std::printf("%-8s write %6u messages: %8.3f s, %9.0f messages/s\n", label, count, writeSeconds,
              count / writeSeconds);
  std::printf("%-8s read  %6u messages: %8.3f s, %9.0f messages/s (%llu text bytes)\n", label, read,
              readSeconds, read / readSeconds, static_cast<unsigned long long>(bytes));
  return read == count;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t count = argc > 1 ? static_cast<std::uint32_t>(std::atoi(argv[1])) : 10000;
  std::string parent = argc > 2 ? argv[2] : "/tmp";
  std::random_device random;
  // A random suffix keeps runs that share the parent directory apart.
  std::string dir = JoinPath(parent, "zorvik-bench-" + std::to_string(random()));
  if (MakeDirectory(dir) != FsResult::Ok)
    return 1;
  MsgBaseStartup(MsgBaseSettings{});

  std::string folder = JoinPath(dir, "netmail");
  // The *.msg folder is removed right after its run, before the Squish base is written under the
  // same directory.
  bool ok = Run("*.msg", folder, MsgBaseType::Msg, count);
  (void)RemoveTree(folder);
  (void)RemoveFile(folder);
  // Run is called before && ok is evaluated, so the Squish base is measured even when the *.msg
  // run failed.
  ok = Run("squish", JoinPath(dir, "echo"), MsgBaseType::Squish, count) && ok;
  (void)RemoveTree(dir);
  std::remove(folder.c_str());
  std::remove(dir.c_str());
  return ok ? 0 : 1;
}
