// Feeds arbitrary lines to the busy-record parser and checks that every
// record it accepts is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "distribution/outbound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvik;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  if (line.find_first_of("\r\n") != std::string_view::npos)
    return 0;
  BusyRecord record;
  if (!ParseBusyRecord(line, &record))
    return 0;
  BusyRecord back;
  if (!ParseBusyRecord(FormatBusyRecord(record), &back))
    std::abort();
  if (back.directory != record.directory || back.baseName != record.baseName ||
      back.extension != record.extension || back.fileLine != record.fileLine ||
      back.ticLine != record.ticLine) {
    std::abort();
  }
  return 0;
}
