// Who sent a received file and into which area it goes.
//
// The tick run calls IdentifySender, then (unless the TIC was hatched here)
// ResolveArea, then LoadAreaSettings once the working directory is guarded.
// IdentifySender checks the [UPLINK address] section and its password;
// ResolveArea finds the [AREA tag] section and checks the feed right, adds
// the sender to the area's Uplinks when its Groups allow, or creates the
// area when the uplink may autocreate. Every profile change made here is
// saved to ZORVIK.CFG at once. Failures are reported (log and console) here;
// the returned TicOutcome tells the driver to set the TIC aside or kill it.
#ifndef ZORVIK_TICK_AREA_RESOLUTION_H_
#define ZORVIK_TICK_AREA_RESOLUTION_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tick/tick_run.h"

namespace zorvik {

struct TicRecord;

// The values of the sender's [UPLINK] section that area resolution needs.
struct UplinkSettings {
  bool hatched = false;      // the TIC is this node's own (hatch marker)
  std::string addressText;   // From value, ".0" appended when it holds no "."
  std::string autoCreateDir; // AutoCreateDir, or NewAreas of the run
  std::optional<std::string> autocreate;  // group of the areas it creates
  std::optional<std::string> desc;
  std::optional<std::string> announce;
  std::optional<std::string> useAka;
  std::optional<std::string> flags;
  std::optional<std::string> downlinks;
  std::string newAreaStyle = " ";
  std::optional<std::string> groups;
};

// The settings of the TIC's area used by import, passthru and forwarding.
struct AreaSettings {
  std::string areaTag;       // the TIC's Area value
  bool exists = false;       // an [AREA tag] section was found
  std::optional<std::string> useAka;
  std::string flags = " ";   // Flags, or a single blank
  std::vector<std::string> downlinks;  // addresses as written, in order
  bool passthru = false;     // Flags contain Pass (or a later step set it)
  bool noDupeCheck = false;  // Flags contain NoDupeChk
};

// The From value with ".0" appended when it contains no "." anywhere.
std::string UplinkAddressText(std::string_view from);

// Identifies the sender of tic, found in inboundDir, by its [UPLINK]
// section and password. A TIC in the hatch directory carrying kHatchMarker
// gets its Path lines emptied and uplink->hatched set. Returns Proceed, or
// SetAside after reporting "Loop: ..." (a Path line names one of this node's
// addresses), "Illegal feed ...", "Password missing ..." or "Password error
// ...".
[[nodiscard]] TicOutcome IdentifySender(TicRecord& tic, const std::string& inboundDir,
                                        UplinkSettings* uplink);

// Finds the TIC's area, checks the sender's feed right (adding it to the
// area's Uplinks when the area's Group is in its Groups) or autocreates the
// area. Returns Proceed, SetAside, or Killed (IllegalFeed in KILLONERROR).
// Autocreated areas are listed in TickStatistics.autocreatedAreas.
[[nodiscard]] TicOutcome ResolveArea(const TicRecord& tic, const UplinkSettings& uplink);

// The directory of an autocreated area relative to its parent: "." and "_"
// start a new directory level ("OS2.UTIL_NEW" -> "OS2/UTIL/NEW"). With
// IgnoreDot (IgnoreUnder) in newAreaStyle a "." ("_") is dropped and the
// parts run together ("OS2.UTIL" -> "OS2UTIL"); any other style, or none,
// gives the tree. Empty levels ("A..B", a leading ".") are left out, so the
// name never holds "." or ".." levels; an empty result means the tag cannot
// become a directory.
std::string AreaDirectoryName(std::string_view areaTag, std::string_view newAreaStyle);

// Selects the TIC's [AREA] section and fills its settings. Replaces the
// record's areaDesc by the area's Desc (absent when none), so the TIC's own
// Areadesc is never sent on. An area that does not exist gives exists=false
// and default settings (the import then refuses it for its missing Group).
AreaSettings LoadAreaSettings(TicRecord& tic);

}  // namespace zorvik

#endif  // ZORVIK_TICK_AREA_RESOLUTION_H_
