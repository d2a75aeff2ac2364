// Paused downlinks: a downlink that goes away for a while (a holiday, a
// broken disk) sends %PAUSE and later %RESUME instead of unlinking every area
// and linking them again. While the word Paused stands in the Flags of its
// DOWNLINK section its areas stay linked, but nothing is sent to it: the tick
// run and rescans pass it over, and its records in the busy queue stay there
// until it resumes. What arrived meanwhile it can fetch with %RESCAN.
// The send command, where the sysop names the nodes, is not held back.
#ifndef ZORVIK_DISTRIBUTION_PAUSED_DOWNLINKS_H_
#define ZORVIK_DISTRIBUTION_PAUSED_DOWNLINKS_H_

#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

struct BusyRecord;

// The word in a downlink's Flags.
inline constexpr std::string_view kPausedFlag = "Paused";

// Whether a Flags value holds Paused (as a whole word, any letter case).
bool FlagsSayPaused(const std::optional<std::string>& flags);

// Whether the downlink of addressText (as a Downlinks list writes it) has a
// DOWNLINK section whose Flags hold Paused. The profile's current section
// stays as it was.
bool DownlinkPaused(std::string_view addressText);

// Whether the busy record goes to the flow file of a paused downlink (one
// without Via: a node that carries the files of others is never held).
// The profile's current section stays as it was.
bool BusyRecordOfPausedDownlink(const BusyRecord& record);

}  // namespace zorvik

#endif  // ZORVIK_DISTRIBUTION_PAUSED_DOWNLINKS_H_
