// What the tick run accepts from the network before anything is imported:
// TIC archives unpacked apart from the inbound, names a TIC may use, and
// which received file a TIC may claim.
//
// Everything in an inbound directory, a TIC and a TIC archive comes from
// other nodes. A name is data: it is never a path, never a link to follow,
// and never the name of one of the run's own control files.
//
// The tick driver (tick_run.cc) calls UnpackTicArchive for each *.Z?C of a
// directory, CollectFileClaims once per directory before its TICs, and
// RefuseTicNames for each TIC it has read.
#ifndef ZORVIK_TICK_RECEIVED_ENTRY_H_
#define ZORVIK_TICK_RECEIVED_ENTRY_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace zorvik {

struct TicRecord;

// The archiver and limits for unpacking one TIC archive.
struct TicArchiveJob {
  std::string inboundDir;          // where the archive lies and the TICs go
  std::string archiveName;         // its name in inboundDir
  std::string tempDir;             // TempDir; the private directory goes below it
  std::optional<std::string> zip;  // the ZIP command prefix
  UnpackLimits limits;
};

enum class ArchiveOutcome {
  Unpacked,  // its TICs are in the inbound, the archive is deleted
  Kept,      // not unpacked for a reason that may pass (no ZIP, no TempDir): kept as it is
  SetAside,  // could not be unpacked cleanly: renamed to .BAD, nothing taken from it
};

// Unpacks the archive into a fresh private directory under tempDir, never
// over anything. It is taken only when the archiver exited 0 within the
// limits and left nothing but regular files with plain *.TIC names that no
// entry of the inbound has yet (in any letter case); then every TIC is
// copied into the inbound (never replacing a file) and the archive is
// deleted. Otherwise nothing of it reaches the inbound and the archive is
// renamed to .BAD (NAME.ZIC -> NAME.BAD, or NAME.ZIC.BAD when that is
// taken), once, with a message saying why. The private directory is always
// removed. Reports (log and console) what happened.
ArchiveOutcome UnpackTicArchive(const TicArchiveJob& job);

// Why the names of a read TIC cannot be taken, or nullopt when they can:
// File, Replaces or Area holding a control character (below 0x20, 0x7F),
// or File naming one of the run's own files in the inbound (*.TIC, *.BAD,
// *.Z?C). The text is the message to report.
std::optional<std::string> RefuseTicNames(const TicRecord& tic, std::string_view ticName);

// name with control characters shown as ^X (0x7F as ^?), for messages: a CR
// in a name must not start a new line in the log.
std::string PrintableName(std::string_view name);

// The senders whose TICs in one directory name each received file, keyed by
// the File value in lower case. Only TICs whose sender and password match
// an [UPLINK] section count: a forged TIC claims nothing.
using FileClaims = std::map<std::string, std::vector<std::string>>;
FileClaims CollectFileClaims(const std::string& dir, const std::vector<std::string>& ticNames);
// The claim of one complete TIC read already, added to claims.
void AddFileClaim(FileClaims* claims, const TicRecord& tic);
// Whether another sender than from also claims file.
bool ClaimedByAnotherSender(const FileClaims& claims, std::string_view file,
                            std::string_view from);

}  // namespace zorvik

#endif  // ZORVIK_TICK_RECEIVED_ENTRY_H_
