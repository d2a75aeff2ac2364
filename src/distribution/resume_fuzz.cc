// Feeds arbitrary queue files to the busy-queue reader: a left-over
// ZVBUSY.$$$ and ZVBUSY.OUT, split at the first NUL byte of the input. Every
// line the pass would queue again must read back as the same line and kind,
// so a record that stays queued is never lost or changed by a later pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "distribution/outbound.h"
#include "distribution/resume.h"

namespace {

bool SameRecord(const zorvik::BusyRecord& a, const zorvik::BusyRecord& b) {
  return a.directory == b.directory && a.baseName == b.baseName && a.extension == b.extension &&
         a.fileLine == b.fileLine && a.ticLine == b.ticLine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvik;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  std::string_view leftover;
  std::string_view queue = input;
  if (split != std::string_view::npos) {
    leftover = input.substr(0, split);
    queue = input.substr(split + 1);
  }
  for (std::string_view line : QueuedLines(leftover, queue)) {
    if (line.empty() || line.find('\n') != std::string_view::npos || line.back() == '\r')
      std::abort();
    BusyRecord record;
    const QueueLineKind kind = ReadQueueLine(line, &record);
    if (kind == QueueLineKind::Dropped)
      continue;
    // What the pass writes back for this line.
    const std::string kept =
        kind == QueueLineKind::Record ? FormatBusyRecord(record) : std::string(line) + "\r\n";
    const auto again = QueuedLines("", kept);
    if (again.size() != 1)
      std::abort();
    BusyRecord back;
    if (ReadQueueLine(again[0], &back) != kind)
      std::abort();
    if (kind == QueueLineKind::Record && !SameRecord(record, back))
      std::abort();
  }
  return 0;
}
