// The netmail robot: `scan` answers the requests that downlinks send to it.
//
// For every NETMAIL folder in configuration order, each message addressed to
// one of the RAIDALIAS names at one of this node's own addresses, not yet
// marked Received and not from a sender named in IGNOREMSGFROM, is a
// request. It is marked Received before anything else happens, so it is
// never taken twice; the sender is identified by its DOWNLINK section and the
// password that begins the subject; the subject's switches (-H -Q -L -U) and
// the text's command lines decide what is answered; the replies go into the
// same folder. With DeleteRequests in MISC every request is deleted after its
// replies. Profile edits are written to ZORVIK.CFG before any reply that
// reports them goes out (see request_context.h).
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
  bool areaLines = false;  // any line that is not %HELP %QUERY %LIST %UNLINKED %-ALL
};

struct ParsedRequest {
  RequestSwitches switches;
  // The request's lines, upper case, leading blanks and tabs removed, without
  // control lines (those beginning with byte 0x01) and without the five
  // listing and help commands.
  std::vector<std::string> lines;
};

// Reads the switches from the subject ("-H", "-Q", "-L", "-U" anywhere, any
// case) and the command lines from the text (CR or LF line ends; a NUL
// ends the text).
ParsedRequest ParseRequest(std::string_view subject, std::string_view text);

enum class Identification { Known = 0, WrongPassword = 1, NotADownlink = 2 };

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
