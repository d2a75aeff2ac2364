// `query` and `list`: console views of the configuration that change
// nothing. `query` shows the areas a downlink is linked to; `list` prints the
// table of uplinks and downlinks or the table of areas.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "admin/admin_text.h"
#include "admin/robot_status.h"
#include "app/commands.h"
#include "core/address.h"
#include "core/address_list.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/settings.h"

namespace zorvik {
namespace {

constexpr char kMainMissing[] = "[MAIN] Section in CFG missing";
constexpr char kArgumentsMissing[] = "Argument(s) missing\n";
constexpr char kInvalidAddress[] = "Given address is invalid !\n";
constexpr char kUnknownDownlink[] = "Unknown Downlink %s \n\n";
constexpr char kNoGroups[] = "No Groups defined for Downlink %s \n";
constexpr char kQueryHeading[] = "Downlink '%s' is currently linked to following Areas : \n\n";
// Tag padded to 12 columns, the group in brackets, and the description cut at 50 characters.
constexpr char kQueryRow[] = "%-12s  [%s]   %.50s\n";

constexpr char kRule[] = "\n-----------------------------------------------------------------\n";
constexpr char kUplinkHeading[] = "\nUplink               Password   Flags";
constexpr char kDownlinkHeading[] = "\nDownlink             Password   Flags";
constexpr char kAreaHeading[] = "\nArea                 Group      Flags";
// Address or tag in 20 columns, password mark or group in 10, flags padded to 45.
constexpr char kTableRow[] = "%-20s %-10s %-45s\n";
constexpr char kNoFlags[] = "[No Flags]";
// Node passwords are secrets: the table shows whether one is set, never the
// password itself (the console output of a cron job may be mailed around).
constexpr char kPasswordSet[] = "********";
constexpr char kPasswordNone[] = "-";

// The trailing blank is part of the prefix, so its length is also the index where the address
// starts in the section name.
constexpr std::string_view kUplinkPrefix = "UPLINK ";
constexpr std::string_view kDownlinkPrefix = "DOWNLINK ";

void Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
}

// Both commands need [MAIN] loaded and a third word in argv[2]; each failure goes to ReportFatal,
// and the settings load comes first.
void LoadAndCheckArguments(int argc) {
  if (!LoadSettings("MAIN"))
    ReportFatal(kMainMissing);
  if (argc < 3)
    ReportFatal(kArgumentsMissing);
}

// Gives what follows the prefix in the selected section's name: "DOWNLINK 2:240/1" with length 9
// gives "2:240/1". A name no longer than the prefix, or no selected section, gives an empty
// string.
std::string CurrentSectionSuffix(std::size_t prefixLength) {
  const std::string name = ProfileCurrentSectionName().value_or("");
  return name.size() > prefixLength ? name.substr(prefixLength) : std::string();
}

// Only an absent Flags key shows "[No Flags]"; a present but empty value goes through OneLine
// instead.
std::string FlagsColumn() {
  std::optional<std::string> flags = ProfileGetValue("Flags");
  return flags ? OneLine(*flags) : std::string(kNoFlags);
}

// ProfileGetValue reads from the section the walk has just selected, so each row's lookups must
// stay inside the loop, after the select.
void PrintNodeTable(const char* heading, std::string_view prefix) {
  Print(heading);
  Print(kRule);
  for (bool ok = ProfileSelectFirstSection(prefix); ok; ok = ProfileSelectNextSection(prefix)) {
    const std::string address = CurrentSectionSuffix(prefix.size());
    std::optional<std::string> password = ProfileGetValue("Password");
    // An absent Password and an empty one both show as "-".
    const char* shown = password && !password->empty() ? kPasswordSet : kPasswordNone;
    Print(FormatText(kTableRow, address.c_str(), shown, FlagsColumn().c_str()));
  }
}

void PrintAreaTable() {
  Print(kAreaHeading);
  Print(kRule);
  for (bool ok = ProfileSelectFirstSection(kAreaSectionPrefix); ok;
       ok = ProfileSelectNextSection(kAreaSectionPrefix)) {
    const std::string tag = CurrentSectionSuffix(kAreaSectionPrefix.size());
    std::optional<std::string> group = ProfileGetValue("Group");
    // A missing Group shows as "?"; present ones are upper-cased so the column reads alike
    // whatever case the file uses.
    const std::string groupColumn = group ? ToUpperAscii(OneLine(*group)) : std::string("?");
    Print(FormatText(kTableRow, tag.c_str(), groupColumn.c_str(), FlagsColumn().c_str()));
  }
}

}  // namespace

void QueryCommand(int argc, char** argv) {
  LoadAndCheckArguments(argc);
  FidoAddress node;
  // argv[2] may be a partial address, completed from the main address; the full text of the result
  // is what section names and DOWNLINKS lists are compared with.
  if (!ParseAddressRelative(argv[2], &node, MainSettings.mainAddress))
    ReportFatal(kInvalidAddress);
  const std::string address = FormatAddressFull(node);
  // Selecting the downlink's section also makes it current for the Groups lookup that follows.
  if (!ProfileSelectSection("DOWNLINK " + address))
    RefuseCommand(FormatText(kUnknownDownlink, address.c_str()));
  // Only the presence of Groups is tested; its value is not read here.
  if (!ProfileGetValue("Groups"))
    RefuseCommand(FormatText(kNoGroups, address.c_str()));

  Print(FormatText(kQueryHeading, address.c_str()));
  for (bool ok = ProfileSelectFirstSection(kAreaSectionPrefix); ok;
       ok = ProfileSelectNextSection(kAreaSectionPrefix)) {
    // An area is listed only when its DOWNLINKS text contains the address and it has a GROUP;
    // areas failing either test are skipped without a line.
    std::optional<std::string> downlinks = ProfileGetValue("DOWNLINKS");
    if (!downlinks || !ContainsAddress(*downlinks, address))
      continue;
    std::optional<std::string> group = ProfileGetValue("GROUP");
    if (!group)
      continue;
    const std::string tag = CurrentSectionSuffix(kAreaSectionPrefix.size());
    // A missing DESC prints as a blank.
    const std::string desc = OneLine(ProfileGetValue("DESC").value_or(" "));
    Print(FormatText(kQueryRow, tag.c_str(), ToUpperAscii(OneLine(*group)).c_str(),
                     desc.c_str()));
  }
  Print("\n");
  // The paused state and pending uplink requests follow the area list, after a blank line.
  PrintDownlinkRobotStatus(address);
}

void ListCommand(int argc, char** argv) {
  LoadAndCheckArguments(argc);
  const std::string_view what = argv[2];
  // "Nodes" is tried first, so an argument matching both words picks the node tables; one matching
  // neither prints nothing.
  if (StrFindNoCase(what, "Nodes")) {
    PrintNodeTable(kUplinkHeading, kUplinkPrefix);
    // Uplinks, then downlinks, then the areas asked of uplinks, whose table is left out when there
    // are none.
    PrintNodeTable(kDownlinkHeading, kDownlinkPrefix);
    PrintPassedUpTable();
  } else if (StrFindNoCase(what, "Areas")) {
    PrintAreaTable();
  }
}

}  // namespace zorvik
