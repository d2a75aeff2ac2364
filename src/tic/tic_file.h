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
  std::optional<std::string> origin;         // Origin, as written (its domain kept)
  std::optional<std::string> from;           // From, 4D: "domain#" and "@domain" cut off
  std::optional<std::string> pathLines;      // Path lines
  std::optional<std::string> seenbyLines;    // Seenby lines
  std::optional<std::string> password;       // Pw
  // The real (long) name of the file when File is a short transfer name:
  // Lfile, else Fullname. Written as Lfile; a name with a directory part
  // counts as absent.
  std::optional<std::string> lfile;
  std::optional<std::string> declaredSize;   // Size as the TIC says it (size may be replaced)
  std::optional<std::string> sha256;         // Sha256, hexadecimal text
  std::optional<std::string> to;             // To: the node the TIC is for; never sent on
  // Every line of a keyword this program does not act on (Date, Sha256,
  // App, Via, Release, unknown ones...), whole, each followed by LF, in the
  // order of the file. Sent on unless the downlink cannot bear them. Magic,
  // To, Created and the lines this program writes itself are not kept here.
  std::string otherLines;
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

// What TicWrite adds for one recipient.
struct TicWriteExtras {
  std::optional<FidoAddress> to;  // the "To" line: the node this TIC is for
  bool passOtherLines = true;     // the received TIC's otherLines
};

// An address as TIC lines write it: 3D or 4D ("2:240/1", "2:240/1.5"), 5D
// ("2:240/1@fidonet") or the FQFA form ("fidonet#2:240/1"). Comparisons use
// the four parts alone; *domain (when given) receives the domain written,
// or an empty text.
[[nodiscard]] bool ParseTicAddress(std::string_view text, FidoAddress* out,
                                   std::string* domain = nullptr);

// The nodes named by Seenby lines (every address word behind the keyword),
// and the first address of every Path line, in order. Words that are no
// address are passed over.
std::vector<FidoAddress> TicSeenbyAddresses(std::string_view seenbyLines);
std::vector<FidoAddress> TicPathAddresses(std::string_view pathLines);

// Whether seenbyLines name the node of addressText (any form of it: 3D, 4D,
// 5D, ".0" or not). A text that is no address is looked for as a word.
bool TicSeenbyHolds(std::string_view seenbyLines, std::string_view addressText);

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

// Builds the TIC this node sends on: "Created by" line, File, Lfile and
// Replaces (when present), Desc, Ldesc lines, Area, Areadesc (when present),
// Size and Crc (each only when it holds more than blanks; a line end in the
// stored size is dropped), the received otherLines (unless
// extras.passOtherLines is false), Origin, "From <fromAddress>", "To <node>"
// (when extras.to is given), the record's Path lines, this
// node's own Path line stamped with `now`, the record's Seenby lines,
// addedSeenbyLines as given (complete lines ending with LF, may be empty) and
// "Pw <password>". Every line ends with LF. omitLongText leaves out the Ldesc
// lines and Areadesc; omitSeenby leaves out the record's Seenby lines (not
// addedSeenbyLines). Absent File, Desc, Area and Origin are written as the
// keyword and one blank. Never fails.
std::string TicWrite(const TicRecord& record, FidoAddress fromAddress,
                     std::string_view addedSeenbyLines, std::string_view password,
                     bool omitLongText, bool omitSeenby, std::time_t now,
                     const TicWriteExtras& extras = {});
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

// The Size the TIC declares, when it holds a decimal number (blanks around
// it allowed); nullopt otherwise.
std::optional<std::uint64_t> TicDeclaredSize(const TicRecord& record);

// Replaces may name its files with the wildcards '*' (any run of
// characters) and '?' (one character), as "FNEWS*.*" or "NODEDIFF.???".
bool TicHasWildcard(std::string_view name);
// Whether name is one a Replaces pattern (or plain name) stands for; letter
// case is ignored.
bool TicNameMatches(std::string_view pattern, std::string_view name);
// A pattern made of wildcards and dots alone ("*", "*.*", "?*") would stand
// for every file of an area: such a Replaces removes nothing.
bool TicPatternTooWide(std::string_view pattern);

// Whether candidate is a name a mailer gives a received file when a file
// of its own name (original) is already waiting: binkd's "postfix" style
// appends ".1", ".2" ... to the whole name (NEWS.ZIP.1); its "extension"
// style, as other mailers do, replaces the last one or two characters of
// the extension by a counter of digits and letters (NEWS.ZIP -> NEWS.ZI0,
// NEWS.ZIA, NEWS.Z10). Letter case is ignored.
bool IsMailerRename(std::string_view original, std::string_view candidate);

// A Crc value as a number: leading blanks and a 0x prefix allowed,
// hexadecimal digits up to the first other character, 0 without digits;
// more than eight digits give a value no CRC-32 equals.
std::uint64_t TicCrcValue(std::string_view text);

// Whether name is a DOS 8.3 name: at most eight characters, optionally a dot
// and at most three more, of letters, digits and !#$%&'()-@^_`{}~ only.
bool TicIs83Name(std::string_view name);
// The 8.3 name that stands for name in a TIC's File line when name is not
// one (TicIs83Name): up to four letters or digits of its stem, four hex
// digits of the CRC-32 of the whole name, and up to three of its extension,
// in upper case ("News of the week.zip" -> "NEWS1A2B.ZIP"). The same name
// always gives the same result. An 8.3 name is returned as it is.
std::string TicShortName(std::string_view name);
// Whether an Lfile may name a file in an area: a plain name (TicPlainFileName)
// without control characters or blanks, not hidden, at most 255 bytes.
bool TicUsableLongName(std::string_view name);

// Leaves every field of the record absent.
void TicClear(TicRecord* record);
// The same for CurrentTic.
void TicClear();

}  // namespace zorvik

#endif  // ZORVIK_TIC_TIC_FILE_H_
