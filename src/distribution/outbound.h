// The outbound: queueing files for the mailer, and the busy queue.
//
// Files leave this node through a mailer that reads a BinkleyTerm-style
// outbound tree. Each destination node has a flow file listing the files to
// send at its next session; a line "^path" makes the mailer delete the file
// once sent, "#path" truncate it, a bare path leaves it alone. While the
// mailer talks to a node it holds a busy flag "<base>.bsy" in the node's
// directory; files for a busy node go to the busy queue ZVBUSY.OUT in HoldDir
// instead, and the resume command moves them into the flow file later.
//
// Every name this module builds inside the outbound is lower case, because
// the Linux mailers look only for lower-case zone and point directories:
//   zone directory   <base>.%03x         (not for the main zone)
//   point directory  <zone dir>/%04x%04x.pnt  (net, node)
//   flow file        %04x%04x.<ext> for a node, %08x.<ext> (point) for a point
//   busy flag        <flow base name>.bsy, found in any letter case
// A directory or flow file that already exists in another letter case is the
// one used. Temporary TIC files are named "ZV%06X.TIC". All names are built
// here; tests compute the names they expect through these functions.
//
// Flow files and the busy queue are appended with one write per attach, so a
// mailer reading them never sees half a line; a short write is cut off again.
// While it appends to a flow file the program holds the node's busy flag
// itself, as the mailers do. Lines end with CR LF.
//
// OutboundAttach never changes the current directory. The paths it writes
// into flow files and busy records are absolute (a relative filePath or
// ticDirectory is taken against the current directory at the call), because
// the mailer runs elsewhere and takes every line as written.
#ifndef ZORVIK_DISTRIBUTION_OUTBOUND_H_
#define ZORVIK_DISTRIBUTION_OUTBOUND_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "core/settings.h"

namespace zorvik {

inline constexpr char kBusyQueueName[] = "ZVBUSY.OUT";
// The file the resume pass collects the still-busy records in.
inline constexpr char kBusyQueueTempName[] = "ZVBUSY.$$$";

// The flavours of a destination and their flow-file extensions.
struct Flavour {
  std::string_view keyword;
  std::string_view extension;
};
inline constexpr Flavour kFlavours[] = {
    {"Hold", "hlo"}, {"Normal", "flo"}, {"Crash", "clo"}, {"Direct", "dlo"}, {"Immediate", "ilo"},
};
inline constexpr std::string_view kDefaultFlavourExtension = "hlo";

// The extension of a flavour keyword (any letter case), or nullopt.
std::optional<std::string_view> FlavourExtension(std::string_view keyword);

// Reads MailerBase from [MAIN] of the Profile. A trailing "/" is removed in
// the Profile, which is then saved to ConfigPath at once. A missing key ends
// the run: "MailerBase (Outbound) entry missing in CFG !".
std::string ReadOutboundBase();

// ---- Names ------------------------------------------------------------------

// ".%03x" of the zone: zone 2 gives ".002", zone 26 ".01a".
std::string ZoneExtension(std::uint16_t zone);

// The outbound directory of destination, as a path (no letter-case lookup):
// the path of the first DOMAIN pair for its zone (plus ZoneExtension unless
// that path holds a "." anywhere), else outboundBase (plus ZoneExtension when
// the zone is not mainZone); then "/%04x%04x.pnt" for a point.
std::string OutboundDirectory(std::string_view outboundBase, FidoAddress destination,
                              const std::vector<DomainEntry>& domains, std::uint16_t mainZone);
// The same with MainSettings.domains and the zone of MainSettings.mainAddress.
std::string OutboundDirectory(std::string_view outboundBase, FidoAddress destination);

// "%04x%04x" of net and node for a node, "%08x" of the point for a point.
std::string FlowBaseName(FidoAddress destination);
// The extension as it goes into names: lower case, at most three characters.
std::string FlowExtension(std::string_view flavourExtension);
// FlowBaseName + "." + FlowExtension.
std::string FlowFileName(FidoAddress destination, std::string_view flavourExtension);
// FlowBaseName + ".bsy".
std::string BusyFlagName(FidoAddress destination);
// baseName + ".bsy".
std::string BusyFlagName(std::string_view baseName);
// "ZV%06X.TIC" of the low 24 bits of number.
std::string TempTicName(std::uint32_t number);

// The first TempTicName(RunSerial + k), k = 1, 2, ..., of which no file
// exists in directory (any letter case). RunSerial is not changed, so a
// second call gives a new name only once the first one has been created.
// The file is not created. The directory is read afresh for this call.
// OutboundAttach instead reads each TIC directory once per run and keeps
// its names (upper-cased) together with every name it creates, so a run
// with thousands of forwards neither lists the directory nor tests
// thousands of names for each one; an O_EXCL create guards the chosen name.
std::string NewTempTicName(const std::string& directory);
// The same in the current directory.
std::string NewTempTicName();

// Whether a busy flag "<baseName>.bsy" exists in outboundDir, in any case.
bool NodeBusy(const std::string& outboundDir, std::string_view baseName);

// ---- Flow lines -------------------------------------------------------------

// The line that sends a file: its path, with "#" in front when the mailer is
// to truncate it after sending. No line end.
std::string FlowFileLine(std::string_view filePath, bool truncateAfterSend);
// The line that sends and then deletes a TIC: "^" + ticDirectory + "/" +
// ticName. No line end.
std::string FlowTicLine(std::string_view ticDirectory, std::string_view ticName);

// Appends fileLine and (when given) ticLine, each with CR LF, to the flow
// file baseName.extension in outboundDir (created when missing; an existing
// one in another letter case is used) in one write. false with *err set when
// it cannot be opened or written; nothing is then appended.
[[nodiscard]] bool AppendFlowLines(const std::string& outboundDir, std::string_view baseName,
                                   std::string_view extension, std::string_view fileLine,
                                   std::optional<std::string_view> ticLine, std::string* err);

enum class FlowAppendResult { Appended, Busy, Failed };

// The one way lines get into a node's flow file while mailers may be
// running: AppendFlowLines under the node's busy flag, as the BinkleyTerm
// outbound convention has every program that changes a node's files do.
//   1. A busy flag of the node (any letter case) means Busy, nothing written;
//      only a flag that a killed run of this program left behind (it names
//      this program and a process that is gone) is removed and the node
//      taken.
//   2. "<baseName>.bsy" is created exclusively (Busy when the mailer creates
//      it first; Failed when it cannot be created).
//   3. The lines are appended; a short write is cut off again, so the flow
//      file ends as before (Failed, *err set).
//   4. The flag is removed (a failure is logged and printed: the mailer
//      would leave the node alone for good).
// A busy node's record belongs in the busy queue; the caller decides.
// While HoldBusyFlags is on, step 4 waits for ReleaseBusyFlags, and a node
// whose flag this run holds gets its lines at once (steps 1 and 2 are done).
[[nodiscard]] FlowAppendResult AppendToFlowFile(const std::string& outboundDir,
                                                std::string_view baseName,
                                                std::string_view extension,
                                                std::string_view fileLine,
                                                std::optional<std::string_view> ticLine,
                                                std::string* err);

// The lines bound for one flow file of a node: whole lines, each with CR LF.
struct FlowText {
  std::string extension;
  std::string lines;
  bool appended = false;  // set by AppendNodeFlowTexts
  std::string err;        // why not, when it failed
};

// AppendToFlowFile for many lines of one node at once: the busy flag taken
// once, each text appended to its flow file with one write, the flag
// released. Appended when the flag was taken (see each text's appended),
// Busy when the node is taken, Failed (*err set) when the flag cannot be
// made.
[[nodiscard]] FlowAppendResult AppendNodeFlowTexts(const std::string& outboundDir,
                                                   std::string_view baseName,
                                                   std::vector<FlowText>* texts,
                                                   std::string* err);

// ---- Busy queue -------------------------------------------------------------

// One line of ZVBUSY.OUT: fields separated by single blanks, in this order:
//   directory  baseName  extension  fileLine  [ticLine]
// fileLine and ticLine are exactly the lines the flow file would have got;
// OutboundAttach writes the directory as an absolute path.
//
// A field that holds a blank or a tab, or that begins with a double quote,
// is written between double quotes with every double quote inside doubled
// ("/var/my out" becomes "\"/var/my out\""). Paths without blanks are never
// quoted, so records of such paths keep the plain blank-separated layout
// other tools read. Records are not limited in length.
struct BusyRecord {
  std::string directory;
  std::string baseName;
  std::string extension;
  std::string fileLine;
  std::optional<std::string> ticLine;
};

// The record as one line, CR LF included.
std::string FormatBusyRecord(const BusyRecord& record);

// Parses one line (line end optional). Runs of blanks separate fields;
// quoted fields are read back as FormatBusyRecord wrote them. Returns false
// for a line with fewer than four fields, more than five, or an unclosed
// quote.
[[nodiscard]] bool ParseBusyRecord(std::string_view line, BusyRecord* record);

// Appends one complete record (line end included) to ZVBUSY.OUT in
// MainSettings.holdDir, creating HoldDir and the file where missing (an
// existing file in another letter case is used). false, with *err set and
// nothing appended (a short write is cut off again), when it cannot.
[[nodiscard]] bool TryBusyQueueAppend(std::string_view recordText, std::string* err);

// TryBusyQueueAppend, and when that fails, "Cannot open/create 'ZVBUSY.OUT'
// in %s !" is logged and printed and the run ends with exit code 1.
void BusyQueueAppend(std::string_view recordText);

// A tick run appends to the same few flow files for every file of a batch:
// with HoldBusyFlags(true) the busy flag of a node, once taken, is kept
// until ReleaseBusyFlags (the end of the batch) instead of being taken and
// removed for every flow line, as a mailer keeps it for a whole session.
// HoldBusyFlags(false) releases them too, and so does a run that ends
// through exit(). A flag left by a killed run names its process and is
// removed by the next run that appends to that node (step 1).
void HoldBusyFlags(bool on);
void ReleaseBusyFlags();
// Removes the busy flags that a killed run of this program left in the
// outbound (MailerBase and its zone and point directories, and those of the
// DOMAIN lines): flags that name this program and a process that is gone.
void SweepStaleBusyFlags(const std::string& outboundBase);
// The same for the MailerBase of [MAIN], for every command that may append
// to flow files, before it takes a flag of its own; nothing when MailerBase
// is missing. The profile's current section stays as it was.
void SweepStaleBusyFlagsOfNode();

// ---- Attach -----------------------------------------------------------------

// Queues filePath for destination: unless fileOnly, writes ticText (CR LF
// line ends, a final line end added when missing) into a new temporary TIC
// NewTempTicName(ticDirectory); then appends the file line and "^" TIC line
// to the flow file of flavourExtension (AppendToFlowFile), or, when the node
// is busy, sets 16 in Errorlevel and appends a BusyRecord to the busy queue.
// Missing zone, point and TIC directories are created. Prints
//   "  ... appending to <outbound dir>/<flow file>"  or
//   "  ... appending to <HoldDir>/ZVBUSY.OUT (Node busy)".
// Returns true when the file was queued (flow file or busy queue). Returns
// false, after logging and printing the reason with the destination and the
// path, when the TIC file, the flow file or the busy queue cannot be written
// or a path holds a line break or ends with white space (the mailer would
// misread the line); nothing is then queued and no temporary TIC is left
// behind. LastFsErrno() then tells why (0 for an unusable path).
// skipIfQueued: the attach of a run that was cut off may have reached the
// flow file (or the busy queue) without being noted; when the node's flow
// file or a busy record of the node already holds the file's line, with a
// TIC whose Crc is ticText's (unless fileOnly), nothing is written and the
// attach counts as made. An older file of the same name still queued with
// its own TIC is not taken for this one.
[[nodiscard]] bool OutboundAttach(const std::string& filePath, std::string_view ticText,
                                  const std::string& ticDirectory, const std::string& outboundBase,
                                  FidoAddress destination, bool truncateAfterSend, bool fileOnly,
                                  std::string_view flavourExtension, bool skipIfQueued = false);

}  // namespace zorvik

#endif  // ZORVIK_DISTRIBUTION_OUTBOUND_H_
