// The journal of one netmail request: what the robot owes a request it has
// taken, so that a run cut off at any moment (killed, out of space, power
// gone) is finished by the next `scan` exactly as it would have ended: the
// request is neither lost nor answered twice, and every change it made to
// the configuration is answered.
//
// The robot works out everything a request asks for in memory first: the
// changes to the profile, the text of every reply and the files a rescan
// sends. Before the first of these takes effect it writes them all into one
// file in HoldDir, "ZVRQ" and 8 hexadecimal digits with ".JNL", whole or not
// at all (a temporary file renamed into place). Then it carries them out,
// appending a mark after each step:
//   taken          the file exists: the request, its edits and replies
//   saved          ZORVIK.CFG holds the edits
//   posted <i>     reply i is in the folder
//   forwarded      the rescan's files are queued
//   passedup <i>   area i asked of an uplink is noted (and the uplink asked)
// and once the request is marked Received (or deleted) the file goes. The
// next `scan` first finishes every journal of a folder before it looks for
// new requests: the edits are applied again (applying one twice changes
// nothing), a reply not marked posted is looked for among the messages
// written after the request was taken before it is written again, and a
// message there that cannot be read (half a reply of ours) is removed.
//
// The file is a sequence of records "<tag> <length>\n<bytes>\n", so any
// text (CR, NUL, bytes above 127) is kept unchanged; a record cut off by a
// kill at the end of the file is ignored.
#ifndef ZORVIK_REQUESTS_REQUEST_JOURNAL_H_
#define ZORVIK_REQUESTS_REQUEST_JOURNAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "core/profile.h"
#include "distribution/forward.h"
#include "requests/passed_up_requests.h"

namespace zorvik {

// One entry of the profile as a request left it.
struct ProfileEdit {
  std::string section;
  std::string key;
  bool removed = false;                // the entry was deleted
  std::optional<std::string> value;    // the new value (none: cleared)
  std::optional<std::string> comment;  // the new comment, when it changed
  bool operator==(const ProfileEdit&) const = default;
};

// The entries of after that differ from before (new, changed or removed),
// in after's order. Sections are matched by name without regard to case.
std::vector<ProfileEdit> ProfileEdits(const ProfileStore& before, const ProfileStore& after);

// Makes the process-wide Profile hold every edit, adding sections and
// entries where missing. Returns whether anything changed.
bool ApplyProfileEdits(const std::vector<ProfileEdit>& edits);

struct RequestJournal {
  std::string path;  // the file in HoldDir

  std::string folder;           // as configured, '$' included
  std::uint32_t number = 0;     // the request's number when it was taken
  std::uint32_t highest = 0;    // the folder's highest number then
  std::uint64_t fingerprint = 0;  // RequestFingerprint of the request
  std::string replyTo;
  FidoAddress replyOrig;
  FidoAddress replyDest;
  bool killSent = false;
  std::string replyMsgid;  // the request's MSGID, for the replies' REPLY line
  std::vector<ProfileEdit> edits;
  std::vector<std::string> replies;  // in the order they go out
  std::vector<RescanFile> forwards;
  FidoAddress forwardTo;
  std::vector<PassedUpRequest> passUps;  // areas asked of uplinks

  // Progress.
  bool saved = false;
  std::vector<bool> posted;  // one per reply
  bool forwarded = false;
  std::vector<bool> passedUp;  // one per passUps entry

};

// A number that tells one request from another: names, addresses, subject,
// date and text.
std::uint64_t RequestFingerprint(std::string_view fromName, std::string_view toName,
                                 std::string_view subject, std::string_view fidoDate,
                                 FidoAddress orig, FidoAddress dest, std::string_view text);

// The journal's contents up to and including "taken" (no progress).
std::string EncodeRequestJournal(const RequestJournal& journal);
// Reads a journal file's contents, progress included. false when the part
// up to "taken" is incomplete or malformed.
[[nodiscard]] bool DecodeRequestJournal(std::string_view bytes, RequestJournal* journal);

// The file name of a journal: "ZVRQ%08X.JNL" of the folder and fingerprint.
std::string RequestJournalName(std::string_view folder, std::uint64_t fingerprint);

// Writes the journal file (HoldDir created when missing) whole and durably;
// sets journal->path. false with *err set when it cannot: nothing of the
// request may then take effect.
[[nodiscard]] bool RequestJournalWrite(RequestJournal* journal, std::string* err);

// Appends one progress mark ("saved", "posted <i>", "forwarded") and
// updates *journal. false with *err set when it cannot be written.
[[nodiscard]] bool RequestJournalMarkSaved(RequestJournal* journal, std::string* err);
[[nodiscard]] bool RequestJournalMarkPosted(RequestJournal* journal, std::size_t reply,
                                            std::string* err);
[[nodiscard]] bool RequestJournalMarkForwarded(RequestJournal* journal, std::string* err);
[[nodiscard]] bool RequestJournalMarkPassedUp(RequestJournal* journal, std::size_t index,
                                              std::string* err);

// Every journal in HoldDir, oldest name first; temporary files of a write
// that was cut off are removed. A file that cannot be read or decoded is
// reported in *unreadable by path (and left alone).
std::vector<RequestJournal> RequestJournalsPending(std::vector<std::string>* unreadable);

}  // namespace zorvik

#endif  // ZORVIK_REQUESTS_REQUEST_JOURNAL_H_
