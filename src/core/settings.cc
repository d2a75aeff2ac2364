#include "core/settings.h"

#include <climits>
#include <cstdint>
#include <iterator>
#include <utility>

#include "core/config_check.h"
#include "core/config_finding.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "platform/fs.h"

namespace zorvik {

MainSettingsRecord MainSettings;


const MainNumberKey kMainNumberKeys[] = {
    {"DEFAULTMSGLEN", 2000, 64000, 8000}, {"RESCANOLDEST", 1, 9999, 30},
    {"MaxDescLen", 128, 1023, 255},       {"LOWDISKLIMIT", 0, 2000000000, 0},
    {"OrphanWait", 0, 10080, 60},         {"UnpackMaxFiles", 1, 100000, 1000},
    {"UnpackMaxKB", 1, 4194304, 16384},   {"MaxReplyMsgs", 2, 1000, 10},
    {"ExecTimeLimit", 1, 86400, 300},
};
const std::size_t kMainNumberKeyCount = std::size(kMainNumberKeys);

namespace {

constexpr std::size_t kMaxAkas = 31;
constexpr std::size_t kMaxInboundDirs = 10;
constexpr std::size_t kMaxNetmailDirs = 20;
constexpr std::size_t kMaxDomains = 126;

constexpr const char* kConfigNotFound = "ZORVIK.CFG not found !";
constexpr const char* kUnknownMaxVersion = "Unknown Maxixmus-Version in CFG";
constexpr const char* kMissingMaxUpload = "Missing entry ZORVIK.CFG--> MAX_UPLOAD";
constexpr const char* kMissingMaxAccess =
    "Default - Access Level in ZORVIK.CFG illegal or missing !";
constexpr const char* kMissingHoldDir = "HoldDir entry missing in CFG !";
constexpr const char* kMissingDupeDir = "DupeDir entry in CFG missing!";
constexpr const char* kMissingSysop = "Missing SysOp-Name in ZORVIK.CFG !";
constexpr const char* kMissingRaidAlias = "Missing Raid-Alias Name(s) in ZORVIK.CFG !";
constexpr const char* kMissingOrigin = "Missing default Origin-Line in ZORVIK.CFG !";
constexpr const char* kMissingSubject = "Missing default Announce-Subject in ZORVIK.CFG !";
constexpr const char* kMissingAddress = "Missing Main-Address in ZORVIK.CFG !";
constexpr const char* kIllegalAddress = "Illegal MainAka in CFG !";
constexpr const char* kTooManyAkas = "Too many AKA's defined in CFG";
constexpr const char* kMissingInbound = "Inbound(s) in CFG illegal or missing !";
constexpr const char* kTooManyInbounds = "Too many Inbound-Directories in CFG (>10) !";
constexpr const char* kMissingNetmail = "NETMAIL-folders(s) in CFG illegal or missing !";
constexpr const char* kTooManyNetmail = "Too many netmail-folders in CFG (>20) !";
constexpr const char* kIllegalDomain = "Illegal Domain in CFG !";
constexpr const char* kTooManyDomains = "Too many Domains defined in CFG";
constexpr const char* kIllegalCounter = "Illegal download-counter definition in CFG !";
constexpr const char* kCounterColumnRange = "Download-counter tabsize out of range (< 14 or >25) !";

// Where the settings are read to: MainSettings for a run, a scratch record
// for the check. A run ends at the first fault; the check collects them all
// and writes nothing back.
struct SettingsReader {
  MainSettingsRecord* target = &MainSettings;
  std::vector<ConfigFinding>* findings = nullptr;
};
SettingsReader Reader;

const ProfileSection* CurrentProfileSection() {
  if (!Profile.currentSection)
    return nullptr;
  return &Profile.sections[*Profile.currentSection];
}

// The line of key in the current section, or of the section's header when
// the key is absent.
std::size_t LineOfKey(std::string_view key) {
  const ProfileSection* section = CurrentProfileSection();
  if (section == nullptr)
    return 0;
  const std::string wanted = ToUpperAscii(key);
  for (const ProfileEntry& entry : section->entries) {
    if (ToUpperAscii(entry.key) == wanted)
      return entry.source.line;
  }
  return section->source.line;
}

// A configuration fault of [MAIN] or [MAXCTL]: fatal in a run, a finding in
// the check. value is the one read (none when the key is missing).
void Fault(const char* message, std::string_view key, std::optional<std::string_view> value) {
  ConfigFinding finding;
  finding.severity = FindingSeverity::Error;
  finding.file = ConfigPath;
  finding.line = LineOfKey(key);
  const ProfileSection* section = CurrentProfileSection();
  finding.section = section != nullptr ? section->name : std::string();
  finding.key = std::string(key);
  if (value)
    finding.value = std::string(*value);
  finding.text = message;
  if (Reader.findings != nullptr) {
    Reader.findings->push_back(std::move(finding));
    return;
  }
  ReportFatal(FormatFindingForRun(finding));
}

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  return ToUpperAscii(a) == ToUpperAscii(b);
}

// One trailing "/" of a directory goes; the root directory stays "/".
bool StripTrailingSlash(std::string* path) {
  if (path->size() <= 1 || path->back() != '/')
    return false;
  path->pop_back();
  return true;
}

// A file named in [MAIN] may be opened at any point of the run, also while
// the run works inside an area directory. A relative name therefore means
// the directory the program started in, the one holding ZORVIK.CFG; the
// Profile (and so ZORVIK.CFG) keeps the name as the sysop wrote it.
std::optional<std::string> TakeFilePath(std::string_view key) {
  std::optional<std::string> value = ProfileGetValue(key);
  if (!value || value->empty() || value->front() == '/')
    return value;
  if (ConfigPath.empty() || ConfigPath.front() != '/')
    return value;
  return JoinPath(DirName(ConfigPath), *value);
}

// A directory key of [MAIN]: a trailing "/" is removed in the Profile too,
// and the file is written back at once so that the next run reads it clean.
std::optional<std::string> TakeDirectory(std::string_view key) {
  std::optional<std::string> value = ProfileGetValue(key);
  if (value && StripTrailingSlash(&*value) && Reader.findings == nullptr) {
    ProfileSetValue(key, *value);
    ProfileSave(ConfigPath);
  }
  return value;
}

std::string RequireText(std::string_view key, const char* missingMessage) {
  std::optional<std::string> value = ProfileGetValue(key);
  if (!value) {
    Fault(missingMessage, key, std::nullopt);
    return std::string();
  }
  return std::move(*value);
}

// A list value split into words: line feeds, carriage returns and tabs count
// as blanks, and runs of blanks separate once.
std::vector<std::string> SplitWords(std::string_view value) {
  std::vector<std::string> words;
  std::string word;
  for (char c : value) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!word.empty())
        words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty())
    words.push_back(std::move(word));
  return words;
}

// A list of directories with one trailing "/" removed from each. An absent
// value, or one without any word, is fatal: there would be nothing to scan.
std::vector<std::string> TakeDirectoryList(std::string_view key, std::size_t limit,
                                           const char* missingMessage, const char* tooManyMessage) {
  std::optional<std::string> value = ProfileGetValue(key);
  if (!value) {
    Fault(missingMessage, key, std::nullopt);
    return {};
  }
  std::vector<std::string> dirs;
  for (std::string& word : SplitWords(*value)) {
    if (dirs.size() == limit) {
      Fault(tooManyMessage, key, *value);
      return dirs;
    }
    StripTrailingSlash(&word);
    dirs.push_back(std::move(word));
  }
  if (dirs.empty())
    Fault(missingMessage, key, *value);
  return dirs;
}

// The AKA value splits at every white-space character, so two separators in a
// row give an empty word; words that are no address are skipped silently.
std::vector<FidoAddress> ReadAkas(std::string_view value) {
  std::vector<FidoAddress> akas;
  std::size_t taken = 0;
  bool ended = false;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = start;
    while (end < value.size() && !IsWhiteSpace(value[end]))
      ++end;
    std::string_view word = value.substr(start, end - start);
    start = end + 1;
    if (word.empty())
      continue;
    if (taken == kMaxAkas) {
      Fault(kTooManyAkas, "AKA", value);
      return akas;
    }
    FidoAddress address;
    if (!ParseAddress(word, &address))
      continue;
    ++taken;
    // Zone 0 is the list's end marker for every user of the list, so an AKA
    // of zone 0 ends it here already.
    if (address.zone == 0)
      ended = true;
    if (!ended)
      akas.push_back(address);
  }
  return akas;
}

// The whole text is a decimal number (optional sign), nothing before or after.
std::optional<long> WholeDecimal(std::string_view text) {
  if (text.empty() || IsWhiteSpace(text.front()))
    return std::nullopt;
  std::size_t end = 0;
  long number = ParseDecimal(text, &end);
  if (end == 0 || end != text.size())
    return std::nullopt;
  return number;
}

std::vector<DomainEntry> ReadDomains(std::string_view value) {
  std::vector<std::string> words = SplitWords(value);
  std::vector<DomainEntry> domains;
  for (std::size_t i = 0; i < words.size(); i += 2) {
    std::string path = words[i];
    StripTrailingSlash(&path);
    if (path.find('/') == std::string::npos || i + 1 >= words.size()) {
      Fault(kIllegalDomain, "DOMAIN", value);
      return domains;
    }
    std::optional<long> zone = WholeDecimal(words[i + 1]);
    if (!zone || *zone == 0 || *zone < INT32_MIN || *zone > INT32_MAX) {
      Fault(kIllegalDomain, "DOMAIN", value);
      return domains;
    }
    domains.push_back(DomainEntry{static_cast<std::int32_t>(*zone), std::move(path)});
    if (domains.size() > kMaxDomains) {
      Fault(kTooManyDomains, "DOMAIN", value);
      return domains;
    }
  }
  return domains;
}

std::size_t SkipWhiteSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsWhiteSpace(text[pos]))
    ++pos;
  return pos;
}

// "<width> <open> <close> [<column>]": the FILES.BBS download counter.
void ReadDownloadCounter(std::string_view value) {
  constexpr std::string_view kKey = "DownLoadCounter";
  std::size_t pos = 0;
  long width = ParseDecimal(value, &pos);
  if (width < 1 || width > 9)
    return Fault(kIllegalCounter, kKey, value);
  pos = SkipWhiteSpace(value, pos);
  if (pos >= value.size())
    return Fault(kIllegalCounter, kKey, value);
  char opening = value[pos];
  pos = SkipWhiteSpace(value, pos + 1);
  if (pos >= value.size())
    return Fault(kIllegalCounter, kKey, value);
  char closing = value[pos];
  pos = SkipWhiteSpace(value, pos + 1);
  std::int32_t column = 0;
  if (pos < value.size()) {
    std::optional<long> number = WholeDecimal(value.substr(pos));
    if (!number || *number == 0)
      return Fault(kIllegalCounter, kKey, value);
    if (*number < 14 || *number > 25)
      return Fault(kCounterColumnRange, kKey, value);
    column = static_cast<std::int32_t>(*number);
  }
  // "%c%*s%c" with "0": the digit right-aligned in a field of the width.
  std::string counter(1, opening);
  counter.append(static_cast<std::size_t>(width - 1), ' ');
  counter += '0';
  counter += closing;
  Reader.target->downloadCounter = std::move(counter);
  Reader.target->downloadCounterColumn = column;
}

// A decimal setting of kMainNumberKeys taken as unsigned, with its default
// outside its range.
std::uint32_t NumberInRange(std::string_view key) {
  const MainNumberKey* known = nullptr;
  for (std::size_t i = 0; i < kMainNumberKeyCount; ++i) {
    if (kMainNumberKeys[i].key == key)
      known = &kMainNumberKeys[i];
  }
  std::optional<std::string> value = ProfileGetValue(key);
  if (!value)
    return known->fallback;
  auto number = static_cast<unsigned long>(ParseDecimal(*value));
  if (number < known->low || number > known->high)
    return known->fallback;
  return static_cast<std::uint32_t>(number);
}

std::int64_t ReadLowDiskLimit() {
  std::optional<std::string> value = ProfileGetValue("LOWDISKLIMIT");
  if (!value)
    return 0;
  // Megabytes; a 64-bit count of bytes holds any sensible limit, and
  // absurd ones are capped rather than wrapped.
  long megabytes = ParseDecimal(*value);
  constexpr long kMaxMegabytes = INT64_MAX / 1000000;
  if (megabytes <= 0)
    return 0;
  if (megabytes > kMaxMegabytes)
    megabytes = kMaxMegabytes;
  return static_cast<std::int64_t>(megabytes) * 1000000;
}

void ReadMainSection() {
  MainSettingsRecord& s = *Reader.target;

  std::optional<std::string> holdDir = TakeDirectory("HoldDir");
  // An empty directory would put TICs and flow-file paths in whatever the
  // current directory happens to be: treated as missing.
  if (!holdDir || holdDir->empty()) {
    Fault(kMissingHoldDir, "HoldDir", holdDir);
  } else {
    s.holdDir = std::move(*holdDir);
  }
  std::optional<std::string> dupeDir = TakeDirectory("DupeDir");
  if (!dupeDir || dupeDir->empty()) {
    Fault(kMissingDupeDir, "DupeDir", dupeDir);
  } else {
    s.dupeDir = std::move(*dupeDir);
  }

  s.sysopName = RequireText("SYSOP", kMissingSysop);
  s.raidAlias = RequireText("RAIDALIAS", kMissingRaidAlias);
  s.defaultOrigin = RequireText("DEFAULTORIGIN", kMissingOrigin);
  s.defaultSubject = RequireText("DEFAULTSUBJECT", kMissingSubject);
  if (std::optional<std::string> chrs = ProfileGetValue("CHRS"); chrs && !chrs->empty()) {
    s.chrs = std::move(*chrs);
  }

  if (ProfileGetValue("ADDRESS")) {
    s.mainAddressText = RequireText("ADDRESS", kMissingAddress);
    // The main address is written into every TIC and message: it must read
    // as an address in full, not only its leading digits ("2:240-1").
    FidoAddress strict;
    if (!ParseAddress(s.mainAddressText, &s.mainAddress) ||
        !ParseNodeAddress(s.mainAddressText, &strict)) {
      Fault(kIllegalAddress, "ADDRESS", s.mainAddressText);
    }
  } else {
    Fault(kMissingAddress, "ADDRESS", std::nullopt);
  }

  std::optional<std::string> akas = ProfileGetValue("AKA");
  s.akas = akas ? ReadAkas(*akas) : std::vector<FidoAddress>{};

  s.helpFile = TakeFilePath("HELPFILE");
  s.logFile = TakeFilePath("LOGFILE");
  s.echoTossFile = TakeFilePath("ECHOTOSS");
  s.defaultHeader = TakeFilePath("DEFAULTHEADER");
  s.defaultFooter = TakeFilePath("DEFAULTFOOTER");
  s.killOnError = ProfileGetValue("KILLONERROR");
  s.lowDiskLimit = ReadLowDiskLimit();
  s.defaultMsgLen = NumberInRange("DEFAULTMSGLEN");
  s.misc = ProfileGetValue("MISC").value_or(" ");

  s.inboundDirs = TakeDirectoryList("INBOUND", kMaxInboundDirs, kMissingInbound, kTooManyInbounds);
  std::optional<std::string> hatchDir = TakeDirectory("HatchDir");
  if (hatchDir && !hatchDir->empty())
    s.inboundDirs.push_back(std::move(*hatchDir));

  s.netmailDirs = TakeDirectoryList("NETMAIL", kMaxNetmailDirs, kMissingNetmail, kTooManyNetmail);
  s.notify = ProfileGetValue("Notify");

  std::optional<std::string> domains = ProfileGetValue("DOMAIN");
  s.domains = domains ? ReadDomains(*domains) : std::vector<DomainEntry>{};

  s.downloadCounter.reset();
  s.downloadCounterColumn = 0;
  if (std::optional<std::string> counter = ProfileGetValue("DownLoadCounter")) {
    ReadDownloadCounter(*counter);
  }

  s.killFileExt = ProfileGetValue("KillFileExt");
  s.rescanOldest = NumberInRange("RESCANOLDEST");
  s.maxReplyMsgs = NumberInRange("MaxReplyMsgs");
  s.maxDescLen = NumberInRange("MaxDescLen");
  s.ignoreMsgFrom = ProfileGetValue("IGNOREMSGFROM").value_or("Zorvik/2");
  s.orphanWaitMinutes = NumberInRange("OrphanWait");
  s.unpackMaxFiles = NumberInRange("UnpackMaxFiles");
  s.unpackMaxBytes = std::uint64_t{NumberInRange("UnpackMaxKB")} * 1024;
  s.execTimeLimitSeconds = NumberInRange("ExecTimeLimit");
}

// Absent optional [MAXCTL] keys leave the field as the caller prepared it.
// Values are kept whole: the area file has no fixed field widths.
void TakeMaxText(std::string_view key, std::string* field, bool upperCase) {
  std::optional<std::string> value = ProfileGetValue(key);
  if (!value)
    return;
  *field = upperCase ? ToUpperAscii(*value) : std::move(*value);
}

void ReadMaxctlSection() {
  MainSettingsRecord& s = *Reader.target;
  s.maxVersion3 = false;
  if (std::optional<std::string> version = ProfileGetValue("MAX_VERSION")) {
    long number = ParseDecimal(*version);
    if (number != 2 && number != 3)
      Fault(kUnknownMaxVersion, "MAX_VERSION", *version);
    s.maxVersion3 = number == 3;
  }
  TakeMaxText("MAX_LOCAL", &s.maxLocal, false);
  s.maxUpload = RequireText("MAX_UPLOAD", kMissingMaxUpload);
  if (std::optional<std::string> start = ProfileGetValue("MAX_START")) {
    long number = ParseDecimal(*start);
    if (number >= INT32_MIN && number <= INT32_MAX)
      s.maxStart = static_cast<std::int32_t>(number);
  }
  s.maxDefaultAccess = RequireText("MAX_DEFAULT_ACCESS", kMissingMaxAccess);
  TakeMaxText("MAX_EXCLUDE", &s.maxExclude, true);
  TakeMaxText("MAX_SYSOP", &s.maxLevelSysop, true);
  TakeMaxText("MAX_ASSISTSYSOP", &s.maxLevelAssistSysop, true);
  TakeMaxText("MAX_CLERK", &s.maxLevelClerk, true);
  TakeMaxText("MAX_EXTRA", &s.maxLevelExtra, true);
  TakeMaxText("MAX_FAVORED", &s.maxLevelFavored, true);
  TakeMaxText("MAX_PRIVIL", &s.maxLevelPrivil, true);
  TakeMaxText("MAX_WORTHY", &s.maxLevelWorthy, true);
  TakeMaxText("MAX_NORMAL", &s.maxLevelNormal, true);
  TakeMaxText("MAX_LIMITED", &s.maxLevelLimited, true);
  // Maximus 3 renamed two levels; the newer name wins when both are given.
  TakeMaxText("MAX_DISGRACE", &s.maxLevelDisgrace, true);
  TakeMaxText("MAX_DEMOTED", &s.maxLevelDisgrace, true);
  TakeMaxText("MAX_TWIT", &s.maxLevelTwit, true);
  TakeMaxText("MAX_TRANSIENT", &s.maxLevelTwit, true);
  TakeMaxText("MAX_TXTLINE_1", &s.maxTextLine1, false);
  TakeMaxText("MAX_TXTLINE_2", &s.maxTextLine2, false);
}

}  // namespace

bool LoadSettings(std::string_view sectionName) {
  // The configuration is read once per process: a loaded store always holds
  // at least its PseudoSection, and nothing ever empties it again. (A store
  // that tests built in memory is used as it is.)
  std::string err;
  bool firstLoad = false;
  if (Profile.sections.empty()) {
    if (!ProfileLoad(ConfigPath, &err))
      ReportFatal(std::string(kConfigNotFound) + " (" + err + ")");
    firstLoad = true;
  }
  Reader = SettingsReader{};
  if (EqualsNoCaseAscii(sectionName, "MAXCTL") && ProfileSelectSection("MAXCTL")) {
    ReadMaxctlSection();
    return true;
  }
  if (EqualsNoCaseAscii(sectionName, "MAIN") && ProfileSelectSection("MAIN")) {
    ReadMainSection();
    // What the check would refuse, the run refuses too; what it warns of
    // that a run would otherwise pass over in silence, the run says once.
    if (firstLoad)
      ReportConfigurationFindings();
    (void)ProfileSelectSection("MAIN");
    return true;
  }
  return false;
}

MainSettingsRecord ReadSettingsForCheck(std::vector<ConfigFinding>* findings) {
  MainSettingsRecord settings;
  Reader = SettingsReader{&settings, findings};
  if (ProfileSelectSection("MAIN"))
    ReadMainSection();
  if (ProfileSelectSection("MAXCTL"))
    ReadMaxctlSection();
  Reader = SettingsReader{};
  return settings;
}

bool MatchOwnAddress(FidoAddress address, FidoAddress* matched) {
  *matched = MainSettings.mainAddress;
  if (address == MainSettings.mainAddress)
    return true;
  for (const FidoAddress& aka : MainSettings.akas) {
    if (aka.zone == 0)
      break;
    if (aka == address) {
      *matched = aka;
      return true;
    }
  }
  return false;
}

std::optional<std::string> TakeDirectoryValue(std::string_view key) {
  return TakeDirectory(key);
}

void ResetSettings() {
  MainSettings = MainSettingsRecord{};
  ResetProfile();
}

}  // namespace zorvik
