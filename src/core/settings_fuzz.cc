// Loads [MAIN] sections with arbitrary lines after a valid base and checks
// that every number lands in its range and every list within its capacity.
// The base gives the keys whose malformed values are fatal configuration
// errors; the first value of a key is the one read, so fuzzed repeats of
// them reach the loader's parsing without ending the process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/profile.h"
#include "core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvik;
  static const std::string kBase =
      "[MAIN]\nADDRESS 2:240/1000\nAKA 2:240/1001\nSYSOP Sys Op\nRAIDALIAS Zorvik\n"
      "DEFAULTORIGIN Origin\nDEFAULTSUBJECT New files\nHoldDir hold\nDupeDir dupe\n"
      "INBOUND in\nNETMAIL netmail\nDOMAIN /out 2\nDownLoadCounter 2 [ ] 14\nNotify x\n";
  std::string text = kBase;
  text.append(reinterpret_cast<const char*>(data), size);
  ResetSettings();
  ProfileLoadFromText(text);
  if (!LoadSettings("MAIN")) std::abort();
  const MainSettingsRecord& s = MainSettings;
  if (s.defaultMsgLen < 2000 || s.defaultMsgLen > 64000) std::abort();
  if (s.maxDescLen < 128 || s.maxDescLen > 1023) std::abort();
  if (s.rescanOldest < 1 || s.rescanOldest > 9999) std::abort();
  if (s.orphanWaitMinutes > 10080) std::abort();
  if (s.unpackMaxFiles < 1 || s.unpackMaxFiles > 100000) std::abort();
  if (s.unpackMaxBytes < 1024 || s.unpackMaxBytes > (4ull << 30)) std::abort();
  if (s.lowDiskLimit < 0) std::abort();
  if (s.inboundDirs.empty() || s.inboundDirs.size() > 11) std::abort();
  if (s.akas.size() > 31) std::abort();
  return 0;
}
