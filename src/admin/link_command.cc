// `link` and `unlink`: the sysop connects nodes to an area, to every area
// of a group, or to every area that a mask ("OS2.*") matches among the
// groups the node is granted, by editing the areas' Downlinks lists, and the
// configuration is written back once at the end.
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/admin_text.h"
#include "app/commands.h"
#include "core/address.h"
#include "core/address_list.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "requests/area_masks.h"

namespace zorvik {
namespace {

constexpr char kMainMissing[] = "[MAIN] Section in CFG missing";
constexpr char kArgumentsMissing[] = "Argument(s) missing";
constexpr char kUnknownTarget[] = "Unknown Area or Group : \"%s\"\n";
constexpr char kInvalidAddress[] = "Given address '%s' is invalid !";
constexpr char kUnknownDownlink[] = "---> Unknown Downlink '%s' !\n";
constexpr char kNoGroups[] = "---> No Groups defined for Downlink '%s' !\n";
constexpr char kAlreadyLinked[] = "---> Node '%s' is already linked to '%s' !\n";
constexpr char kCannotCreateForArea[] = "Unable to create DOWNLINK Entry in CFG for Area \"%s\" !\n";
constexpr char kLinked[] = "%s linked to area \"%s\"... \n";
constexpr char kNotLinked[] = "Node '%s' is not linked to '%s'!\n";
constexpr char kUnlinked[] = "Node '%s' unlinked from Area '%s'\n";
constexpr char kGroupAlreadyLinked[] = "Node '%s' is already linked to Area '%s'in Group '%s'...\n";
constexpr char kCannotCreateForGroup[] = "Unable to create DOWNLINK Entry in CFG for Area '%s' !\n";
constexpr char kGroupLinked[] = "Node '%s' linked to Area '%s' in Group '%s'\n";
constexpr char kGroupAlreadyUnlinked[] =
    "Node '%s' is already unlinked from Area '%s'in Group '%s'...\n";
constexpr char kGroupUnlinked[] = "Node '%s' unlinked from Area '%s' in Group '%s'... \n";

constexpr char kMaskLinked[] = "Node '%s' linked to Area '%s' by mask '%s'\n";
constexpr char kMaskAlreadyLinked[] = "Node '%s' is already linked to Area '%s' by mask '%s'\n";
constexpr char kMaskUnlinked[] = "Node '%s' unlinked from Area '%s' by mask '%s'\n";
constexpr char kMaskNoArea[] = "---> No area of the Groups of Downlink '%s' matches '%s' !\n";

constexpr std::string_view kDownlinksKey = "Downlinks";
// Node lists break before this column, as the netmail robot writes them.
constexpr std::size_t kListWidth = 60;

struct LinkJob {
  bool link = true;
  std::string name;     // the area or group, upper case
  bool isArea = false;  // an area of that name wins over a group
  bool isMask = false;  // neither, and the name holds "*" or "?"
  std::string section;  // "Area <name>" or "Group <name>"
};

// The console lines of the command, written in pieces of about this size
// (a group of 10,000 areas makes 10,000 lines), and at its end or before a
// refusal.
std::string Console;
constexpr std::size_t kConsolePiece = 64 * 1024;

void FlushConsole() {
  if (!Console.empty())
    std::fwrite(Console.data(), 1, Console.size(), stdout);
  Console.clear();
}

// A console line: format with each "%s" replaced by the next of args.
void Say(std::string_view format, std::initializer_list<std::string_view> args) {
  const std::string_view* arg = args.begin();
  for (std::size_t at = 0; at < format.size();) {
    const std::size_t mark = format.find("%s", at);
    if (mark == std::string_view::npos || arg == args.end()) {
      Console.append(format.substr(at));
      break;
    }
    Console.append(format.substr(at, mark - at));
    Console.append(*arg++);
    at = mark + 2;
  }
  if (Console.size() >= kConsolePiece)
    FlushConsole();
}

// The lines so far, then the refusal.
[[noreturn]] void Refuse(const std::string& text) {
  FlushConsole();
  RefuseCommand(text);
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\n") == std::string_view::npos;
}

// Appends address to the current area's Downlinks (list: its value now),
// creating the entry when the area has none. false when the entry cannot be
// created.
bool AppendDownlink(std::optional<std::string_view> list, const std::string& address) {
  if (!list && !ProfileEntryExists(kDownlinksKey) && !ProfileAddEntry(kDownlinksKey))
    return false;
  // A fresh (or empty) list starts with the bare address.
  if (!list || IsBlank(*list))
    return ProfileAppendWrapped(kDownlinksKey, address, kListWidth);
  static std::string text;
  text.assign(" ").append(address);
  return ProfileAppendWrapped(kDownlinksKey, text, kListWidth);
}

// Removes address from the current area's Downlinks list; an emptied list
// loses its entry. A list that now begins with a line break would be written
// with an empty first line, so the break becomes a blank.
void RemoveDownlink(std::string_view list, const std::string& address) {
  std::string rest = RemoveAddressFromList(list, address);
  if (IsBlank(rest)) {
    (void)ProfileDeleteEntry("DOWNLINKS");
    return;
  }
  if (rest.front() == '\n')
    rest.front() = ' ';
  (void)ProfileSetValue(kDownlinksKey, rest);
}

bool ListHolds(std::optional<std::string_view> list, const std::string& address) {
  return list && ContainsAddress(*list, address);
}

// The current section's Downlinks list (a view, good until the store
// changes).
std::optional<std::string_view> DownlinksList() {
  std::optional<std::string_view> list;
  ProfileViewValues({kDownlinksKey}, &list);
  return list;
}

void EditArea(const LinkJob& job, const std::string& address) {
  (void)ProfileSelectSection(job.section);
  std::optional<std::string_view> list = DownlinksList();
  if (job.link) {
    if (ListHolds(list, address))
      Refuse(FormatText(kAlreadyLinked, address.c_str(), job.name.c_str()));
    if (!AppendDownlink(list, address))
      Refuse(FormatText(kCannotCreateForArea, job.name.c_str()));
    Say(kLinked, {address, job.name});
    return;
  }
  if (!ListHolds(list, address)) {
    Say(kNotLinked, {address, job.name});
    return;
  }
  RemoveDownlink(*list, address);
  Say(kUnlinked, {address, job.name});
}

// One pass over the area sections: the cost grows with the number of areas,
// not with areas times group members. One look at an area's lines finds
// both its Group and its list, and the change of the list that follows
// does not look again.
void EditGroup(const LinkJob& job, const std::string& address) {
  std::string tag;
  for (bool ok = ProfileSelectFirstSection(kAreaSectionPrefix); ok;
       ok = ProfileSelectNextSection(kAreaSectionPrefix)) {
    std::optional<std::string_view> values[2];
    ProfileViewValues({"Group", kDownlinksKey}, values);
    if (!values[0] || !ContainsWord(*values[0], job.name))
      continue;
    const std::optional<std::string_view> list = values[1];
    tag = AreaTag(Profile.sections.Name(*Profile.currentSection));
    const char* node = address.c_str();
    if (job.link) {
      if (ListHolds(list, address)) {
        Say(kGroupAlreadyLinked, {node, tag, job.name});
        continue;
      }
      if (!AppendDownlink(list, address))
        Refuse(FormatText(kCannotCreateForGroup, job.name.c_str()));
      Say(kGroupLinked, {node, tag, job.name});
      continue;
    }
    if (!list)
      continue;
    if (!ListHolds(list, address)) {
      Say(kGroupAlreadyUnlinked, {node, tag, job.name});
      continue;
    }
    RemoveDownlink(*list, address);
    Say(kGroupUnlinked, {node, tag, job.name});
  }
}

// Every area of the node's Groups that the mask matches; unlink passes over
// the areas the node is not linked to.
void EditMask(const LinkJob& job, const std::string& address) {
  (void)ProfileSelectSection("DOWNLINK " + address);
  const std::string groups = ProfileGetValue("Groups").value_or("");
  const std::vector<std::string> tags = AreasMatchingMask(job.name, groups);
  if (tags.empty())
    Say(kMaskNoArea, {address, job.name});
  const char* node = address.c_str();
  for (const std::string& tag : tags) {
    (void)ProfileSelectSection("Area " + tag);
    std::optional<std::string_view> list = DownlinksList();
    if (job.link) {
      if (ListHolds(list, address)) {
        Say(kMaskAlreadyLinked, {node, tag, job.name});
        continue;
      }
      if (!AppendDownlink(list, address))
        Refuse(FormatText(kCannotCreateForArea, tag.c_str()));
      Say(kMaskLinked, {node, tag, job.name});
    } else if (ListHolds(list, address)) {
      RemoveDownlink(*list, address);
      Say(kMaskUnlinked, {node, tag, job.name});
    }
  }
}

// The node's full-form address, or the end of the command when it does not
// parse.
std::string FullAddress(const char* typed) {
  FidoAddress address;
  if (!ParseAddressRelative(typed, &address, MainSettings.mainAddress))
    Refuse(FormatText(kInvalidAddress, typed));
  return FormatAddressFull(address);
}

// Whether the node may be linked at all: it needs a downlink section with
// Groups. (Which groups it names is the robot's business, not the sysop's.)
bool KnownDownlink(const std::string& address) {
  if (!ProfileSelectSection("DOWNLINK " + address)) {
    Say(kUnknownDownlink, {address});
    return false;
  }
  if (!ProfileGetValue("Groups")) {
    Say(kNoGroups, {address});
    return false;
  }
  return true;
}

LinkJob FindTarget(bool link, const char* typedName) {
  LinkJob job;
  job.link = link;
  job.name = ToUpperAscii(typedName);
  if (ProfileSelectSection("Area " + job.name)) {
    job.isArea = true;
    job.section = "Area " + job.name;
  } else if (ProfileSelectSection("Group " + job.name)) {
    job.section = "Group " + job.name;
  } else if (IsAreaMask(job.name)) {
    job.isMask = true;
  } else {
    Refuse(FormatText(kUnknownTarget, job.name.c_str()));
  }
  return job;
}

}  // namespace

void LinkCommand(int argc, char** argv, bool link) {
  // Only the sections concerned are read; the others are copied as bytes.
  const ProfileLightLoadScope lightLoad;
  if (!LoadSettings("MAIN"))
    ReportFatal(kMainMissing);
  if (argc <= 3)
    ReportFatal(kArgumentsMissing);
  const LinkJob job = FindTarget(link, argv[2]);
  for (int i = 3; i < argc; ++i) {
    const std::string address = FullAddress(argv[i]);
    if (!KnownDownlink(address))
      continue;
    if (job.isArea) {
      EditArea(job, address);
    } else if (job.isMask) {
      EditMask(job, address);
    } else {
      EditGroup(job, address);
    }
  }
  FlushConsole();
  SaveConfigurationOrEnd(ConfigPath);
}

}  // namespace zorvik
