#include "tick/area_resolution.h"

#include <algorithm>
#include <cstdio>

#include "core/address.h"
#include "core/address_list.h"
#include "core/file_utils.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "platform/fs.h"
#include "tic/tic_file.h"
#include "tick/passed_up_areas.h"
#include "tick/tick_stats.h"

namespace zorvik {

namespace {

constexpr char kIllegalFeed[] = "Illegal feed '%s' for file '%s'";
constexpr char kPasswordMissing[] = "Password missing for Uplink '%s'";
constexpr char kPasswordError[] = "Password error by '%s' in file '%s'";
constexpr char kLoop[] = "Loop: file '%s' from '%s' has been here before (its Path holds %s)";
constexpr char kNotAllowedAutocreate[] = "Node '%s' not allowed to autocreate '%s'";
constexpr char kNotAllowedFeed[] = "Node '%s' is not allowed to feed Area '%s'";
constexpr char kAddedAsUplink[] = "Node '%s' added as Uplink in Area '%s'";
constexpr char kNewAreaPathError[] = "Can't create/access NewArea-Path '%s'";
constexpr char kSubdirError[] = "Error in creating Area subdirectory %s";
constexpr char kAutocreating[] = "Autocreating area '%s' by Node '%s'";
constexpr char kAutocreatedEntry[] = "Area '%s' by Node '%s' in Group '%s'";
constexpr char kAutocreatedComment[] = "\n;Autocreated\n";
constexpr char kNoDescription[] = "No description available";
constexpr char kTagTooLong[] = "Area '%s...' not autocreated: its tag is longer than %zu characters";
constexpr char kTagTooDeep[] = "Area '%s' not autocreated: its directory would have more than %zu levels";
constexpr char kDirOverlaps[] = "Area '%s' not autocreated: its directory '%s' overlaps '%s'";

// An autocreated tag becomes directory levels below AutoCreateDir; a tag
// from the network must not make a path no file system takes.
constexpr std::size_t kMaxAutocreateTag = 80;
constexpr std::size_t kMaxAutocreateLevels = 8;

const char* Text(const std::optional<std::string>& value) {
  return value ? value->c_str() : "";
}

bool KillOnError(std::string_view word) {
  return MainSettings.killOnError && StrFindNoCase(*MainSettings.killOnError, word).has_value();
}

TicOutcome IllegalFeedOutcome() {
  return KillOnError("IllegalFeed") ? TicOutcome::Killed : TicOutcome::SetAside;
}

// The HatchDir is trusted only while no mailer receives into it: a hatch
// TIC skips every sender check, and the marker word is no secret. The
// directories are compared by identity, so HatchDir reached through a link
// or another spelling of an INBOUND directory is never trusted.
bool IsTrustedHatchDir(const std::string& dir) {
  if (TickDirs.hatchDir.empty()) return false;
  const std::optional<FileIdentity> hatch = IdentityOf(TickDirs.hatchDir);
  if (!hatch || IdentityOf(dir) != hatch) return false;
  const std::vector<std::string>& dirs = MainSettings.inboundDirs;
  // The settings append HatchDir to the INBOUND list as its last entry.
  const std::size_t inbounds =
      !dirs.empty() && dirs.back() == TickDirs.hatchDir ? dirs.size() - 1 : dirs.size();
  for (std::size_t i = 0; i < inbounds; ++i) {
    if (IdentityOf(dirs[i]) == hatch) return false;
  }
  return true;
}

// Area tags that may become a section and a directory: no path characters
// (a tag names an area, not a place), no control characters and no outer
// blanks (the configuration file could not give such a name back).
bool TagCanBeCreated(std::string_view tag, std::string_view newAreaStyle) {
  if (tag.empty() || tag.front() == ' ' || tag.back() == ' ') return false;
  for (unsigned char c : tag) {
    if (c == ':' || c == '\\' || c == '/' || c < 0x20 || c == 0x7f) return false;
  }
  return !AreaDirectoryName(tag, newAreaStyle).empty();
}

TicOutcome CheckFeedRight(const TicRecord& tic, const UplinkSettings& uplink) {
  const std::string sectionName = ProfileCurrentSectionName().value_or("");
  const std::optional<std::string> group = ProfileGetValue("Group");
  if (group) {
    if (!ProfileEntryExists("Uplinks")) (void)ProfileSetValue("Uplinks", "");
    const std::string uplinks = ProfileGetValue("Uplinks").value_or("");
    if (ContainsAddress(uplinks, uplink.addressText)) return TicOutcome::Proceed;
    if (uplink.groups && ContainsWord(*uplink.groups, *group)) {
      if (uplinks.empty()) {
        (void)ProfileSetValue("Uplinks", uplink.addressText);
      } else {
        (void)ProfileAppendValue("Uplinks", " " + uplink.addressText);
      }
      ProfileSave(ConfigPath);
      const std::string areaTag = sectionName.size() > 5 ? sectionName.substr(5) : "";
      LogAndPrint(FormatText(kAddedAsUplink, uplink.addressText.c_str(), areaTag.c_str()));
      return TicOutcome::Proceed;
    }
  }
  LogAndPrint(FormatText(kNotAllowedFeed, Text(tic.from), Text(tic.area)));
  return IllegalFeedOutcome();
}

// Whether one of two resolved paths is the other or lies inside it.
bool PathsOverlap(const std::string& a, const std::string& b) {
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  if (longer.compare(0, shorter.size(), shorter) != 0) return false;
  return longer.size() == shorter.size() || shorter == "/" || longer[shorter.size()] == '/';
}

// The directories no area may be, contain or lie in: the node's own working
// directories and every existing area's directory.
std::vector<std::string> ReservedDirectories() {
  std::vector<std::string> dirs = MainSettings.inboundDirs;
  dirs.insert(dirs.end(), MainSettings.netmailDirs.begin(), MainSettings.netmailDirs.end());
  for (const std::string* dir : {&TickDirs.hatchDir, &TickDirs.mailerBase, &MainSettings.holdDir,
                                 &TickDirs.tempDir, &TickDirs.passthru, &MainSettings.dupeDir}) {
    dirs.push_back(*dir);
  }
  const std::optional<std::string> current = ProfileCurrentSectionName();
  for (bool ok = ProfileSelectFirstSection("AREA "); ok; ok = ProfileSelectNextSection("AREA ")) {
    if (std::optional<std::string> path = ProfileGetValue("Path")) dirs.push_back(*path);
  }
  if (current) (void)ProfileSelectSection(*current);
  return dirs;
}

// Why the tag may not become an area at parent/dirName, reported; or
// nothing. Two tags that give one directory (OS2.UTIL, OS2_UTIL) never
// share it: the second finds the first one's directory taken.
bool RefuseAreaPlace(const std::string& tag, const std::string& parent,
                     const std::string& dirName) {
  if (tag.size() > kMaxAutocreateTag) {
    LogAndPrint(FormatText(kTagTooLong, tag.substr(0, kMaxAutocreateTag).c_str(),
                           kMaxAutocreateTag));
    return true;
  }
  if (std::count(dirName.begin(), dirName.end(), '/') >= static_cast<long>(kMaxAutocreateLevels)) {
    LogAndPrint(FormatText(kTagTooDeep, tag.c_str(), kMaxAutocreateLevels));
    return true;
  }
  const std::optional<std::string> place = ResolvedPath(JoinPath(parent, dirName));
  for (const std::string& reserved : ReservedDirectories()) {
    if (reserved.empty()) continue;
    const std::optional<std::string> resolved = ResolvedPath(reserved);
    if (!place || (resolved && PathsOverlap(*place, *resolved))) {
      LogAndPrint(FormatText(kDirOverlaps, tag.c_str(), JoinPath(parent, dirName).c_str(),
                             reserved.c_str()));
      return true;
    }
  }
  return false;
}

TicOutcome CreateArea(const TicRecord& tic, const UplinkSettings& uplink) {
  const std::string& tag = *tic.area;
  const std::string& parent = uplink.autoCreateDir;
  const std::string dirName = AreaDirectoryName(tag, uplink.newAreaStyle);
  // The parent is checked before the section is added, so that a refused
  // TIC leaves no half-made area in the configuration. Messages wait until
  // the guard has brought us back: relative paths (the log) must keep their
  // meaning.
  if (RefuseAreaPlace(tag, parent, dirName)) return IllegalFeedOutcome();
  bool parentUsable = false;
  bool areaDirMade = false;
  {
    WorkingDirectoryGuard guard;
    parentUsable = EnterDirectory(parent);
    areaDirMade = parentUsable && EnterDirectory(dirName);
  }
  if (!parentUsable) {
    LogAndPrint(FormatText(kNewAreaPathError, parent.c_str()));
    return TicOutcome::SetAside;
  }
  // The section is written only for a directory that exists: a received
  // file must never be listed for an area it cannot be placed in.
  if (!areaDirMade) {
    LogAndPrint(FormatText(kSubdirError, tag.c_str()));
    return TicOutcome::SetAside;
  }
  (void)ProfileAddSection("AREA " + tag);
  (void)ProfileSetSectionComment(kAutocreatedComment);
  (void)ProfileSetValue("Group", *uplink.autocreate);
  (void)ProfileSetValue("Path", JoinPath(parent, dirName));
  std::string desc = kNoDescription;
  if (tic.areaDesc) {
    desc = *tic.areaDesc;
  } else if (uplink.desc) {
    desc = *uplink.desc;
  }
  (void)ProfileSetValue("Desc", desc);
  (void)ProfileSetValue("Announce", uplink.announce.value_or(""));
  if (uplink.useAka) (void)ProfileSetValue("UseAka", *uplink.useAka);
  (void)ProfileSetValue("Flags", uplink.flags.value_or(""));
  (void)ProfileSetValue("Uplinks", uplink.addressText);
  (void)ProfileSetValue("Downlinks", uplink.downlinks.value_or(""));
  ProfileSave(ConfigPath);
  SettlePassedUpAreas();  // downlinks that asked for it get this first file
  LogAndPrint(FormatText(kAutocreating, tag.c_str(), Text(tic.from)));
  TickStatistics.autocreatedAreas.push_back(
      FormatText(kAutocreatedEntry, tag.c_str(), Text(tic.from), uplink.autocreate->c_str()));
  return TicOutcome::Proceed;
}

}  // namespace

std::string UplinkAddressText(std::string_view from) {
  std::string text(from);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

TicOutcome IdentifySender(TicRecord& tic, const std::string& inboundDir, UplinkSettings* uplink) {
  *uplink = UplinkSettings{};
  const std::string from = tic.from.value_or("");
  uplink->addressText = UplinkAddressText(from);
  if (tic.password && EqualsNoCase(*tic.password, kHatchMarker) &&
      IsTrustedHatchDir(inboundDir)) {
    // Our own file: the Path line of this node is added when it is sent on.
    tic.pathLines = std::string();
    uplink->hatched = true;
    return TicOutcome::Proceed;
  }
  // A file whose route already passed one of our addresses went round in a
  // circle; taking it again would send it round once more. A Seenby of ours
  // is no loop: an uplink lists the nodes it sends to.
  if (tic.pathLines) {
    for (const FidoAddress& hop : TicPathAddresses(*tic.pathLines)) {
      FidoAddress own;
      if (!MatchOwnAddress(hop, &own)) continue;
      LogAndPrint(FormatText(kLoop, Text(tic.file), from.c_str(), FormatAddress(hop).c_str()));
      return TicOutcome::SetAside;
    }
  }
  if (!ProfileSelectSection("UPLINK " + uplink->addressText)) {
    LogAndPrint(FormatText(kIllegalFeed, from.c_str(), Text(tic.file)));
    return TicOutcome::SetAside;
  }
  const std::optional<std::string> password = ProfileGetValue("Password");
  if (!password) {
    LogAndPrint(FormatText(kPasswordMissing, from.c_str()));
    return TicOutcome::SetAside;
  }
  if (!tic.password || !EqualsNoCase(*tic.password, *password)) {
    LogAndPrint(FormatText(kPasswordError, from.c_str(), Text(tic.file)));
    return TicOutcome::SetAside;
  }
  uplink->autoCreateDir = TakeDirectoryValue("AutoCreateDir").value_or(TickDirs.newAreas);
  uplink->autocreate = ProfileGetValue("Autocreate");
  uplink->desc = ProfileGetValue("Desc");
  uplink->announce = ProfileGetValue("Announce");
  uplink->useAka = ProfileGetValue("UseAka");
  uplink->flags = ProfileGetValue("Flags");
  uplink->downlinks = ProfileGetValue("Downlinks");
  uplink->newAreaStyle = ProfileGetValue("NewAreaStyle").value_or(" ");
  uplink->groups = ProfileGetValue("Groups");
  return TicOutcome::Proceed;
}

TicOutcome ResolveArea(const TicRecord& tic, const UplinkSettings& uplink) {
  const std::string tag = tic.area.value_or("");
  if (ProfileSelectSection("AREA " + tag)) return CheckFeedRight(tic, uplink);
  if (!uplink.autocreate || !TagCanBeCreated(tag, uplink.newAreaStyle)) {
    LogAndPrint(FormatText(kNotAllowedAutocreate, Text(tic.from), tag.c_str()));
    return IllegalFeedOutcome();
  }
  return CreateArea(tic, uplink);
}

std::string AreaDirectoryName(std::string_view areaTag, std::string_view newAreaStyle) {
  const bool ignoreDot = StrFindNoCase(newAreaStyle, "IgnoreDot").has_value();
  const bool ignoreUnder = StrFindNoCase(newAreaStyle, "IgnoreUnder").has_value();
  std::string name;
  for (char c : areaTag) {
    const bool isDot = c == '.';
    const bool isUnder = c == '_';
    if ((isDot && ignoreDot) || (isUnder && ignoreUnder)) continue;
    if (isDot || isUnder) {
      if (!name.empty() && name.back() != '/') name += '/';
      continue;
    }
    name += c;
  }
  if (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

AreaSettings LoadAreaSettings(TicRecord& tic) {
  AreaSettings area;
  area.areaTag = tic.area.value_or("");
  area.exists = ProfileSelectSection("AREA " + area.areaTag);
  if (!area.exists) {
    tic.areaDesc.reset();
    return area;
  }
  tic.areaDesc = ProfileGetValue("Desc");
  area.useAka = ProfileGetValue("UseAka");
  area.flags = ProfileGetValue("Flags").value_or(" ");
  std::string downlinks = ProfileGetValue("Downlinks").value_or("");
  for (char& c : downlinks) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  std::size_t pos = 0;
  while (pos < downlinks.size()) {
    const std::size_t end = std::min(downlinks.find(' ', pos), downlinks.size());
    if (end > pos) area.downlinks.push_back(downlinks.substr(pos, end - pos));
    pos = end + 1;
  }
  area.passthru = StrFindNoCase(area.flags, "Pass").has_value();
  area.noDupeCheck = StrFindNoCase(area.flags, "NoDupeChk").has_value();
  return area;
}

}  // namespace zorvik
