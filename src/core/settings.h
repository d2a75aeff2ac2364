// The global settings of ZORVIK.CFG: [MAIN] (and [MAXCTL] for `max`).
//
// Every command begins with LoadSettings("MAIN"). The first call of the
// process loads ZORVIK.CFG from ConfigPath into the Profile; every call
// re-reads the section into MainSettings, checks it and ends the run through
// ReportFatal on a missing or malformed required key. Directory values that
// end with "/" lose it in the Profile, which is then saved at once.
// Other sections (areas, groups, nodes, announcements) are read from the
// Profile by the code that uses them.
#ifndef ZORVIK_CORE_SETTINGS_H_
#define ZORVIK_CORE_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "core/config_finding.h"

namespace zorvik {

struct DomainEntry {
  std::int32_t zone = 0;
  std::string outboundPath;
};

struct MainSettingsRecord {
  // [MAIN]
  std::string holdDir;
  std::string dupeDir;
  std::string sysopName;
  std::string raidAlias;
  std::string defaultOrigin;
  std::string defaultSubject;
  // CHRS: the character set named in the ^ACHRS line of a message whose
  // text holds bytes above 127 ("CP437 2" when the key is missing).
  std::string chrs = "CP437 2";
  std::string mainAddressText;
  FidoAddress mainAddress;
  // At most 31. A configured AKA of zone 0 marks the end of the list: it and
  // the AKAs after it are not in here.
  std::vector<FidoAddress> akas;
  std::optional<std::string> helpFile;
  std::optional<std::string> logFile;
  std::optional<std::string> echoTossFile;
  std::optional<std::string> defaultHeader;
  std::optional<std::string> defaultFooter;
  std::optional<std::string> killOnError;
  std::int64_t lowDiskLimit = 0;  // bytes
  std::uint32_t defaultMsgLen = 8000;
  std::string misc = " ";
  std::vector<std::string> inboundDirs;  // INBOUND, then HatchDir last
  std::vector<std::string> netmailDirs;
  std::optional<std::string> notify;
  std::vector<DomainEntry> domains;
  std::optional<std::string> downloadCounter;
  std::int32_t downloadCounterColumn = 0;
  std::optional<std::string> killFileExt;
  std::uint32_t rescanOldest = 30;
  // The most reply messages one netmail request may draw.
  std::uint32_t maxReplyMsgs = 10;
  std::uint32_t maxDescLen = 255;
  std::string ignoreMsgFrom = "Zorvik/2";
  // A TIC whose file is missing waits this long (by its own date) for the
  // file before it is handled as an orphan; 0 handles it at once.
  std::uint32_t orphanWaitMinutes = 60;
  // What unpacking a TIC archive or a FILE_ID.DIZ may produce at most.
  std::uint32_t unpackMaxFiles = 1000;
  std::uint64_t unpackMaxBytes = 16ull << 20;
  // The time an area's Exec program has to finish.
  std::uint32_t execTimeLimitSeconds = 300;

  // [MAXCTL]
  bool maxVersion3 = false;
  std::string maxLocal;
  std::string maxUpload;
  std::int32_t maxStart = 200;
  std::string maxDefaultAccess;
  std::string maxExclude;
  std::string maxLevelSysop;
  std::string maxLevelAssistSysop;
  std::string maxLevelClerk;
  std::string maxLevelExtra;
  std::string maxLevelFavored;
  std::string maxLevelPrivil;
  std::string maxLevelWorthy;
  std::string maxLevelNormal;
  std::string maxLevelLimited;
  std::string maxLevelDisgrace;
  std::string maxLevelTwit;
  std::string maxTextLine1;
  std::string maxTextLine2;
};

extern MainSettingsRecord MainSettings;

// Loads ZORVIK.CFG on the first call (when the Profile is still empty; a
// store built in memory by a test is used as it is), then reads sectionName
// ("MAIN" or "MAXCTL", any letter case). Returns false when that section does
// not exist; fatal errors end the process. Afterwards the section read is the
// Profile's current one.
[[nodiscard]] bool LoadSettings(std::string_view sectionName);

// A numeric [MAIN] key: its range and the value taken when it is missing,
// not a number or outside the range. The run reads the keys through this
// table and check reports against it, so the two cannot disagree.
struct MainNumberKey {
  std::string_view key;
  unsigned long low;
  unsigned long high;
  std::uint32_t fallback;
};
extern const MainNumberKey kMainNumberKeys[];
extern const std::size_t kMainNumberKeyCount;

// Reads [MAIN] and, when present, [MAXCTL] of the loaded Profile as
// LoadSettings does, into a record of its own, without ending the process or
// writing anything back: every fault LoadSettings would stop on is appended
// to *findings as an error, with the same text.
MainSettingsRecord ReadSettingsForCheck(std::vector<ConfigFinding>* findings);

// True when address equals mainAddress or one of the AKAs in all four parts;
// *matched gets the first equal one, or mainAddress when none is equal.
bool MatchOwnAddress(FidoAddress address, FidoAddress* matched);

// The value of a directory key in the Profile's current section. One
// trailing "/" is removed in the Profile, which is then saved to ConfigPath
// at once, so that the next run reads it clean; the root "/" stays.
// nullopt when the key is absent.
std::optional<std::string> TakeDirectoryValue(std::string_view key);

// Forgets the loaded configuration (empties the Profile) and the settings
// (tests call it in SetUp).
void ResetSettings();

}  // namespace zorvik

#endif  // ZORVIK_CORE_SETTINGS_H_
