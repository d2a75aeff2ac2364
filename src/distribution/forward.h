// Forwarding a file to its recipients: one TIC and one flow-file entry each.
//
// ForwardFile decides, for one file, which recipients get it, which of this
// node's addresses signs each TIC, the flavour and the route, extends the
// file's seen-by list and hands every recipient to OutboundAttach. It serves
// three callers that differ in a few rules (ForwardVariant):
//   - Tick:   the tick run, for each file taken in from an uplink, with the
//             area's Downlinks; the driver counts what it returns.
//   - Send:   the send command, with the nodes named on the command line.
//   - Rescan: a downlink's rescan request, with that downlink alone
//             (ForwardRescanFiles builds the TIC record for each file).
//
// Every recipient is configured in the section "Downlink <address text>"
// with Password (required; an empty value counts), Flags (FileOnly, NoLdesc,
// TinySeen, the flavour words Hold/Normal/Crash/Direct/Immediate, AkaMatch,
// NoPassThru; substrings, any case) and Via (route the flow file through
// another node). Every TIC names its recipient in a To line; the keywords of
// the received TIC that this node does not act on go with it unless the
// downlink has NoPassThru (a processor that chokes on them).
//
// The incoming seen-by list is compared by address (zone, net, node, point):
// "Seenby 2:240/2000@fidonet" holds the recipient 2:240/2000.0.
//
// ForwardFile leaves the current directory wherever OutboundAttach last put
// it; callers that care restore it with a WorkingDirectoryGuard.
#ifndef ZORVIK_DISTRIBUTION_FORWARD_H_
#define ZORVIK_DISTRIBUTION_FORWARD_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"

namespace zorvik {

struct TicRecord;

enum class ForwardVariant { Tick, Send, Rescan };

// The inputs of one ForwardFile besides the TIC record.
struct ForwardJob {
  ForwardVariant variant = ForwardVariant::Tick;
  // Full path under which the mailer finds the file (area or Passthru copy).
  std::string filePath;
  // Recipient address texts in order: the area's Downlinks words as written
  // (Tick), "%d:%d/%d.%d" texts (Send), or the requester with ".0" added for
  // a node (Rescan).
  std::vector<std::string> recipients;
  // ReadOutboundBase(), read once by the caller.
  std::string outboundBase;

  // Tick only: the area's UseAka text (absent without the key) and whether
  // the file goes out as a passthru file from the Passthru directory.
  std::optional<std::string> useAka;
  bool passthru = false;
  // The size of the file at filePath when the caller has just read it all
  // (the tick run, with its checksums): it is not looked up again.
  std::optional<std::uint64_t> fileSize;

  // Rescan only: the requesting downlink (destination and console address).
  FidoAddress requester;

  // Recipients (as written in recipients, any letter case) that have the
  // file already, from a run that was cut off: they get nothing now, while
  // the seen-by lines stay those the first run wrote.
  std::vector<std::string> alreadySent;
  // The file's forwarding was begun by a run that was cut off: an attach it
  // made without noting it is found in the outbound and not made again.
  bool resumed = false;
  // Called after each recipient's attach with its text, to record it; when
  // it returns false, forwarding stops there and that counts as a failure.
  std::function<bool(const std::string& recipient)> onQueued;
};

// What one ForwardFileReport did.
struct ForwardReport {
  int attached = 0;       // attaches made (busy-queue records included)
  int failed = 0;         // recipients that could not be queued
  bool transient = true;  // every failure may pass (IsTransientErrno)
};

// The Flags words of one Downlink section.
struct DownlinkFlags {
  bool fileOnly = false;
  bool noLdesc = false;
  bool tinySeen = false;
  bool akaMatch = false;
  bool noPassThru = false;  // the received TIC's other keywords are not sent on
  std::string flavourExtension = "hlo";  // lower case, as the outbound names it
};

// Evaluates a Flags value (absent: all off, flavour Hold). The flavour words
// are tested Hold, Normal, Crash, Direct, Immediate; the last one present wins.
DownlinkFlags ParseDownlinkFlags(const std::optional<std::string>& flags);

// An address text with its first ".0" and everything after it removed
// ("2:240/1000.0" -> "2:240/1000"); seen-by lines always use this form.
std::string CutAddressText(std::string_view addressText);

// Forwards the file described by tic to job.recipients. Returns the number of
// attaches made (busy-queue records included); the tick run counts them as
// files sent to downlinks. Recipients
// without a Downlink section or Password are skipped silently.
int ForwardFile(const ForwardJob& job, const TicRecord& tic);
// The same, telling the failures apart: an attach that could not be made
// (the reason is logged and printed by OutboundAttach) or recorded.
ForwardReport ForwardFileReport(const ForwardJob& job, const TicRecord& tic);

// One file collected by a rescan request.
struct RescanFile {
  std::string areaSection;  // "AREA " and the tag
  std::string fileName;
  std::string directory;    // the area's Path
  std::string description;  // from FILES.BBS
  std::uint32_t crc32 = 0;
};

// Sends every file to requester with a fresh TIC, in list order, skipping
// files of areas whose Flags contain "PassThr". Reads MailerBase itself
// (fatal when missing) and restores the current directory afterwards.
// resumed: files already in the requester's flow file or busy queue (a run
// cut off half-way queued them) are not queued again.
void ForwardRescanFiles(const std::vector<RescanFile>& files, FidoAddress requester,
                        bool resumed = false);

}  // namespace zorvik

#endif  // ZORVIK_DISTRIBUTION_FORWARD_H_
