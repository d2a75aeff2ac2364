// TIC files: the control file that travels with every file of a file echo.
//
// A TIC is a text of "Keyword value" lines (CR LF or LF) naming the file,
// its area, the sending node, the password, descriptions, a checksum, the
// route (Path lines) and the nodes that have seen it (Seenby lines).
//
// The program works on one TicRecord at a time, CurrentTic: the tick run
// reads a received TIC into it with TicRead, the commands change its fields,
// TicWrite turns it into the text sent to a downlink, and TicClear empties it
// when the caller is done with that TIC, whatever the outcome. Every
// operation also exists in a form that takes the record explicitly, which is
// what tests and code holding more than one record use.
//
// Reading keeps whole Path, Seenby and Ldesc line lists however long they
// are, but a TIC file larger than kTicMaxFileBytes is refused as incomplete
// without being loaded, so that an inbound cannot make the program eat
// memory.
#ifndef ZORVIK_TIC_TIC_FILE_H_
#define ZORVIK_TIC_TIC_FILE_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"

namespace zorvik {

// Every field is absent (nullopt) or holds a text. Single-valued fields keep
// the value of the first line with their keyword; the line lists keep every
// line of their keyword, whole ("Path 2:240/1 ..."), each followed by LF.
struct TicRecord {
  std::optional<std::string> file;           // File
  std::optional<std::string> replaces;       // Replaces
  std::optional<std::string> desc;           // Desc
  std::optional<std::string> longDescLines;  // Ldesc lines; "" (not absent) after a read
  std::optional<std::string> area;           // Area
  std::optional<std::string> areaDesc;       // Areadesc
  std::optional<std::string> crc;            // Crc, hexadecimal text
  std::optional<std::string> size;           // Size; the tick run puts the measured size here
  std::optional<std::string> origin;         // Origin, cut at its first '@'
  std::optional<std::string> from;           // From, cut at its first '@'
  std::optional<std::string> pathLines;      // Path lines
  std::optional<std::string> seenbyLines;    // Seenby lines
  std::optional<std::string> password;       // Pw
  // Working field of the tick run (the long description for the listing);
  // never read from or written to a TIC file.
  std::optional<std::string> longDescription;
};

// The one current record of the process.
extern TicRecord CurrentTic;

// A TIC file larger than this is refused as incomplete and not loaded.
inline constexpr std::uintmax_t kTicMaxFileBytes = 1024 * 1024;

// The first line of every TIC this program writes.
inline constexpr char kTicCreatedByLine[] = "Created by Zorvik/2, 1.07 beta.2k";

// The password that `hatch` writes into the TICs it puts into the hatch
// directory. A TIC found in the hatch directory with this password is this
// node's own and skips the uplink and area checks of the tick run.
inline constexpr std::string_view kHatchMarker = "HATCHEDHERE";

// Reads the TIC file at path into *record (emptied first). Returns true when
// the TIC is complete: File, From, Pw, Area, at least one Path line and at
// least one Seenby line present. Returns false, with the record holding what
// was read, for an incomplete TIC; with the record left empty when the file
// cannot be opened, holds no bytes or is larger than kTicMaxFileBytes.
[[nodiscard]] bool TicRead(const std::string& path, TicRecord* record);
// The same into CurrentTic.
[[nodiscard]] bool TicRead(const std::string& path);

// The parsing part of TicRead for a TIC text already in memory: NUL and
// Ctrl-Z become blanks, lines split at LF (a CR before the LF dropped),
// keywords matched as "Keyword " without regard to case at the start of the
// line. File or Replaces values naming anything but a plain file in the
// TIC's directory (holding ':', '\' or '/', or being "." or "..") count as
// absent. Returns the completeness as TicRead does.
[[nodiscard]] bool TicParse(std::string_view text, TicRecord* record);

// True when the six required items are present.
bool TicComplete(const TicRecord& record);

// The required items that are absent, as the tick run names them, in the
// order "PW", "FILE", "FROM", "SEENBY", "AREA", "PATH".
std::vector<std::string_view> TicMissingItems(const TicRecord& record);

// Builds the TIC this node sends on: "Created by" line, File, Replaces (when
// present), Desc, Ldesc lines, Area, Areadesc (when present), Size and Crc
// (each only when it holds more than blanks; a line end in the stored size
// is dropped), Origin, "From <fromAddress>", the record's Path lines, this
// node's own Path line stamped with `now`, the record's Seenby lines,
// addedSeenbyLines as given (complete lines ending with LF, may be empty) and
// "Pw <password>". Every line ends with LF. omitLongText leaves out the Ldesc
// lines and Areadesc; omitSeenby leaves out the record's Seenby lines (not
// addedSeenbyLines). Absent File, Desc, Area and Origin are written as the
// keyword and one blank. Every keyword this program does not write is never
// copied. Never fails.
std::string TicWrite(const TicRecord& record, FidoAddress fromAddress,
                     std::string_view addedSeenbyLines, std::string_view password,
                     bool omitLongText, bool omitSeenby, std::time_t now);
// The same from CurrentTic, stamped with the current time.
std::string TicWrite(FidoAddress fromAddress, std::string_view addedSeenbyLines,
                     std::string_view password, bool omitLongText, bool omitSeenby);

// This node's own Path line without its LF: "Path <address> <seconds>
// <Www Mmm dd hh:mm:ss yyyy> UTC+hhmm", the date in local time with English
// names and the local zone's offset from UTC at that moment ("UTC-0500").
std::string TicOwnPathLine(FidoAddress fromAddress, std::time_t now);

// The TIC text as it is stored in a file: every line ending in CR LF, a
// final line end added when the text has none.
std::string TicFileText(std::string_view ticText);

// True when name may stand in a File or Replaces line: not empty, no drive
// or directory part (':', '\', '/'), and not "." or "..".
bool TicPlainFileName(std::string_view name);

// Leaves every field of the record absent.
void TicClear(TicRecord* record);
// The same for CurrentTic.
void TicClear();

}  // namespace zorvik

#endif  // ZORVIK_TIC_TIC_FILE_H_
