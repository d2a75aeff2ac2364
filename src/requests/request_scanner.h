// The netmail robot: `scan` answers the requests that downlinks send to it.
//
// For every NETMAIL folder in configuration order, each message addressed to
// one of the RAIDALIAS names at one of this node's own addresses, not yet
// marked Received and not from a sender named in IGNOREMSGFROM, is a
// request. The sender is identified by its DOWNLINK section and the
// password that begins the subject; the subject's switches (-H -Q -L -U) and
// the text's command lines decide what is answered; the replies go into the
// same folder. With DeleteRequests in MISC every request is deleted after its
// replies.
//
// Each request is taken exactly once: what it asks for (profile edits,
// replies, rescanned files) is worked out in memory, written to the
// request's journal in HoldDir, and only then carried out: ZORVIK.CFG
// saved, the replies posted, the files queued, the request marked Received
// (request_journal.h). A run cut off anywhere is finished by the next scan,
// which first completes every journal of a folder.
//
// The load a request can cause is bounded: at most kMaxRequestBytes of its
// text and kMaxRequestLines lines are read (the first reply says so when
// there was more), and it draws at most MaxReplyMsgs replies; replies that
// report a change of the configuration always go out, the others (help,
// listings, rescan reports) are left out beyond the limit, and the last
// reply says how many.
#ifndef ZORVIK_REQUESTS_REQUEST_SCANNER_H_
#define ZORVIK_REQUESTS_REQUEST_SCANNER_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"

namespace zorvik {

// What one request asks for.
struct RequestSwitches {
  bool help = false;
  bool query = false;
  bool list = false;
  bool unlinked = false;
  bool unlinkAll = false;
  bool tic = false;
  bool pwd = false;
  bool rescan = false;
  bool pause = false;
  bool resume = false;
  bool avail = false;
  bool resend = false;
  // any line that is not %HELP %QUERY %LIST %UNLINKED %-ALL %PAUSE %RESUME %AVAIL
  bool areaLines = false;
};

// How much of a request's text the robot reads.
inline constexpr std::size_t kMaxRequestBytes = 8000;
inline constexpr std::size_t kMaxRequestLines = 256;

struct ParsedRequest {
  RequestSwitches switches;
  // The text held more than kMaxRequestBytes or more than kMaxRequestLines
  // lines; the rest (and a line cut by the byte limit) was not read.
  bool cut = false;
  // The request's lines, upper case, leading blanks and tabs removed, without
  // control lines (those beginning with byte 0x01) and without the
  // commands that take no parameter (listings, help, %-ALL, %PAUSE,
  // %RESUME, %AVAIL).
  std::vector<std::string> lines;
};

// Reads the switches from the subject ("-H", "-Q", "-L", "-U" anywhere, any
// case) and the command lines from the text (CR or LF line ends; a NUL
// ends the text), within the limits above.
ParsedRequest ParseRequest(std::string_view subject, std::string_view text);

enum class Identification { Known = 0, WrongPassword = 1, NotADownlink = 2 };

// Keeps replies within maxReplies messages: when there are more, every
// reply flagged in reportsEdits stays, the others are kept in order while
// there is room, and a last reply says how many were left out.
std::vector<std::string> BoundReplies(std::vector<std::string> replies,
                                      const std::vector<bool>& reportsEdits,
                                      std::size_t maxReplies);

// Finds the DOWNLINK section of requester and compares its Password, without
// regard to case, with the first blank-delimited word of subject. Sets
// *requesterText to "%d:%d/%d.%d" and leaves the section selected when the
// result is Known.
Identification IdentifyDownlink(FidoAddress requester, std::string_view subject,
                                std::string* requesterText);

// The scan command: answers every request in every netmail folder. A folder
// that cannot be opened ends the run with exit code 1.
int ScanRequests();

}  // namespace zorvik

#endif  // ZORVIK_REQUESTS_REQUEST_SCANNER_H_
