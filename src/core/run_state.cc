#include "core/run_state.h"

#include <set>

#include "core/format_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "platform/fs.h"

namespace zorvik {

std::string ConfigPath;
int Errorlevel = 0;
std::uint32_t RunSerial = 0;

namespace {

// Serials recorded ahead at a time: one small write per 256 messages.
constexpr std::uint32_t kSerialBlock = 256 * kMessageSerialStep;
constexpr char kSerialFormat[] = "%08X\r\n";

bool serialStarted = false;
// RunSerial up to (not including) this serial is on record.
std::optional<std::uint32_t> recordedEnd;
bool serialTroubleReported = false;
// The causes of kept work reported in this run, each once.
std::set<std::string> keptWorkCauses;

void ReportSerialTrouble(const std::string& path, const std::string& err) {
  if (serialTroubleReported)
    return;
  serialTroubleReported = true;
  ReportError(FormatText("Cannot keep message serials in %s: %s", path.c_str(), err.c_str()));
}

// The recorded serial; nullopt when there is no record yet or it cannot be
// read (reported unless it is simply missing).
std::optional<std::uint32_t> ReadSerialRecord(const std::string& path) {
  std::string err;
  const std::optional<std::string> text = ReadWholeFile(path, &err);
  if (!text) {
    if (FileExists(path))
      ReportSerialTrouble(path, err);
    return std::nullopt;
  }
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (char c : *text) {
    int nibble;
    if (c >= '0' && c <= '9')
      nibble = c - '0';
    else if (c >= 'A' && c <= 'F')
      nibble = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      nibble = c - 'a' + 10;
    else
      break;
    value = (value << 4) | static_cast<std::uint32_t>(nibble);
    ++digits;
  }
  if (digits == 0 || digits > 8) {
    ReportSerialTrouble(path, "not a serial");
    return std::nullopt;
  }
  return value;
}

void RecordSerialsFrom(std::uint32_t first, const std::string& path) {
  const std::uint32_t end = first + kSerialBlock;
  std::string err;
  if (!WriteFileAtomic(path, FormatText(kSerialFormat, static_cast<unsigned>(end)), &err))
    ReportSerialTrouble(path, err);
  // Also when the write failed: trying again for every message would only
  // slow the run down, and the time-based seed still moves on.
  recordedEnd = end;
}

}  // namespace

std::uint32_t SeedRunSerial(std::time_t now) {
  auto seconds = static_cast<std::uint32_t>(now);
  std::uint32_t rotated = (seconds << 4) | (seconds >> 28);
  return rotated & ~std::uint32_t{0xF};
}

bool SerialAfter(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t ahead = a - b;
  return ahead != 0 && ahead < 0x80000000u;
}

std::uint32_t FirstRunSerial(std::uint32_t seed, std::optional<std::uint32_t> recorded) {
  if (recorded && !SerialAfter(seed, *recorded))
    return *recorded;
  return seed;
}

std::string HoldDirFile(std::string_view name) {
  const std::string& holdDir = MainSettings.holdDir;
  if (holdDir.empty())
    return std::string();
  if (holdDir[0] != '/' && !ConfigPath.empty())
    return PathForWrite(JoinPath(DirName(ConfigPath), holdDir), name);
  return PathForWrite(holdDir, name);
}

std::uint32_t TakeMessageSerial() {
  const bool mustRecord = !serialStarted || !recordedEnd || !SerialAfter(*recordedEnd, RunSerial);
  if (mustRecord) {
    const std::string path = HoldDirFile(kSerialFileName);
    if (!path.empty()) {
      if (!serialStarted)
        RunSerial = FirstRunSerial(RunSerial, ReadSerialRecord(path));
      RecordSerialsFrom(RunSerial, path);
    }
    serialStarted = true;
  }
  const std::uint32_t serial = RunSerial;
  RunSerial += kMessageSerialStep;  // unsigned: wraps modulo 2^32
  return serial;
}

void KeepWorkForNextRun(std::string_view cause) {
  Errorlevel |= kErrorlevelKeptWork;
  if (!keptWorkCauses.emplace(cause).second)
    return;
  ReportWarning(FormatText(kKeptWorkFormat, std::string(cause).c_str()));
}

bool WorkKeptForNextRun() {
  return !keptWorkCauses.empty();
}

void ResetRunState() {
  keptWorkCauses.clear();
  ConfigPath.clear();
  Errorlevel = 0;
  RunSerial = 0;
  serialStarted = false;
  recordedEnd.reset();
  serialTroubleReported = false;
}

}  // namespace zorvik
