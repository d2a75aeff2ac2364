// Areas asked of an uplink for a downlink: when a downlink asks by netmail
// for an area this node does not carry yet but an uplink offers in its
// forward list, the robot asks that uplink's robot for it and notes the
// request here. When the first TIC of the area arrives and the tick run
// autocreates it, every downlink waiting for it is linked before the file is
// sent on, and told so by netmail.
//
// The notes live in HoldDir, "ZVUPREQ.LST", one line per downlink and area:
//   <tag> <uplink> <downlink> <since> <name of the downlink's sysop>
// addresses "%d:%d/%d.%d", since a time_t. The file is rewritten whole
// through a temporary file and a rename, so a run cut off leaves the old
// file or the new one, never half of one. Settling links and saves
// ZORVIK.CFG first, then posts the note, then drops the line: a run cut off
// in between settles the rest next time (linking twice changes nothing).
#ifndef ZORVIK_TICK_PASSED_UP_AREAS_H_
#define ZORVIK_TICK_PASSED_UP_AREAS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

inline constexpr char kPassedUpAreasName[] = "ZVUPREQ.LST";

struct PassedUpArea {
  std::string tag;       // upper case
  std::string uplink;    // "%d:%d/%d.%d"
  std::string downlink;  // "%d:%d/%d.%d"
  std::int64_t since = 0;
  std::string sysopName;  // the name the downlink wrote its request with
  bool operator==(const PassedUpArea&) const = default;
};

// The notes in HoldDir (none when the file is missing). nullopt, with *err
// naming the file and the reason, when it cannot be read; lines that cannot
// be read are passed over.
std::optional<std::vector<PassedUpArea>> ReadPassedUpAreas(std::string* err);

// Adds note unless a note of the same tag and downlink is there already.
// false with *err set when the file cannot be written.
[[nodiscard]] bool RecordPassedUpArea(const PassedUpArea& note, std::string* err);

// Links every downlink waiting for an area that is configured now, saves
// ZORVIK.CFG, tells each downlink by netmail (into the first NETMAIL
// folder) and drops the settled notes. Failures are reported on standard
// error and in the log and kept for the next run. The profile's current
// section stays as it was.
void SettlePassedUpAreas();

}  // namespace zorvik

#endif  // ZORVIK_TICK_PASSED_UP_AREAS_H_
