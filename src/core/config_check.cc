/*
 * Validates the loaded configuration section by section and collects findings: errors that stop
 * every command and warnings, each carrying file, line, section, key and value. Validator::Run
 * first records the configuration's directory (every relative path is resolved against it), reads
 * the MAIN settings, and gathers the run's own directories and the downlinks named by areas. Only
 * then does it dispatch each section to the checks for its kind. A full check
 * (ValidateConfiguration) keeps every finding. A run (ReportConfigurationFindings) keeps only
 * errors and, when ConfigWarningsConcernRun is set, the warnings marked reportedByRun; it reports
 * the first error as fatal and gathers repeated warnings into one line with a count.
 */
#include "core/config_check.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/address.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/web_url.h"
#include "core/keep_newest.h"
#include "platform/fs.h"
#include "platform/hook_process.h"
#include "platform/process.h"

namespace zorvik {

namespace {

using Words = std::vector<std::string_view>;

// Every key the program reads or writes, per section kind. A key outside
// these lists is read by nothing: most often a misspelt one.
const Words kMainKeys = {
    "HoldDir",        "DupeDir",       "SYSOP",           "RAIDALIAS",   "DEFAULTORIGIN",
    "DEFAULTSUBJECT", "ADDRESS",       "AKA",             "HELPFILE",    "LOGFILE",
    "ECHOTOSS",       "DEFAULTHEADER", "DEFAULTFOOTER",   "KILLONERROR", "LOWDISKLIMIT",
    "DEFAULTMSGLEN",  "MISC",          "INBOUND",         "HatchDir",    "NETMAIL",
    "Notify",         "DOMAIN",        "DownLoadCounter", "KillFileExt", "RESCANOLDEST",
    "MaxDescLen",     "IGNOREMSGFROM", "MailerBase",      "Passthru",    "NewAreas",
    "TempDir",        "ZIP",           "LZH",             "ARJ",         "RAR",
    "OrphanWait",     "UnpackMaxFiles", "UnpackMaxKB",     "MaxReplyMsgs",   "CHRS",
    "ListingDir",     "ListingURL",    "FileBase",        "ExecTimeLimit",
};
// Keys of the [MAXCTL] section; CheckSection checks that section against this list and nothing
// else.
const Words kMaxctlKeys = {
    "MAX_VERSION",  "MAX_LOCAL",   "MAX_UPLOAD",      "MAX_START",     "MAX_DEFAULT_ACCESS",
    "MAX_EXCLUDE",  "MAX_SYSOP",   "MAX_ASSISTSYSOP", "MAX_CLERK",     "MAX_EXTRA",
    "MAX_FAVORED",  "MAX_PRIVIL",  "MAX_WORTHY",      "MAX_NORMAL",    "MAX_LIMITED",
    "MAX_DISGRACE", "MAX_DEMOTED", "MAX_TWIT",        "MAX_TRANSIENT", "MAX_TXTLINE_1",
    "MAX_TXTLINE_2",
};
const Words kAreaKeys = {
    "Path", "Desc", "Group", "Downlinks", "Uplinks", "Flags", "Announce", "UseAka", "Outdated",
    "DupeCheck", "KeepNewest", "Exec",
};
const Words kGroupKeys = {"ZoneInfo", "DupeGroups", "Desc"};
const Words kDownlinkKeys = {"Password", "Groups", "Flags", "Via", "MaxAreas"};
const Words kUplinkKeys = {
    "Password", "Flags", "Autocreate", "AutoCreateDir", "NewAreaStyle",
    "Groups",   "Desc",  "Announce",   "UseAka",        "Downlinks",
    "ForwardList", "Robot",
};
const Words kAnnounceKeys = {
    "PATH", "AREA", "Origin", "Subject", "To", "Aka", "HEADER", "FOOTER", "MaxMsgLen", "BlockMode",
};

// Area flags are also accepted in an uplink's Flags, since CheckSection passes them as the second
// list there.
const Words kAreaFlags = {
    "Pass", "NoDupeChk", "Crc32", "HighBit", "NoReplace", "TrueDate", "Diz", "NoLdesc", "MoveDup",
    "PassThr",   "LongNames",
};
// Flags of DOWNLINK and UPLINK sections.
const Words kNodeFlags = {
    "TinySeen", "FileOnly", "NoLdesc", "Hold", "Normal", "Crash", "Direct", "Immediate",
    "AkaMatch", "KillS", "NoPassThru", "Paused",
};
const Words kMiscWords = {"DeleteRequests", "LogTimeInUcase", "AllAka", "AutoResume", "NoZIC"};
// How an area tells a duplicate: by name (the default), by content (size
// and SHA-256, through the file base) or both.
const Words kDupeCheckWords = {"Name", "Content", "Both"};
const Words kKillOnErrorWords = {"Orphan", "IllegalFeed", "DiskFull", "BadCrc", "Dupe"};
// TreeFromDot and TreeFromUnder name the default tree explicitly.
const Words kNewAreaStyleWords = {"IgnoreDot", "IgnoreUnder", "TreeFromDot", "TreeFromUnder"};

// The [MAIN] keys naming one directory each.
const Words kMainDirectoryKeys = {
    "HoldDir", "DupeDir", "HatchDir", "MailerBase", "Passthru", "NewAreas", "TempDir",
};
// Keys whose value is one path or one address: a ";" after a blank there is
// a comment the sysop meant, but the reading rules keep it in the value.
const Words kSingleValueKeys = {
    "HoldDir",  "DupeDir",       "HatchDir",      "MailerBase",    "Passthru", "NewAreas",
    "TempDir",  "LOGFILE",       "HELPFILE",      "ECHOTOSS",      "DEFAULTHEADER",
    "DEFAULTFOOTER", "Path",     "AutoCreateDir", "UseAka",        "Via",
    "ListingDir",    "ListingURL",
    "FileBase",
};
// Keys of free text, where a ";" is just text.
const Words kFreeTextKeys = {
    "SYSOP", "DEFAULTORIGIN", "DEFAULTSUBJECT", "Desc",          "Origin",
    "Subject", "To",          "MAX_TXTLINE_1",  "MAX_TXTLINE_2", "IGNOREMSGFROM",
    "RAIDALIAS", "Password",  "ZIP",            "LZH",           "ARJ",
    "RAR",
};

// Pseudo is the first section, which holds the lines before any header. Unknown is every name that
// fits no other kind.
enum class Kind { Pseudo, Main, Maxctl, Area, Group, Downlink, Uplink, Announce, Unknown };

// Linear and case-insensitive. The lists are short and each check runs once per key.
bool IsOneOf(std::string_view word, const Words& words) {
  for (std::string_view known : words) {
    if (EqualsNoCase(word, known))
      return true;
  }
  return false;
}

// A prefix longer than the text never matches, so substr is never asked for more than the text
// holds.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The pseudo name counts only for the first section, so a later section with the same name is not
// taken as one. All prefixes but "Announce" need a blank after the word, so "AREAFIX" is Unknown.
// "Announce" alone or "AnnounceNew" is still an Announce section.
Kind KindOf(std::string_view name, bool first) {
  if (first && name == kPseudoSectionName)
    return Kind::Pseudo;
  if (EqualsNoCase(name, "MAIN"))
    return Kind::Main;
  if (EqualsNoCase(name, "MAXCTL"))
    return Kind::Maxctl;
  if (StartsWithNoCase(name, "AREA "))
    return Kind::Area;
  if (StartsWithNoCase(name, "GROUP "))
    return Kind::Group;
  if (StartsWithNoCase(name, "DOWNLINK "))
    return Kind::Downlink;
  if (StartsWithNoCase(name, "UPLINK "))
    return Kind::Uplink;
  if (StartsWithNoCase(name, "Announce"))
    return Kind::Announce;
  return Kind::Unknown;
}

// Words of a value, split at blanks, tabs, line ends and (for Flags) commas.
std::vector<std::string> SplitWords(std::string_view value, bool commas = false) {
  std::vector<std::string> words;
  std::string word;
  for (char c : value) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || (commas && c == ',')) {
      if (!word.empty())
        words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty())
    words.push_back(word);
  return words;
}

// The first entry whose key matches, ignoring letter case; nullptr when no entry has the key.
const ProfileEntry* FindEntry(const ProfileSection& section, std::string_view key) {
  for (const ProfileEntry& entry : section.entries) {
    if (EqualsNoCase(entry.key, key))
      return &entry;
  }
  return nullptr;
}

// nullopt both when the key is absent and when its line has no value, so callers cannot tell these
// two cases apart through this function.
std::optional<std::string> Value(const ProfileSection& section, std::string_view key) {
  const ProfileEntry* entry = FindEntry(section, key);
  if (entry == nullptr || !entry->value)
    return std::nullopt;
  return entry->value;
}

// The section is parsed before its address is returned, so its entries are readable. The pointer
// points into Profile.sections.
const ProfileSection* FindSection(std::string_view name) {
  const std::optional<std::size_t> found = ProfileFindSection(Profile, name);
  if (!found)
    return nullptr;
  ProfileParseSection(*found);
  return &Profile.sections[*found];
}

// Only one slash goes ("a//" becomes "a/"), and "/" alone stays as it is, so the root is not
// turned into an empty path.
std::string StripTrailingSlash(std::string path) {
  if (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// The configuration's directory, learnt once per validation.
std::string ConfigDirectory;

// A path as the run uses it: relative to the configuration's directory, with
// "." steps and doubled slashes gone, so two spellings of one directory
// compare equal.
std::string NormalPath(std::string_view path) {
  // The steps are resolved by text alone. For example, with ConfigDirectory "/etc/zorvik",
  // "files/./in//" becomes "/etc/zorvik/files/in". A ".." pops the last part, and one at the root
  // stays at the root. Because empty parts are skipped, a trailing slash makes no difference.
  std::string full(path);
  if (full.empty() || full.front() != '/')
    full = JoinPath(ConfigDirectory, full);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= full.size()) {
    std::size_t end = full.find('/', start);
    if (end == std::string::npos)
      end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string normal;
  for (const std::string& part : parts)
    normal += "/" + part;
  return normal.empty() ? "/" : normal;
}

// Whether inner lies inside outer (both normal paths), not equal to it.
bool LiesInside(const std::string& inner, const std::string& outer) {
  if (outer == "/")
    return inner != "/";
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         inner[outer.size()] == '/';
}

// Wraps a word or value in single quotes for a finding's text.
std::string Quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// One Validator per validation. Run moves findings_ out, so an object is good for one Run only.
class Validator {
 public:
  // forRun: only what a run reports is kept (errors, and the warnings a
  // run says when ConfigWarningsConcernRun); the others are not built.
  explicit Validator(bool forRun = false) : forRun_(forRun) {}
  std::vector<ConfigFinding> Run();

 private:
  // An entry's line wins over its section's line. The pseudo section is reported without a name.
  // The returned reference stays valid only until the next finding is added, because findings_ may
  // reallocate.
  ConfigFinding& Add(FindingSeverity severity, const ProfileSection* section,
                     const ProfileEntry* entry, std::string text) {
    ConfigFinding finding;
    finding.severity = severity;
    finding.file = ConfigPath;
    if (section != nullptr) {
      finding.section = section->name == kPseudoSectionName ? "" : section->name;
      finding.line = section->source.line;
    }
    if (entry != nullptr) {
      finding.key = entry->key;
      finding.value = entry->value;
      finding.line = entry->source.line;
    }
    finding.text = std::move(text);
    findings_.push_back(std::move(finding));
    return findings_.back();
  }
  // A warning not kept for this mode is dropped before it is built. byRun marks the warnings a run
  // shows.
  void Warn(const ProfileSection& section, const ProfileEntry* entry, std::string text,
            bool byRun = false) {
    if (!KeptForRun(byRun))
      return;
    Add(FindingSeverity::Warning, &section, entry, std::move(text)).reportedByRun = byRun;
  }
  // Errors are kept in both modes, since KeptForRun is not asked.
  void Error(const ProfileSection& section, const ProfileEntry* entry, std::string text) {
    Add(FindingSeverity::Error, &section, entry, std::move(text));
  }
  // The same finding about one word of a list value.
  void WarnWord(const ProfileSection& section, const ProfileEntry& entry,
                const std::string& word, std::string text, bool byRun = false) {
    // Same filter as Warn, applied before Add so that nothing is built in vain.
    if (!KeptForRun(byRun))
      return;
    // The value becomes the one word in question, so a report of a long list points at that word.
    ConfigFinding& finding = Add(FindingSeverity::Warning, &section, &entry, std::move(text));
    finding.value = word;
    finding.reportedByRun = byRun;
  }

  // A full check keeps everything. A run keeps only warnings marked byRun, and only while
  // ConfigWarningsConcernRun is set.
  bool KeptForRun(bool byRun) const {
    return !forRun_ || (byRun && ConfigWarningsConcernRun);
  }

  void CheckFile();
  void CheckReadNotes();
  void CheckSection(const ProfileSection& section, Kind kind);
  void CheckKeys(const ProfileSection& section, const Words& known);
  void CheckComments(const ProfileSection& section);
  void CheckWords(const ProfileSection& section, std::string_view key, const Words& known,
                  const Words& alsoKnown, bool commas);
  void CheckNumbers(const ProfileSection& section);
  void CheckMainAddresses(const ProfileSection& section);
  void CheckMainFiles(const ProfileSection& section);
  void CheckArchivers(const ProfileSection& section);
  void CheckMainDirectories(const ProfileSection& section);
  void CheckListingKeys(const ProfileSection& section);
  void CheckArea(const ProfileSection& section);
  void CheckAreaDirectory(const ProfileSection& section);
  void CheckAreaHooks(const ProfileSection& section);
  void CheckContentDupes(const ProfileSection& section);
  void CheckNodeList(const ProfileSection& section, std::string_view key,
                     std::string_view sectionKind);
  void CheckNodeSection(const ProfileSection& section, std::string_view kind);
  void CheckOwnAddress(const ProfileSection& section, std::string_view key);
  void CheckUplinkRobot(const ProfileSection& section);
  void CheckGroup(const ProfileSection& section);
  void CheckAnnounce(const ProfileSection& section);
  void CheckMessageBase(const ProfileSection& section, const ProfileEntry* entry,
                        const std::string& base);
  // runDirectory: one the run cannot start without (HoldDir, where every
  // TIC it writes goes); others that are no directory fail file by file.
  void CheckDirectory(const ProfileSection& section, const ProfileEntry* entry,
                      const std::string& dir, bool runDirectory = false);
  void CheckExistingFile(const ProfileSection& section, std::string_view key, std::string what);
  bool MayStopRun(std::size_t index) const;

  // Set once at construction; it decides through KeptForRun which warnings are built at all.
  bool forRun_ = false;
  std::vector<ConfigFinding> findings_;
  // Filled only when [MAIN] exists. haveMain_ guards the checks that compare against its
  // addresses.
  MainSettingsRecord settings_;
  bool haveMain_ = false;
  // Normal paths already examined. Each directory is reported once, at the first key that names
  // it.
  std::set<std::string> checkedDirs_;
  // The directories of the run (normal paths) that no area may be.
  std::vector<std::pair<std::string, std::string>> runDirs_;  // (path, what)
  // Lets MayStopRun judge a section that is still unread by the last part of its Path alone.
  std::vector<std::string> runDirNames_;                     // their last parts
  // The first area to claim each directory; a later area with the same directory is warned about
  // and names this one.
  std::map<std::string, std::string> areaDirs_;              // path -> area section
  // Filled before any section is checked, so a DOWNLINK section is judged against every area,
  // wherever the areas stand in the file.
  std::set<std::string> listedDownlinks_;                    // full-form addresses
};

// The order matters. ConfigDirectory must be set before any NormalPath, and runDirs_ and
// listedDownlinks_ must be complete before the section loop uses them.
std::vector<ConfigFinding> Validator::Run() {
  // A run that reports no warning looks only at the sections that may hold
  // an error: of a configuration loaded lightly, the others stay unread.
  const bool errorsOnly = forRun_ && !ConfigWarningsConcernRun;
  // In errors-only mode the sections stay unread here and are parsed below only when MayStopRun
  // suspects an error.
  if (!errorsOnly)
    ProfileParseAll();
  ConfigDirectory = DirName(AbsolutePath(ConfigPath));
  CheckFile();
  haveMain_ = FindSection("MAIN") != nullptr;
  if (haveMain_) {
    // The settings reader adds its own findings to the same list, so they come before the section
    // findings.
    settings_ = ReadSettingsForCheck(&findings_);
    for (const std::string& dir : settings_.inboundDirs)
      runDirs_.emplace_back(NormalPath(dir), "INBOUND");
    // Safe to dereference, since haveMain_ was just found true.
    const ProfileSection& main = *FindSection("MAIN");
    for (std::string_view key : {"HoldDir", "DupeDir", "TempDir", "Passthru", "MailerBase"}) {
      std::optional<std::string> dir = Value(main, key);
      if (dir && !dir->empty())
        runDirs_.emplace_back(NormalPath(StripTrailingSlash(*dir)), std::string(key));
    }
    for (const DomainEntry& domain : settings_.domains)
      runDirs_.emplace_back(NormalPath(domain.outboundPath), "DOMAIN");
  }
  CheckReadNotes();
  // Which nodes the areas' lists name: a downlink no area names and that
  // may link nothing receives nothing.
  for (const ProfileSection& section : Profile.sections) {
    // In errors-only mode the set stays empty. The warning that reads it is not marked byRun, so
    // that warning would be dropped anyway.
    if (errorsOnly)
      break;
    if (!StartsWithNoCase(section.name, "AREA "))
      continue;
    if (std::optional<std::string> list = Value(section, "Downlinks")) {
      for (const std::string& word : SplitWords(*list)) {
        FidoAddress address;
        // Only words that parse are stored, in full form, so "2:240/10" and "2:240/10.0" in
        // different areas become one key.
        if (ParseNodeAddress(word, &address))
          listedDownlinks_.insert(FormatAddressFull(address));
      }
    }
  }
  // Only the last part of each run directory is kept here; MayStopRun compares it against an
  // unread area's Path without resolving that Path.
  for (const auto& [runDir, what] : runDirs_)
    runDirNames_.push_back(BaseName(runDir));
  for (std::size_t i = 0; i < Profile.sections.size(); ++i) {
    // A section still unread is parsed and checked only when MayStopRun finds a sign of an error
    // in its raw lines.
    if (!Profile.sections.slots[i].parsed) {
      if (!MayStopRun(i))
        continue;
      ProfileParseSection(i);
    }
    // i == 0 lets KindOf recognise the pseudo section only in first place.
    CheckSection(Profile.sections[i], KindOf(Profile.sections.Name(i), i == 0));
  }
  // The findings are moved out, which leaves this Validator spent.
  return std::move(findings_);
}

// Whether a section still unread may hold an error, told from its lines:
// a ";" after a blank (a comment in a value), or an area directory that
// may be one of the run's (a Path whose last part is a run directory's).
bool Validator::MayStopRun(std::size_t index) const {
  // Any ';' that is not the first non-blank character of its line counts, even without a blank
  // before it. This errs toward parsing a section that CheckComments may then find in order.
  const std::string_view lines = ProfileUnparsedLines(index);
  for (std::size_t at = lines.find(';'); at != std::string_view::npos;
       at = lines.find(';', at + 1)) {
    // find_last_of searches backward from the ';' to the line break before it. With no line break,
    // the line starts at 0.
    const std::size_t lineEnd = lines.find_last_of("\r\n", at);
    const std::size_t lineStart = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
    if (lines.find_first_not_of(" \t", lineStart) != at)
      return true;
  }
  // Of the remaining errors, only an area's Path can hold one, so other kinds of sections can be
  // left unread.
  if (KindOf(Profile.sections.Name(index), index == 0) != Kind::Area)
    return false;
  std::string_view path;
  switch (ProfileLookUpUnparsed(index, "Path", &path)) {
    case ProfileLookup::Absent:
      return false;
    // A Path the raw lines cannot settle is parsed to be sure.
    case ProfileLookup::Unclear:
      return true;
    case ProfileLookup::Found:
      break;
  }
  std::string_view dir = path;
  // Trailing slashes go first, so "files/hold/" gives the last part "hold". The match is by name
  // only: "/srv/a/hold" and "/var/hold" both lead to parsing, and CheckAreaDirectory then decides
  // with full paths. With no slash, rfind gives npos and npos + 1 is 0, so the whole text is the
  // last part.
  while (dir.size() > 1 && dir.back() == '/')
    dir.remove_suffix(1);
  const std::string_view last = dir.substr(dir.rfind('/') + 1);
  // An empty, "." or ".." last part says nothing about the directory's name, so the section is
  // parsed.
  if (last.empty() || last == "." || last == "..")
    return true;
  return std::find(runDirNames_.begin(), runDirNames_.end(), last) != runDirNames_.end();
}

void Validator::CheckFile() {
  const bool noSections = Profile.sections.size() <= 1;
  if (Profile.byteOrderMark) {
    ConfigFinding& finding = Add(FindingSeverity::Warning, nullptr, nullptr,
                                 "UTF-8 byte-order mark before the first line: passed over");
    finding.line = 1;
  }
  if (FindSection("MAIN") != nullptr)
    return;
  std::string text = "[MAIN] Section in CFG missing";
  if (noSections && Profile.sections.front().entries.empty()) {
    text += ": the file holds no configuration at all; every command stops";
  } else if (noSections) {
    text += ": the file has no [section] header, it is no ZORVIK.CFG (a mailer's "
            "configuration?); every command stops";
  } else {
    text += "; every command stops";
  }
  Add(FindingSeverity::Error, nullptr, nullptr, text);
}

// These findings are pushed directly and not through Warn, so they are kept in both modes. Only a
// duplicate section is marked reportedByRun, so a run shows nothing of the other notes.
void Validator::CheckReadNotes() {
  for (const ProfileReadNote& note : Profile.readNotes) {
    ConfigFinding finding;
    finding.severity = FindingSeverity::Warning;
    finding.file = ConfigPath;
    finding.line = note.line;
    finding.section = note.section == kPseudoSectionName ? "" : note.section;
    switch (note.kind) {
      case ProfileReadNote::Kind::DuplicateSection: {
        // Looking up the duplicated name finds the first section of that name, whose header line
        // the text then cites.
        const ProfileSection* first = FindSection(note.text);
        finding.section = note.text;
        finding.text = "second section of this name";
        if (first != nullptr)
          finding.text += " (the first is [" + first->name + "] at line " +
                          std::to_string(first->source.line) + ")";
        finding.text += ": its lines are not read";
        finding.reportedByRun = true;
        break;
      }
      case ProfileReadNote::Kind::DuplicateKey:
        finding.key = note.text;
        finding.text = "second line of this key in the section: not read, the first one is in force";
        break;
      case ProfileReadNote::Kind::OrphanLine:
        finding.value = note.text;
        finding.text = "indented line before any key of its section: not read";
        break;
      case ProfileReadNote::Kind::WordWithoutValue:
        finding.value = note.text;
        finding.text = "line of one word without a value: not read";
        break;
      case ProfileReadNote::Kind::TabContinuation:
        finding.key = note.text;
        finding.text =
            "line indented with a tab: read as a continuation of this key (indent with blanks)";
        break;
    }
    findings_.push_back(std::move(finding));
  }
}

// Pseudo and Unknown sections return before CheckComments, so their values are not checked for
// ';'.
void Validator::CheckSection(const ProfileSection& section, Kind kind) {
  switch (kind) {
    case Kind::Pseudo:
      for (const ProfileEntry& entry : section.entries)
        Warn(section, &entry, "key before the first [section] header: read by nothing");
      return;
    case Kind::Main:
      CheckKeys(section, kMainKeys);
      // MISC and KILLONERROR words may be separated by commas as well as blanks.
      CheckWords(section, "MISC", kMiscWords, {}, true);
      CheckWords(section, "KILLONERROR", kKillOnErrorWords, {}, true);
      CheckNumbers(section);
      CheckMainAddresses(section);
      CheckMainFiles(section);
      CheckArchivers(section);
      CheckMainDirectories(section);
      CheckListingKeys(section);
      break;
    case Kind::Maxctl:
      CheckKeys(section, kMaxctlKeys);
      break;
    case Kind::Area:
      CheckKeys(section, kAreaKeys);
      CheckWords(section, "Flags", kAreaFlags, {}, true);
      // DupeCheck is split at blanks only, so "Name,Content" is one unknown word.
      CheckWords(section, "DupeCheck", kDupeCheckWords, {}, false);
      CheckArea(section);
      break;
    case Kind::Group:
      CheckKeys(section, kGroupKeys);
      CheckGroup(section);
      break;
    case Kind::Downlink:
      CheckKeys(section, kDownlinkKeys);
      CheckWords(section, "Flags", kNodeFlags, {}, true);
      CheckNodeSection(section, "DOWNLINK");
      break;
    case Kind::Uplink:
      CheckKeys(section, kUplinkKeys);
      // An uplink's Flags are its own and those of the areas it creates.
      CheckWords(section, "Flags", kNodeFlags, kAreaFlags, true);
      CheckWords(section, "NewAreaStyle", kNewAreaStyleWords, {}, true);
      CheckNodeSection(section, "UPLINK");
      break;
    case Kind::Announce:
      CheckKeys(section, kAnnounceKeys);
      CheckAnnounce(section);
      break;
    case Kind::Unknown:
      Warn(section, nullptr,
           "unknown kind of section (MAIN, MAXCTL, AREA, GROUP, DOWNLINK, UPLINK or "
           "Announce...): read by nothing",
           true);
      return;
  }
  CheckComments(section);
}

// The empty key comes from a line that begins with a tab, as the warning's text says.
void Validator::CheckKeys(const ProfileSection& section, const Words& known) {
  for (const ProfileEntry& entry : section.entries) {
    if (entry.key.empty()) {
      Warn(section, &entry, "line without a key (it begins with a tab): read by nothing");
    } else if (!IsOneOf(entry.key, known)) {
      Warn(section, &entry, "unknown key: read by nothing");
    }
  }
}

// A ";" after a blank starts no comment: the reading rules keep it and what
// follows in the value. For a path or an address that gives a name the sysop
// did not mean, so the run refuses it.
void Validator::CheckComments(const ProfileSection& section) {
  // Free text keys are skipped, since a ';' is text there. Whether a value is flagged depends on
  // its first ';' alone: "/files/in ;old" in Path is an error, and in Flags only a warning.
  for (const ProfileEntry& entry : section.entries) {
    if (!entry.value || IsOneOf(entry.key, kFreeTextKeys))
      continue;
    const std::string& value = *entry.value;
    std::size_t semicolon = value.find(';');
    if (semicolon == std::string::npos || semicolon == 0 ||
        (value[semicolon - 1] != ' ' && value[semicolon - 1] != '\t' &&
         value[semicolon - 1] != '\n')) {
      continue;
    }
    // A single path or address with a comment in it is an error, because the run refuses the whole
    // value. In a list value the extra words only get a warning.
    if (IsOneOf(entry.key, kSingleValueKeys)) {
      Error(section, &entry,
            "';' starts a comment only at the start of a line: the whole text would be taken "
            "as the value; every command stops");
    } else {
      Warn(section, &entry,
           "';' starts a comment only at the start of a line: it and the words after it are "
           "read as part of the value");
    }
  }
}

void Validator::CheckWords(const ProfileSection& section, std::string_view key,
                           const Words& known, const Words& alsoKnown, bool commas) {
  // Only the first line of the key is checked, matching FindEntry.
  const ProfileEntry* entry = FindEntry(section, key);
  if (entry == nullptr || !entry->value)
    return;
  for (const std::string& word : SplitWords(*entry->value, commas)) {
    // Everything from a ';' word on is left to CheckComments, so it is not reported twice.
    if (word.front() == ';')
      break;  // reported as a comment that is none
    // Word matches are exact, ignoring letter case. alsoKnown is empty everywhere but uplink
    // Flags.
    if (IsOneOf(word, known) || IsOneOf(word, alsoKnown))
      continue;
    // These lists are searched for the known words anywhere, so a longer
    // word that holds one ("NoHold", "Dupes") sets it all the same.
    std::string_view inside;
    // The first known word found inside, in list order, is named. For example, node flag "NoHold"
    // holds "Hold" and is reported as taking effect.
    for (const Words* words : {&known, &alsoKnown}) {
      for (std::string_view candidate : *words) {
        if (inside.empty() && StrFindNoCase(word, candidate))
          inside = candidate;
      }
    }
    if (inside.empty()) {
      WarnWord(section, *entry, word, "unknown word: it means nothing here");
    } else {
      WarnWord(section, *entry, word,
               "no known word, but it holds " + Quoted(inside) + ", which takes effect");
    }
  }
}

// The keys, fallbacks and ranges come from kMainNumberKeys. A value is whole when digits were read
// and only blanks or tabs follow. "30 days" reads 30 but is not whole, so the warning adds "(or
// its leading digits)".
void Validator::CheckNumbers(const ProfileSection& section) {
  for (std::size_t i = 0; i < kMainNumberKeyCount; ++i) {
    const MainNumberKey& number = kMainNumberKeys[i];
    const ProfileEntry* entry = FindEntry(section, number.key);
    if (entry == nullptr || !entry->value)
      continue;
    const std::string& value = *entry->value;
    const std::string fallback = std::to_string(number.fallback);
    std::size_t end = 0;
    long parsed = ParseDecimal(value, &end);
    const bool whole = end != 0 && value.find_first_not_of(" \t", end) == std::string::npos;
    if (!whole) {
      Warn(section, entry,
           "not a number: " + fallback + " is used" + (end != 0 ? " (or its leading digits)" : ""));
    } else if (parsed < 0 || static_cast<unsigned long>(parsed) < number.low ||
               static_cast<unsigned long>(parsed) > number.high) {
      Warn(section, entry,
           "out of its range " + std::to_string(number.low) + ".." +
               std::to_string(number.high) + ": " + fallback + " is used");
    }
  }
}

// Each AKA word must be a whole address for ParseNodeAddress. The words before a ';' word are
// checked, and the rest are left to CheckComments.
void Validator::CheckMainAddresses(const ProfileSection& section) {
  const ProfileEntry* aka = FindEntry(section, "AKA");
  if (aka == nullptr || !aka->value)
    return;
  for (const std::string& word : SplitWords(*aka->value)) {
    if (word.front() == ';')
      break;
    FidoAddress address;
    if (!ParseNodeAddress(word, &address))
      WarnWord(section, *aka, word, "no node address: this AKA is skipped", true);
  }
}

// The path is resolved against the configuration's directory. what names the effect of a missing
// file and is added to the text.
void Validator::CheckExistingFile(const ProfileSection& section, std::string_view key,
                                  std::string what) {
  const ProfileEntry* entry = FindEntry(section, key);
  if (entry == nullptr || !entry->value || entry->value->empty())
    return;
  const std::string path = NormalPath(*entry->value);
  if (!FileExists(path))
    Warn(section, entry, "file " + path + " does not exist: " + what);
}

// ForwardList and Robot let downlinks ask for areas through this uplink.
// The Robot value holds a password: its findings name the key, never the
// value.
void Validator::CheckUplinkRobot(const ProfileSection& section) {
  // A missing ForwardList file is reported through CheckExistingFile like the MAIN files.
  CheckExistingFile(section, "ForwardList",
                    "%AVAIL lists nothing of this uplink and no area is asked of it");
  const ProfileEntry* robot = FindEntry(section, "Robot");
  if (robot == nullptr)
    return;
  // The finding takes the key and line but no entry, so the Robot value, with its password, never
  // enters the finding.
  auto warnRobot = [&](std::string text) {
    ConfigFinding& finding = Add(FindingSeverity::Warning, &section, nullptr, std::move(text));
    finding.key = robot->key;
    finding.line = robot->source.line;
  };
  // Exactly two words are needed; a missing value and three words fail alike.
  if (!robot->value || SplitWords(*robot->value).size() != 2)
    warnRobot("not \"<robot name> <password>\": no area is asked of this uplink");
  else if (!Value(section, "Autocreate") || !Value(section, "ForwardList"))
    warnRobot("without Autocreate and ForwardList no area is asked of this uplink");
}

void Validator::CheckMainFiles(const ProfileSection& section) {
  // The log is opened before anything else happens: a log that cannot be
  // made stops every command.
  if (const ProfileEntry* log = FindEntry(section, "LOGFILE"); log && log->value &&
                                                               !log->value->empty()) {
    // What must exist for the log is its directory, resolved like every other relative path.
    const std::string dir = DirName(NormalPath(*log->value));
    std::string reason;
    DirectoryState state = ExamineDirectory(dir, &reason);
    // Any state but Usable stops every command, a missing directory included, since the log is
    // opened first.
    if (state != DirectoryState::Usable) {
      Error(section, log,
            "Cannot open/create Logfile ! (directory " + dir +
                (state == DirectoryState::Missing ? " does not exist" : " cannot be written") +
                (reason.empty() ? "" : ": " + reason) + "); every command stops");
    }
  }
  CheckExistingFile(section, "HELPFILE", "help requests are answered without help text");
  CheckExistingFile(section, "DEFAULTHEADER", "announcements go without a header");
  CheckExistingFile(section, "DEFAULTFOOTER", "announcements go without a footer");
}

// An archiver that is not there leaves TIC archives packed and FILE_ID.DIZ
// unread.
void Validator::CheckArchivers(const ProfileSection& section) {
  for (std::string_view key : {"ZIP", "ARJ", "LZH", "RAR"}) {
    const ProfileEntry* entry = FindEntry(section, key);
    if (entry == nullptr || !entry->value)
      continue;
    // Only the program word is looked at. An empty command is not reported here.
    std::vector<std::string> argv = SplitCommandPrefix(*entry->value);
    if (argv.empty())
      continue;
    const std::string& program = argv.front();
    bool found = false;
    // A name with a '/' is a path, relative to the configuration's directory. Any other name is
    // searched through PATH the way a shell searches it.
    if (program.find('/') != std::string::npos) {
      found = FileExists(NormalPath(program));
    } else if (const char* path = std::getenv("PATH")) {
      std::string_view dirs = path;
      std::size_t start = 0;
      while (!found && start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string_view::npos)
          end = dirs.size();
        std::string dir(dirs.substr(start, end - start));
        // An empty PATH element stands for the current directory. When PATH is unset, found stays
        // false and the archiver is reported.
        found = FileExists(JoinPath(dir.empty() ? "." : dir, program));
        start = end + 1;
      }
    }
    if (!found) {
      Warn(section, entry,
           "program " + Quoted(program) + " not found: " + std::string(key) +
               " archives are not unpacked (their TICs go .BAD)",
           true);
    }
  }
}

void Validator::CheckMainDirectories(const ProfileSection& section) {
  const ProfileEntry* inbound = FindEntry(section, "INBOUND");
  // The INBOUND directories come from the settings reader. All of them are reported against the
  // INBOUND line.
  for (const std::string& dir : settings_.inboundDirs) {
    if (inbound != nullptr)
      CheckDirectory(section, inbound, dir);
  }
  for (std::string_view key : kMainDirectoryKeys) {
    const ProfileEntry* entry = FindEntry(section, key);
    // A blank value is skipped. Only HoldDir is a run directory, whose not being a directory stops
    // the run.
    if (entry != nullptr && entry->value && !SplitWords(*entry->value).empty())
      CheckDirectory(section, entry, StripTrailingSlash(*entry->value), key == "HoldDir");
  }
  if (const ProfileEntry* domains = FindEntry(section, "DOMAIN")) {
    for (const DomainEntry& domain : settings_.domains)
      CheckDirectory(section, domains, domain.outboundPath);
  }
  // The netmail folders are where the mailer or tosser puts the requests:
  // one that is not there is a wrong path, whatever the writer creates.
  if (const ProfileEntry* netmail = FindEntry(section, "NETMAIL")) {
    for (const std::string& base : settings_.netmailDirs) {
      // A leading '$' marks a Squish base, which CheckMessageBase handles.
      if (base.front() == '$') {
        CheckMessageBase(section, netmail, base);
      } else {
        CheckDirectory(section, netmail, base);
      }
    }
  }
  if (const ProfileEntry* notify = FindEntry(section, "Notify"); notify && notify->value) {
    std::vector<std::string> words = SplitWords(*notify->value);
    // Only the first word of Notify is taken as the message base.
    if (!words.empty())
      CheckMessageBase(section, notify, words.front());
  }
}

// The listing folder is made when missing; one that exists must take files.
// A base URL the listings cannot use leaves them without download links.
void Validator::CheckListingKeys(const ProfileSection& section) {
  const ProfileEntry* dir = FindEntry(section, "ListingDir");
  if (dir != nullptr && dir->value && !SplitWords(*dir->value).empty()) {
    const std::string path = NormalPath(StripTrailingSlash(*dir->value));
    const DirectoryState state = ExamineDirectory(path);
    // A missing listing folder is fine, since it is made when needed; only a path that exists but
    // cannot serve is passed on for a finding.
    if (state != DirectoryState::Usable && state != DirectoryState::Missing)
      CheckDirectory(section, dir, StripTrailingSlash(*dir->value));
  }
  const ProfileEntry* url = FindEntry(section, "ListingURL");
  // Leading white space is skipped both for the emptiness test and for the URL test.
  if (url != nullptr && url->value && !SkipWhiteSpace(*url->value).empty() &&
      !UsableBaseUrl(SkipWhiteSpace(*url->value))) {
    Warn(section, url,
         "not an http:// or https:// URL nor a path beginning with \"/\": the listings have no "
         "download links",
         true);
  }
}

void Validator::CheckArea(const ProfileSection& section) {
  CheckAreaDirectory(section);
  CheckNodeList(section, "Downlinks", "DOWNLINK");
  CheckNodeList(section, "Uplinks", "UPLINK");
  CheckOwnAddress(section, "UseAka");
  if (std::optional<std::string> group = Value(section, "Group")) {
    std::vector<std::string> words = SplitWords(*group);
    // Only the first word of Group names the group, and it must have a [GROUP <word>] section.
    if (!words.empty() && FindSection("GROUP " + words.front()) == nullptr) {
      Warn(section, FindEntry(section, "Group"),
           "group " + Quoted(words.front()) + " does not exist");
    }
  }
  if (const ProfileEntry* announce = FindEntry(section, "Announce"); announce && announce->value) {
    for (const std::string& word : SplitWords(*announce->value)) {
      bool named = false;
      for (const ProfileSection& other : Profile.sections) {
        // Any section whose name starts with "Announce" and holds the word anywhere counts,
        // ignoring letter case. For example, "Files" is satisfied by [Announce NewFiles].
        if (StartsWithNoCase(other.name, "Announce") && StrFindNoCase(other.name, word))
          named = true;
      }
      if (!named) {
        WarnWord(section, *announce, word,
                 "no [Announce " + word + "] section: new files of this area are not announced");
      }
    }
  }
  CheckAreaHooks(section);
  CheckContentDupes(section);
  // "Outdated <days> Move <tag>": the files go to another area.
  if (const ProfileEntry* outdated = FindEntry(section, "Outdated"); outdated && outdated->value) {
    // "Move" may stand anywhere in the value. The word after its four letters is the target tag.
    // With no word there, the finding names an empty word.
    if (std::optional<std::size_t> move = StrFindNoCase(*outdated->value, "Move")) {
      std::vector<std::string> words = SplitWords(outdated->value->substr(*move + 4));
      const ProfileSection* target = words.empty() ? nullptr : FindSection("AREA " + words[0]);
      if (target == nullptr || !Value(*target, "Path")) {
        WarnWord(section, *outdated, words.empty() ? std::string() : words[0],
                 "no area of this tag with a Path to move outdated files to: chkold leaves "
                 "them where they are");
      }
    }
  }
}

// KeepNewest and Exec: a count that chkold can use and a program the tick
// run can start.
// DupeCheck Content asks the file base, which FileBase Off turns off.
void Validator::CheckContentDupes(const ProfileSection& section) {
  // Only areas that ask for content duplicates are concerned: "Content" or "Both" anywhere in the
  // value.
  const ProfileEntry* dupeCheck = FindEntry(section, "DupeCheck");
  if (dupeCheck == nullptr || !dupeCheck->value) return;
  if (!StrFindNoCase(*dupeCheck->value, "Content") && !StrFindNoCase(*dupeCheck->value, "Both"))
    return;
  const ProfileSection* main = FindSection("MAIN");
  const std::optional<std::string> base = main ? Value(*main, "FileBase") : std::nullopt;
  const std::vector<std::string> words = base ? SplitWords(*base) : std::vector<std::string>{};
  // FileBase counts as off only when the value is the one word "Off", in any letter case.
  if (words.size() == 1 && EqualsNoCase(words.front(), "Off")) {
    Warn(section, dupeCheck,
         "the file base is off ([MAIN] FileBase Off): no file is found a duplicate by its "
         "content");
  }
}

void Validator::CheckAreaHooks(const ProfileSection& section) {
  if (const ProfileEntry* keep = FindEntry(section, "KeepNewest"); keep && keep->value) {
    // Any value ParseKeepNewest refuses, zero included, leaves chkold keeping everything.
    if (!ParseKeepNewest(*keep->value))
      Warn(section, keep, "not a positive number: chkold keeps all the files of this area");
  }
  if (const ProfileEntry* exec = FindEntry(section, "Exec"); exec && exec->value) {
    std::vector<std::string> argv = SplitCommandPrefix(*exec->value);
    if (argv.empty()) {
      Warn(section, exec, "no program named: files arriving in this area run nothing");
    } else if (!FindHookProgram(argv.front(), ConfigDirectory)) {
      Warn(section, exec,
           "program " + Quoted(argv.front()) +
               " not found or not executable: every file arriving in this area is reported "
               "with a failed Exec");
    }
  }
}

void Validator::CheckAreaDirectory(const ProfileSection& section) {
  const ProfileEntry* entry = FindEntry(section, "Path");
  if (entry == nullptr || !entry->value || entry->value->empty())
    return;
  // The directory is checked on disk first, then compared by normal path with every run directory.
  const std::string dir = StripTrailingSlash(*entry->value);
  CheckDirectory(section, entry, dir);
  const std::string normal = NormalPath(dir);
  for (const auto& [runDir, what] : runDirs_) {
    if (normal == runDir) {
      Error(section, entry,
            "the area's directory is the " + what + " directory " + runDir +
                ": received files would be taken for duplicates of themselves or removed; "
                "every command stops");
      // Once an area is found to be a run directory, no further comparison is made and the area is
      // not recorded in areaDirs_.
      return;
    }
    if (LiesInside(normal, runDir)) {
      Warn(section, entry,
           "the area's directory lies inside the " + what + " directory " + runDir +
               ": files there may be taken for the run's own");
    } else if (LiesInside(runDir, normal)) {
      Warn(section, entry,
           "the area's directory holds the " + what + " directory " + runDir +
               ": listings and chkold see the run's own files");
    }
  }
  // emplace keeps the first area for a path. For a later one, other names the area that claimed it
  // first.
  auto [other, isNew] = areaDirs_.emplace(normal, section.name);
  if (!isNew) {
    Warn(section, entry,
         "the directory is also the one of [" + other->second +
             "]: their files, listings and duplicates mix");
  }
}

void Validator::CheckNodeList(const ProfileSection& section, std::string_view key,
                              std::string_view sectionKind) {
  // Downlinks and Uplinks share this check; sectionKind picks the messages and the section looked
  // for.
  const ProfileEntry* entry = FindEntry(section, key);
  if (entry == nullptr || !entry->value)
    return;
  const bool downlinks = sectionKind == "DOWNLINK";
  for (const std::string& word : SplitWords(*entry->value)) {
    if (word.front() == ';')
      break;
    FidoAddress address;
    // A word that is no whole address is warned about and skipped, so no section lookup is done
    // for it.
    if (!ParseNodeAddress(word, &address)) {
      WarnWord(section, *entry, word,
               downlinks ? "no node address: no file is sent to it"
                         : "no node address: no TIC from it is accepted for this area",
               true);
      continue;
    }
    // The section is looked up under the word as written, while the text shows the address in full
    // form.
    if (downlinks && FindSection("DOWNLINK " + word) == nullptr) {
      WarnWord(section, *entry, word,
               "no [DOWNLINK " + FormatAddressFull(address) +
                   "] section: no file is sent to this node",
               true);
    }
    if (!downlinks && FindSection("UPLINK " + word) == nullptr) {
      WarnWord(section, *entry, word,
               "no [UPLINK " + FormatAddressFull(address) +
                   "] section: no TIC from this node is accepted",
               true);
    }
  }
}

// UseAka and the like must name one of our own addresses.
void Validator::CheckOwnAddress(const ProfileSection& section, std::string_view key) {
  // Without [MAIN] there are no addresses to compare against, so nothing is checked.
  const ProfileEntry* entry = FindEntry(section, key);
  if (entry == nullptr || !entry->value || entry->value->empty() || !haveMain_)
    return;
  FidoAddress address;
  // The whole value must be one address, so any text after it makes this fail.
  if (!ParseNodeAddress(*entry->value, &address)) {
    Warn(section, entry, "no node address: the main address is used", true);
    return;
  }
  // Addresses are compared whole, so a point of our main node is not ours.
  bool ours = address == settings_.mainAddress;
  for (const FidoAddress& aka : settings_.akas)
    ours = ours || aka == address;
  if (!ours)
    Warn(section, entry, "not an address of ours (ADDRESS or AKA): the main address is used",
         true);
}

void Validator::CheckNodeSection(const ProfileSection& section, std::string_view kind) {
  // KindOf made sure the name starts with the kind and a blank, so the substr cannot run past the
  // end. Further blanks are skipped.
  std::string_view rest = std::string_view(section.name).substr(kind.size() + 1);
  while (!rest.empty() && rest.front() == ' ')
    rest.remove_prefix(1);
  FidoAddress address;
  // With no address the section serves no node, so no other check is made for it.
  if (!ParseNodeAddress(rest, &address)) {
    Warn(section, nullptr,
         Quoted(rest) + " is no node address: no node uses this section", true);
    return;
  }
  std::optional<std::string> password = Value(section, "Password");
  // A Password of blanks only counts as none.
  const bool noPassword = !password || SplitWords(*password).empty();
  if (kind == "DOWNLINK") {
    if (noPassword) {
      Warn(section, FindEntry(section, "Password"),
           "downlink without Password: no file is sent to it", true);
    }
    if (const ProfileEntry* via = FindEntry(section, "Via"); via && via->value) {
      FidoAddress viaAddress;
      if (!ParseNodeAddress(*via->value, &viaAddress))
        Warn(section, via, "no node address: files for this node are not routed", true);
    }
    // Not marked byRun, so only a full check reports this.
    if (!listedDownlinks_.count(FormatAddressFull(address)) && !Value(section, "Groups")) {
      Warn(section, nullptr,
           "no area lists this downlink and it has no Groups to link any: it receives nothing");
    }
    if (const ProfileEntry* limit = FindEntry(section, "MaxAreas"); limit && limit->value) {
      std::size_t end = 0;
      const std::string_view text = *limit->value;
      // The whole value must be digits without a sign. For example, "10 " reads 10, but its end
      // (2) is not the size (3), so it is warned about.
      if (ParseDecimal(text, &end) < 0 || end == 0 || end != text.size())
        Warn(section, limit, "no number of areas: this downlink may link any number", true);
    }
    return;
  }
  // From here on the section is an uplink.
  CheckUplinkRobot(section);
  if (noPassword) {
    Warn(section, FindEntry(section, "Password"),
         "uplink without Password: every TIC from it is refused and renamed to .BAD", true);
  }
  CheckOwnAddress(section, "UseAka");
  // The directory is checked whenever AutoCreateDir has a value.
  if (std::optional<std::string> dir = Value(section, "AutoCreateDir"))
    CheckDirectory(section, FindEntry(section, "AutoCreateDir"), StripTrailingSlash(*dir));
  if (std::optional<std::string> group = Value(section, "Autocreate")) {
    std::vector<std::string> words = SplitWords(*group);
    if (!words.empty() && FindSection("GROUP " + words.front()) == nullptr) {
      Warn(section, FindEntry(section, "Autocreate"),
           "group " + Quoted(words.front()) +
               " does not exist: areas created from this uplink belong to no group");
    }
  }
  CheckNodeList(section, "Downlinks", "DOWNLINK");
}

void Validator::CheckGroup(const ProfileSection& section) {
  const ProfileEntry* entry = FindEntry(section, "ZoneInfo");
  if (entry == nullptr || !entry->value || !haveMain_)
    return;
  std::size_t end = 0;
  // Only the leading number of the value is read; text after it is ignored.
  long zone = ParseDecimal(*entry->value, &end);
  if (end == 0) {
    Warn(section, entry, "not a zone number: hatches of this group use the main address");
    return;
  }
  // Only zones are compared: any address of ours in that zone will do.
  bool ours = settings_.mainAddress.zone == zone;
  for (const FidoAddress& aka : settings_.akas)
    ours = ours || aka.zone == zone;
  if (!ours) {
    Warn(section, entry,
         "no address of ours (ADDRESS or AKA) in zone " + std::to_string(zone) +
             ": hatches of this group use the main address");
  }
}

void Validator::CheckAnnounce(const ProfileSection& section) {
  // AREA holds pairs of echo tag and message base. A tag left without a base at the end is warned
  // about. PATH is looked at only when AREA has no value.
  if (const ProfileEntry* area = FindEntry(section, "AREA"); area && area->value) {
    std::vector<std::string> words = SplitWords(*area->value);
    for (std::size_t i = 0; i < words.size(); i += 2) {
      if (i + 1 == words.size()) {
        WarnWord(section, *area, words[i], "echo tag has no message area");
      } else {
        CheckMessageBase(section, area, words[i + 1]);
      }
    }
  } else if (const ProfileEntry* path = FindEntry(section, "PATH"); path && path->value) {
    std::vector<std::string> words = SplitWords(*path->value);
    if (!words.empty())
      CheckMessageBase(section, path, words.front());
  }
  CheckExistingFile(section, "HEADER", "the announcement goes without this header");
  CheckExistingFile(section, "FOOTER", "the announcement goes without this footer");
}

// A message base is created on first use, so what must exist is the
// directory that holds it: the folder of a *.msg base when it is there
// already, else the folder's parent; the directory of a Squish base.
void Validator::CheckMessageBase(const ProfileSection& section, const ProfileEntry* entry,
                                 const std::string& base) {
  // For a Squish base, the directory of its file path must exist: "$/msg/files" checks "/msg".
  if (base.front() == '$') {
    CheckDirectory(section, entry, DirName(base.substr(1)));
    return;
  }
  const std::string folder = StripTrailingSlash(base);
  // For a *.msg folder, the folder itself is checked when it exists; otherwise its parent must
  // exist so the folder can be made.
  if (ExamineDirectory(NormalPath(folder)) == DirectoryState::Missing) {
    CheckDirectory(section, entry, DirName(folder));
  } else {
    CheckDirectory(section, entry, folder);
  }
}

// One finding per directory: a directory named by several keys is reported
// at the first.
void Validator::CheckDirectory(const ProfileSection& section, const ProfileEntry* entry,
                               const std::string& dir, bool runDirectory) {
  // A value with a ";" after a blank is an error of its own already.
  // Of a directory the run can do without, a run says nothing: not looked at.
  if (!runDirectory && !KeptForRun(false))
    return;
  const std::string normal = NormalPath(dir);
  // A value holding " ;" is already an error of CheckComments. The set insert happens before
  // examination, so a second key naming the directory is silent whatever the result.
  if (dir.find(" ;") != std::string::npos || !checkedDirs_.insert(normal).second)
    return;
  std::string reason;
  const char* problem = nullptr;
  switch (ExamineDirectory(normal, &reason)) {
    case DirectoryState::Usable:
      return;
    case DirectoryState::Missing:
      problem = "does not exist";
      break;
    case DirectoryState::NotDirectory:
      // Only HoldDir's not being a directory is an error. Its other troubles fall through to a
      // warning, which a run drops below.
      if (runDirectory) {
        Error(section, entry, "directory " + dir + " is not a directory; every command stops");
        findings_.back().value = dir;
        return;
      }
      problem = "is not a directory";
      break;
    case DirectoryState::NotWritable:
      problem = "cannot be written";
      break;
    case DirectoryState::Unreadable:
      problem = "cannot be examined";
      break;
  }
  std::string text = "directory " + dir + " " + problem;
  if (!reason.empty())
    text += " (" + reason + ")";
  // In a run only HoldDir gets this far, and its warning is dropped here, so a run reports only
  // the error above.
  if (!KeptForRun(false))
    return;
  ConfigFinding& finding = Add(FindingSeverity::Warning, &section, entry, text);
  finding.value = dir;
}

// Line feeds become blanks and the result is cut at 70 characters plus "...", so a long continued
// value stays on one line.
std::string OneLine(std::string_view value) {
  std::string line;
  for (char c : value)
    line += (c == '\n') ? ' ' : c;
  constexpr std::size_t kShown = 70;
  if (line.size() > kShown)
    line = line.substr(0, kShown) + "...";
  return line;
}

}  // namespace

std::string FormatFindingForRun(const ConfigFinding& finding) {
  std::string where;
  if (!finding.key.empty()) {
    where = finding.key;
    where += finding.value ? " " + Quoted(OneLine(*finding.value)) : " missing";
    if (!finding.section.empty() && !EqualsNoCase(finding.section, "MAIN"))
      where += " in [" + finding.section + "]";
  } else if (!finding.section.empty()) {
    where = "[" + finding.section + "]";
    if (finding.value)
      where += " " + Quoted(OneLine(*finding.value));
  }
  std::string file = BaseName(finding.file);
  if (finding.line != 0)
    file += " line " + std::to_string(finding.line);
  return finding.text + " (" + (where.empty() ? "" : where + ", ") + file + ")";
}

std::string FormatFindingForCheck(const ConfigFinding& finding) {
  std::string line = BaseName(finding.file);
  if (finding.line != 0)
    line += " line " + std::to_string(finding.line);
  line += finding.severity == FindingSeverity::Error ? ": error: " : ": warning: ";
  if (!finding.section.empty())
    line += "[" + finding.section + "] ";
  if (!finding.key.empty()) {
    line += finding.key;
    if (finding.value)
      line += " " + Quoted(OneLine(*finding.value));
    line += ": ";
  } else if (finding.value) {
    line += Quoted(OneLine(*finding.value)) + ": ";
  }
  return line + finding.text;
}

// Read by Run and KeptForRun, so it must be set before a Validator runs.
bool ConfigWarningsConcernRun = false;

std::vector<ConfigFinding> ValidateConfiguration() {
  // A full check: every finding is built, and the sections are all parsed.
  return Validator().Run();
}

void ReportConfigurationFindings() {
  std::vector<ConfigFinding> findings = Validator(/*forRun=*/true).Run();
  std::size_t errors = 0;
  const ConfigFinding* first = nullptr;
  // The errors are counted so that the one error reported can say how many others zorvik check
  // would list.
  for (const ConfigFinding& finding : findings) {
    if (finding.severity != FindingSeverity::Error)
      continue;
    ++errors;
    if (first == nullptr)
      first = &finding;
  }
  if (first != nullptr) {
    std::string message = FormatFindingForRun(*first);
    if (errors > 1)
      message += " (and " + std::to_string(errors - 1) + " more: zorvik check lists them)";
    ReportFatal(message);
  }
  // Without this setting a run shows no warning at all.
  if (!ConfigWarningsConcernRun)
    return;
  // One line per kind of trouble: the same text about the same value (a
  // node missing from many areas' lists) is said once, with a count.
  std::map<std::pair<std::string, std::string>, std::size_t> more;
  std::vector<const ConfigFinding*> firstOfKind;
  for (const ConfigFinding& finding : findings) {
    if (!finding.reportedByRun)
      continue;
    // Findings are grouped by text and value, with a missing value counting as an empty one. The
    // first of each group is shown and the others only counted.
    auto [it, isNew] = more.try_emplace({finding.text, finding.value.value_or("")}, 0);
    if (isNew) {
      firstOfKind.push_back(&finding);
    } else {
      ++it->second;
    }
  }
  for (const ConfigFinding* finding : firstOfKind) {
    std::string message = FormatFindingForRun(*finding);
    // The key is always present here, since every finding in firstOfKind put it in the map.
    const std::size_t repeated = more[{finding->text, finding->value.value_or("")}];
    if (repeated > 0)
      message += " (and " + std::to_string(repeated) + " more like it: zorvik check lists them)";
    ReportWarning(message);
  }
}

}  // namespace zorvik
