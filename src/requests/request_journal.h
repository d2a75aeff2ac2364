// The journal of a batch of netmail requests: what the robot owes the
// requests it has taken, so that a run cut off at any moment (killed, out of
// space, power gone) is finished by the next `scan` exactly as it would have
// ended: no request is lost or answered twice, and every change made to the
// configuration is answered.
//
// The robot takes the requests of a folder in batches (at most
// kMaxBatchRequests, and a request that asks an uplink for an area ends its
// batch). It works out everything each request asks for in memory first:
// the changes to the profile, the text of every reply and the files a
// rescan sends. Before the first of these takes effect it writes them all
// into one file in HoldDir, "ZVRQ" and 8 hexadecimal digits with ".JNL",
// whole or not at all (a temporary file, fsynced and renamed into place).
// Then it carries out the batch step by step, each step durable before the
// next one that depends on it, and appends marks after a step:
//   saved               ZORVIK.CFG holds the batch's edits (saved once)
//   passedup <r> <i>    area i asked of an uplink by request r is noted
//   posted <r> <i>      reply i of request r is in the folder
//   forwarded <r>       request r's rescanned files are queued
//   marked <r>          request r is marked Received (or deleted)
// The marks of a step go out with one write once what they record was made
// durable; they are not fsynced themselves (the next step's flush takes
// them along): a mark lost with the power only costs looking again. Once
// every request is marked the file goes. The next `scan` first finishes
// every journal of a folder before it looks for new requests: the edits are
// applied again (applying them twice changes nothing), a reply not marked
// posted is looked for among the messages written after the batch was taken
// before it is written again, and a message there that cannot be read (half
// a reply of ours) is removed.
//
// The file is a sequence of records "<tag> <length>\n<bytes>\n", so any
// text (CR, NUL, bytes above 127) is kept unchanged; a record cut off by a
// kill at the end of the file is ignored. Each request is one record whose
// bytes are the request's own journal (EncodeRequestJournal). A journal of
// a single request, as earlier versions wrote it ("ZVRQ1"), is read as a
// batch of one.
#ifndef ZORVIK_REQUESTS_REQUEST_JOURNAL_H_
#define ZORVIK_REQUESTS_REQUEST_JOURNAL_H_

#include <cstddef>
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
// The same for the process-wide Profile against how it stood when
// ProfileTrackChanges began: only the sections changed since are looked at.
std::vector<ProfileEdit> ProfileEditsSinceTracked();

// Makes the process-wide Profile hold every edit, adding sections and
// entries where missing. Returns whether anything changed.
bool ApplyProfileEdits(const std::vector<ProfileEdit>& edits);

// One request of a batch: what it asks for, and how far it was carried out.
struct RequestJournal {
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
  bool saved = false;  // only in a one-request journal: a batch notes it once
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

// ---- Batches -------------------------------------------------------------------

// How many requests one batch takes at most, and how many bytes of replies.
inline constexpr std::size_t kMaxBatchRequests = 256;
inline constexpr std::size_t kMaxBatchReplyBytes = 4u << 20;

struct RequestBatch {
  std::string path;    // the file in HoldDir
  std::string folder;  // as configured, '$' included
  std::uint32_t highest = 0;  // the folder's highest number when the batch was taken
  // The edits of all its requests, made in this order; saved once.
  std::vector<ProfileEdit> edits;
  // The requests in the order they were taken, each with its progress
  // (posted, forwarded, passedUp); their own edits are empty.
  std::vector<RequestJournal> requests;

  // Progress of the batch.
  bool saved = false;
  std::vector<bool> marked;  // one per request
};

// One progress mark of a batch.
struct BatchMark {
  enum class Kind { Saved, PassedUp, Posted, Forwarded, Marked };
  Kind kind = Kind::Saved;
  std::size_t request = 0;
  std::size_t index = 0;  // the reply or the area asked (PassedUp, Posted)
};

// The batch's contents up to and including "taken" (no progress).
std::string EncodeRequestBatch(const RequestBatch& batch);
// Reads a batch file's contents (or a one-request journal's), progress
// included. false when the part up to "taken" is incomplete or malformed.
[[nodiscard]] bool DecodeRequestBatch(std::string_view bytes, RequestBatch* batch);

// Writes the batch's file (HoldDir created when missing) whole and durably,
// named after the folder and its first request; sets batch->path and clears
// the progress. false with *err set when it cannot: nothing of the batch
// may then take effect.
[[nodiscard]] bool RequestBatchWrite(RequestBatch* batch, std::string* err);

// Appends the marks with one write and updates *batch. The file is noted
// for SyncDeferredWrites, so the next flush of the run makes them durable.
// false with *err set when they cannot be written.
[[nodiscard]] bool RequestBatchNote(RequestBatch* batch, const std::vector<BatchMark>& marks,
                                    std::string* err);

// Removes the batch's file (every request of it is marked). false with *err
// set when it cannot be removed.
[[nodiscard]] bool RequestBatchRemove(RequestBatch* batch, std::string* err);

// Every journal in HoldDir, by name; temporary files of a write that was
// cut off are removed. A file that cannot be read or decoded is reported in
// *unreadable by path (and left alone).
std::vector<RequestBatch> RequestBatchesPending(std::vector<std::string>* unreadable);

}  // namespace zorvik

#endif  // ZORVIK_REQUESTS_REQUEST_JOURNAL_H_
