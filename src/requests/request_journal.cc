/*
 * Stores a folder's batch of netmail requests in HoldDir as length-prefixed records, adds progress
 * marks to that file, and reads back every pending batch. RequestBatchWrite encodes the batch with
 * EncodeRequestBatch and writes it atomically; each request inside it is a nested journal built by
 * AppendRequestJournal. RequestBatchNote appends marks through the shared marksFile and mirrors
 * them in memory, and RequestBatchRemove closes that file before deleting. RequestBatchesPending
 * clears temporary files and decodes every journal with DecodeRequestBatch, which also reads a
 * one-request "ZVRQ1" journal through BatchOfOne. ProfileEdits and ProfileEditsSinceTracked turn
 * profile changes into ProfileEdit lists, and ApplyProfileEdits replays those lists on the
 * process-wide Profile.
 */
#include "requests/request_journal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/run_state.h"
#include "core/settings.h"
#include "platform/crc32.h"
#include "platform/dir_search.h"
#include "platform/fs.h"

namespace zorvik {

namespace {

// Matched by ListDirectory against the names RequestJournalName makes: "ZVRQ", eight hexadecimal
// digits, ".JNL".
constexpr char kJournalPattern[] = "ZVRQ????????.JNL";
// A journal name followed by ".~" and any suffix; RequestBatchesPending deletes these unread.
constexpr char kJournalTempPattern[] = "ZVRQ????????.JNL.~*";
// The tag of the first record, with empty bytes, of a one-request journal; kBatchMagic marks a
// batch file.
constexpr std::string_view kMagic = "ZVRQ1";
constexpr std::string_view kBatchMagic = "ZVRQ2";

// Linear scan comparing keys with EqualsNoCase; the first match wins, nullptr when there is none.
const ProfileEntry* FindEntry(const ProfileSection& section, std::string_view key) {
  for (const ProfileEntry& entry : section.entries)
    if (EqualsNoCase(entry.key, key))
      return &entry;
  return nullptr;
}

// Asks ProfileFindSection first, and falls back to a scan with EqualsNoCase only when that finds
// nothing.
const ProfileSection* FindSection(const ProfileStore& store, std::string_view name) {
  if (std::optional<std::size_t> found = ProfileFindSection(store, name))
    return &store.sections[*found];
  for (const ProfileSection& section : store.sections)
    if (EqualsNoCase(section.name, name))
      return &section;
  return nullptr;
}

// ---- Records ----------------------------------------------------------------

void Put(std::string* out, std::string_view tag, std::string_view bytes) {
  // Appends "<tag> <decimal length>\n<bytes>\n"; Put(out, "to", "Bob") gives "to 3\nBob\n", and
  // empty bytes give "taken 0\n\n". 24 chars hold the 20 digits of the largest size_t.
  char length[24];
  const char* end = std::to_chars(length, length + sizeof length, bytes.size()).ptr;
  out->append(tag);
  out->push_back(' ');
  out->append(length, static_cast<std::size_t>(end - length));
  out->push_back('\n');
  out->append(bytes);
  out->push_back('\n');
}

// The number travels as decimal text: PutNumber(out, "number", 42) appends "number 2\n42\n".
void PutNumber(std::string* out, std::string_view tag, std::uint64_t number) {
  char text[24];
  const char* end = std::to_chars(text, text + sizeof text, number).ptr;
  Put(out, tag, std::string_view(text, static_cast<std::size_t>(end - text)));
}

// About the bytes a request's journal takes: its replies and some room for
// the rest, so that the text grows once or not at all.
std::size_t RoughJournalSize(const RequestJournal& j) {
  // 512 bytes cover the fixed records, 16 per reply its tag and length line, and 160 per edit,
  // forward or passed-up request.
  std::size_t size = 512 + j.replyTo.size() + j.replyMsgid.size();
  for (const std::string& reply : j.replies)
    size += reply.size() + 16;
  return size + 160 * (j.edits.size() + j.forwards.size() + j.passUps.size());
}

// Both views point into the text being decoded and are valid only while that text lives.
struct Record {
  std::string_view tag;
  std::string_view bytes;
};

// Takes the next whole record from *rest; false at the end or at a record
// cut off or malformed.
bool TakeRecord(std::string_view* rest, Record* record) {
  // The header is the text up to the first newline; the tag ends at the first blank, and a blank
  // past the newline means the header has none.
  const std::size_t blank = rest->find(' ');
  const std::size_t eol = rest->find('\n');
  if (blank == std::string_view::npos || eol == std::string_view::npos || blank > eol)
    return false;
  std::size_t length = 0;
  const char* first = rest->data() + blank + 1;
  const char* last = rest->data() + eol;
  auto [end, ec] = std::from_chars(first, last, length);
  // The length must be one or more digits filling the whole space between the blank and the
  // newline.
  if (ec != std::errc() || end != last || first == last)
    return false;
  // The bytes and their closing newline must all be present, with '\n' exactly after them. For "to
  // 3\nBob\n": blank 2, eol 4, length 3, nine bytes leave 4 after the header, and byte 8 is '\n'.
  if (rest->size() - eol - 1 < length + 1 || (*rest)[eol + 1 + length] != '\n')
    return false;
  record->tag = rest->substr(0, blank);
  record->bytes = rest->substr(eol + 1, length);
  // Consumes header, bytes and the closing newline, so the next call starts at the next record.
  rest->remove_prefix(eol + 1 + length + 1);
  return true;
}

// Succeeds only when the whole text, not just a prefix, is a decimal number.
bool ToNumber(std::string_view text, std::uint64_t* out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Applies one record from before "taken" to *j. The tags key, removed, value and comment fill the
// last edit; name, dir, desc and crc the last forward; uplink through ask the last passed-up
// request. Such a tag before its parent, or an unknown tag, returns false.
bool ApplyBodyRecord(const Record& r, RequestJournal* j) {
  std::uint64_t n = 0;
  auto address = [&](FidoAddress* out) { return ParseAddress(r.bytes, out); };
  auto edit = [&]() -> ProfileEdit* { return j->edits.empty() ? nullptr : &j->edits.back(); };
  auto forward = [&]() -> RescanFile* {
    return j->forwards.empty() ? nullptr : &j->forwards.back();
  };
  auto passUp = [&]() -> PassedUpRequest* {
    return j->passUps.empty() ? nullptr : &j->passUps.back();
  };
  if (r.tag == "folder") {
    j->folder = r.bytes;
  } else if (r.tag == "number" || r.tag == "highest" || r.tag == "fingerprint") {
    if (!ToNumber(r.bytes, &n))
      return false;
    if (r.tag == "number")
      j->number = static_cast<std::uint32_t>(n);
    else if (r.tag == "highest")
      j->highest = static_cast<std::uint32_t>(n);
    else
      j->fingerprint = n;
  } else if (r.tag == "to") {
    j->replyTo = r.bytes;
  } else if (r.tag == "orig") {
    // The parse result of the address is the record's result, so an unparsable address fails the
    // decode.
    return address(&j->replyOrig);
  } else if (r.tag == "dest") {
    return address(&j->replyDest);
  } else if (r.tag == "killsent") {
    // Any bytes other than "1" read as false.
    j->killSent = r.bytes == "1";
  } else if (r.tag == "msgid") {
    j->replyMsgid = r.bytes;
  } else if (r.tag == "edit") {
    // Opens a new edit; the records that follow it fill its fields.
    j->edits.emplace_back().section = r.bytes;
  } else if (r.tag == "key" && edit()) {
    edit()->key = r.bytes;
  } else if (r.tag == "removed" && edit()) {
    // The record's presence alone marks the removal; its bytes are not read.
    edit()->removed = true;
  } else if (r.tag == "value" && edit()) {
    // A missing value record leaves the optional empty, which ProfileEdit reads as a cleared
    // value.
    edit()->value = std::string(r.bytes);
  } else if (r.tag == "comment" && edit()) {
    edit()->comment = std::string(r.bytes);
  } else if (r.tag == "reply") {
    j->replies.emplace_back(r.bytes);
  } else if (r.tag == "forwardto") {
    return address(&j->forwardTo);
  } else if (r.tag == "file") {
    j->forwards.emplace_back().areaSection = r.bytes;
  } else if (r.tag == "name" && forward()) {
    forward()->fileName = r.bytes;
  } else if (r.tag == "dir" && forward()) {
    forward()->directory = r.bytes;
  } else if (r.tag == "desc" && forward()) {
    forward()->description = r.bytes;
  } else if (r.tag == "crc" && forward()) {
    if (!ToNumber(r.bytes, &n))
      return false;
    forward()->crc32 = static_cast<std::uint32_t>(n);
  } else if (r.tag == "passup") {
    j->passUps.emplace_back().note.tag = r.bytes;
  } else if (r.tag == "uplink" && passUp()) {
    passUp()->note.uplink = r.bytes;
  } else if (r.tag == "downlink" && passUp()) {
    passUp()->note.downlink = r.bytes;
  } else if (r.tag == "since" && passUp()) {
    if (!ToNumber(r.bytes, &n))
      return false;
    passUp()->note.since = static_cast<std::int64_t>(n);
  } else if (r.tag == "sysop" && passUp()) {
    passUp()->note.sysopName = r.bytes;
  } else if (r.tag == "ask" && passUp()) {
    passUp()->askUplink = r.bytes == "1";
  } else {
    return false;
  }
  return true;
}

// HoldDir as the run reaches it (relative to ZORVIK.CFG's directory).
std::string JournalDirectory() {
  // The directory of the path HoldDirFile gives for a probe name; empty when that path is empty.
  const std::string probe = HoldDirFile("ZVRQ");
  return probe.empty() ? probe : DirName(probe);
}

// The batch file the marks go to, kept open while its batch is carried out.
AppendOnlyFile marksFile;

// "edit" comes before its children, as ApplyBodyRecord requires, and an edit's optional records
// appear only when set.
void PutEdits(std::string* out, const std::vector<ProfileEdit>& edits) {
  for (const ProfileEdit& edit : edits) {
    Put(out, "edit", edit.section);
    Put(out, "key", edit.key);
    if (edit.removed)
      Put(out, "removed", "");
    if (edit.value)
      Put(out, "value", *edit.value);
    if (edit.comment)
      Put(out, "comment", *edit.comment);
  }
}

// "<r>" or "<r> <i>" of a batch's mark.
bool ToMarkNumbers(std::string_view text, std::uint64_t* request, std::uint64_t* index) {
  // Without a blank only *request is set and *index keeps the caller's value: "4" gives request 4,
  // and "3 1" gives 3 and 1.
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos)
    return ToNumber(text, request);
  return ToNumber(text.substr(0, blank), request) && ToNumber(text.substr(blank + 1), index);
}

// The marks of a one-request journal, read as a batch of one.
RequestBatch BatchOfOne(RequestJournal journal) {
  // Folder and highest are copied from the request and its edits move to the batch; saved comes
  // from the single journal, and its one request starts unmarked.
  RequestBatch batch;
  batch.folder = journal.folder;
  batch.highest = journal.highest;
  batch.edits = std::move(journal.edits);
  // Move assignment leaves the source in a valid but unspecified state; clearing makes the
  // request's own edits empty, as a batch keeps them.
  journal.edits.clear();
  batch.saved = journal.saved;
  batch.marked.assign(1, false);
  batch.requests.push_back(std::move(journal));
  return batch;
}

}  // namespace

namespace {

// The entries of section that differ from old (none: a new section).
void AddSectionEdits(const ProfileSection* old, const ProfileSection& section,
                     std::vector<ProfileEdit>* edits) {
  // An entry found in old with equal value and comment gives no edit. Any other entry gives one
  // carrying its value, and its comment when the entry is new or its comment changed; an absent
  // comment becomes "".
  for (const ProfileEntry& entry : section.entries) {
    const ProfileEntry* was = old ? FindEntry(*old, entry.key) : nullptr;
    if (was && was->value == entry.value && was->comment == entry.comment)
      continue;
    ProfileEdit& edit = edits->emplace_back();
    edit.section = section.name;
    edit.key = entry.key;
    edit.value = entry.value;
    // A changed value under an unchanged comment gives an edit with no comment, so
    // ApplyProfileEdits leaves that comment alone.
    if (!was || was->comment != entry.comment)
      edit.comment = entry.comment.value_or("");
  }
  if (old == nullptr)
    return;
  // Keys of old that section no longer has become removed edits, listed after the new and changed
  // ones.
  for (const ProfileEntry& entry : old->entries) {
    if (FindEntry(section, entry.key) == nullptr) {
      ProfileEdit& edit = edits->emplace_back();
      edit.section = section.name;
      edit.key = entry.key;
      edit.removed = true;
    }
  }
}

}  // namespace

std::vector<ProfileEdit> ProfileEdits(const ProfileStore& before, const ProfileStore& after) {
  std::vector<ProfileEdit> edits;
  // A section only in before gives no edit, so whole removed sections are not recorded.
  for (const ProfileSection& section : after.sections)
    AddSectionEdits(FindSection(before, section.name), section, &edits);
  return edits;
}

std::vector<ProfileEdit> ProfileEditsSinceTracked() {
  std::vector<ProfileEdit> edits;
  for (const ProfileSectionChange& change : ProfileChangedSections())
    AddSectionEdits(change.before, Profile.sections[change.index], &edits);
  return edits;
}

// Each edit selects its section, or adds it. A removal happens only when the entry exists, a value
// is set only when it differs, and a comment is set only when the edit carries one that differs.
// On a second pass over the same edits every check finds equality and the result is false.
bool ApplyProfileEdits(const std::vector<ProfileEdit>& edits) {
  bool changed = false;
  for (const ProfileEdit& edit : edits) {
    // When the section can be neither selected nor added, the edit is skipped without failing the
    // rest.
    if (!ProfileSelectSection(edit.section)) {
      if (!ProfileAddSection(edit.section))
        continue;
      changed = true;
    }
    if (edit.removed) {
      if (ProfileEntryExists(edit.key)) {
        (void)ProfileDeleteEntry(edit.key);
        changed = true;
      }
      continue;
    }
    // Reads the section just selected or added through Profile.currentSection.
    const ProfileSection& section = Profile.sections[*Profile.currentSection];
    const ProfileEntry* entry = FindEntry(section, edit.key);
    if (entry == nullptr || entry->value != edit.value) {
      (void)ProfileSetValue(edit.key, edit.value);
      changed = true;
    }
    if (!edit.comment)
      continue;
    (void)ProfileGetValue(edit.key);  // makes the entry current
    // The entry is found again because ProfileSetValue may have just created it.
    const ProfileSection& now = Profile.sections[*Profile.currentSection];
    const ProfileEntry* current = FindEntry(now, edit.key);
    if (current != nullptr && current->comment.value_or("") != *edit.comment) {
      (void)ProfileSetEntryComment(*edit.comment);
      changed = true;
    }
  }
  return changed;
}

// Each address is hashed in its full text form. The zero byte after every field keeps boundaries
// apart, so ("ab", "c") and ("a", "bc") hash differently.
std::uint64_t RequestFingerprint(std::string_view fromName, std::string_view toName,
                                 std::string_view subject, std::string_view fidoDate,
                                 FidoAddress orig, FidoAddress dest, std::string_view text) {
  // FNV-1a over the fields, each followed by a zero byte.
  std::uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](std::string_view bytes) {
    for (unsigned char c : bytes) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
    hash ^= 0;
    hash *= 1099511628211ull;
  };
  for (std::string_view field : {fromName, toName, subject, fidoDate})
    add(field);
  add(FormatAddressFull(orig));
  add(FormatAddressFull(dest));
  add(text);
  return hash;
}

namespace {

// Fields go out in a fixed order ending with "taken"; progress is never written here. msgid goes
// out only when not empty, and forwardto only when there are files to forward.
void AppendRequestJournal(std::string* to, const RequestJournal& j) {
  std::string& out = *to;
  Put(&out, kMagic, "");
  Put(&out, "folder", j.folder);
  PutNumber(&out, "number", j.number);
  PutNumber(&out, "highest", j.highest);
  PutNumber(&out, "fingerprint", j.fingerprint);
  Put(&out, "to", j.replyTo);
  Put(&out, "orig", FormatAddressFull(j.replyOrig));
  Put(&out, "dest", FormatAddressFull(j.replyDest));
  Put(&out, "killsent", j.killSent ? "1" : "0");
  if (!j.replyMsgid.empty())
    Put(&out, "msgid", j.replyMsgid);
  PutEdits(&out, j.edits);
  for (const std::string& reply : j.replies)
    Put(&out, "reply", reply);
  if (!j.forwards.empty())
    Put(&out, "forwardto", FormatAddressFull(j.forwardTo));
  for (const RescanFile& file : j.forwards) {
    Put(&out, "file", file.areaSection);
    Put(&out, "name", file.fileName);
    Put(&out, "dir", file.directory);
    Put(&out, "desc", file.description);
    PutNumber(&out, "crc", file.crc32);
  }
  for (const PassedUpRequest& passUp : j.passUps) {
    Put(&out, "passup", passUp.note.tag);
    Put(&out, "uplink", passUp.note.uplink);
    Put(&out, "downlink", passUp.note.downlink);
    // since is signed; the cast to unsigned and back in ApplyBodyRecord is modular, so negative
    // values round-trip.
    PutNumber(&out, "since", static_cast<std::uint64_t>(passUp.note.since));
    Put(&out, "sysop", passUp.note.sysopName);
    Put(&out, "ask", passUp.askUplink ? "1" : "0");
  }
  Put(&out, "taken", "");
}

}  // namespace

std::string EncodeRequestJournal(const RequestJournal& j) {
  std::string out;
  // RoughJournalSize is an estimate, so the text usually grows once at most.
  out.reserve(RoughJournalSize(j));
  AppendRequestJournal(&out, j);
  return out;
}

// The decode fills a local journal, and *journal is assigned only on success, so a failure leaves
// it as it was.
bool DecodeRequestJournal(std::string_view bytes, RequestJournal* journal) {
  RequestJournal j;
  Record r;
  if (!TakeRecord(&bytes, &r) || r.tag != kMagic)
    return false;
  bool taken = false;
  while (!taken) {
    if (!TakeRecord(&bytes, &r))
      return false;
    if (r.tag == "taken")
      taken = true;
    else if (!ApplyBodyRecord(r, &j))
      return false;
  }
  // Progress vectors take their sizes from the decoded replies and passUps, so a mark's index is
  // checked against them.
  j.posted.assign(j.replies.size(), false);
  j.passedUp.assign(j.passUps.size(), false);
  // Marks; one cut off at the end is as if it had not been written.
  while (TakeRecord(&bytes, &r)) {
    std::uint64_t n = 0;
    // Unknown tags and marks with a bad or out-of-range number are skipped, not treated as
    // failures.
    if (r.tag == "saved")
      j.saved = true;
    else if (r.tag == "forwarded")
      j.forwarded = true;
    else if (r.tag == "posted" && ToNumber(r.bytes, &n) && n < j.posted.size())
      j.posted[n] = true;
    else if (r.tag == "passedup" && ToNumber(r.bytes, &n) && n < j.passedUp.size())
      j.passedUp[n] = true;
  }
  *journal = std::move(j);
  return true;
}

// Folder and fingerprint, as 16 lowercase hex digits and joined by a NUL byte, go through Crc32,
// which gives the 8 uppercase hex digits of the name.
std::string RequestJournalName(std::string_view folder, std::uint64_t fingerprint) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(fingerprint));
  const std::uint32_t key = Crc32(std::string(folder) + '\0' + digits);
  char name[32];
  std::snprintf(name, sizeof name, "ZVRQ%08X.JNL", key);
  return name;
}

std::string EncodeRequestBatch(const RequestBatch& batch) {
  // Estimates 256 bytes for the head, 160 per edit, and each request's journal plus 32 for its
  // record header.
  std::size_t rough = 256 + batch.folder.size() + 160 * batch.edits.size();
  for (const RequestJournal& request : batch.requests)
    rough += RoughJournalSize(request) + 32;
  std::string out;
  out.reserve(rough);
  Put(&out, kBatchMagic, "");
  Put(&out, "folder", batch.folder);
  PutNumber(&out, "highest", batch.highest);
  PutEdits(&out, batch.edits);
  // Each request's journal is made in one text that keeps its room.
  std::string journal;
  for (const RequestJournal& request : batch.requests) {
    journal.clear();
    AppendRequestJournal(&journal, request);
    // The nested journal's text, its own "taken" included, becomes the bytes of one "request"
    // record.
    Put(&out, "request", journal);
  }
  Put(&out, "taken", "");
  return out;
}

// The tag of the first record decides whether the bytes are a one-request journal or a batch.
bool DecodeRequestBatch(std::string_view bytes, RequestBatch* batch) {
  std::string_view rest = bytes;
  Record r;
  if (!TakeRecord(&rest, &r))
    return false;
  if (r.tag == kMagic) {
    RequestJournal journal;
    // The full bytes, not rest, are decoded, because DecodeRequestJournal expects the magic record
    // itself.
    if (!DecodeRequestJournal(bytes, &journal))
      return false;
    RequestBatch one = BatchOfOne(std::move(journal));
    // The caller's path is kept, since the file does not record it.
    one.path = batch->path;
    *batch = std::move(one);
    return true;
  }
  if (r.tag != kBatchMagic)
    return false;
  RequestBatch b;
  RequestJournal head;  // the batch's own records: folder, highest, edits
  for (;;) {
    if (!TakeRecord(&rest, &r))
      return false;
    if (r.tag == "taken")
      break;
    if (r.tag == "request") {
      RequestJournal& request = b.requests.emplace_back();
      // A nested journal that fails to decode fails the whole batch.
      if (!DecodeRequestJournal(r.bytes, &request))
        return false;
      continue;
    }
    // Only these tags may stand in the head; any other tag there, or a child before its edit,
    // fails the decode.
    static constexpr std::string_view kHeadTags[] = {"folder", "highest", "edit", "key",
                                                     "removed", "value", "comment"};
    if (std::find(std::begin(kHeadTags), std::end(kHeadTags), r.tag) == std::end(kHeadTags) ||
        !ApplyBodyRecord(r, &head))
      return false;
  }
  // A batch with no request counts as malformed.
  if (b.requests.empty())
    return false;
  b.folder = std::move(head.folder);
  b.highest = head.highest;
  b.edits = std::move(head.edits);
  b.marked.assign(b.requests.size(), false);
  // Marks; one cut off at the end is as if it had not been written.
  while (TakeRecord(&rest, &r)) {
    std::uint64_t n = 0;
    std::uint64_t i = 0;
    if (r.tag == "saved") {
      b.saved = true;
      continue;
    }
    // Every mark but saved needs a request number below the count. "forwarded 2" sets the request
    // number and leaves the index 0, and bad marks are skipped.
    if (!ToMarkNumbers(r.bytes, &n, &i) || n >= b.requests.size())
      continue;
    RequestJournal& request = b.requests[n];
    if (r.tag == "forwarded")
      request.forwarded = true;
    else if (r.tag == "marked")
      b.marked[n] = true;
    else if (r.tag == "posted" && i < request.posted.size())
      request.posted[i] = true;
    else if (r.tag == "passedup" && i < request.passedUp.size())
      request.passedUp[i] = true;
  }
  // The path set by the caller survives the assignment below.
  b.path = batch->path;
  *batch = std::move(b);
  return true;
}

bool RequestBatchWrite(RequestBatch* batch, std::string* err) {
  if (batch->requests.empty()) {
    *err = "no request in the batch";
    return false;
  }
  const std::string holdDir = JournalDirectory();
  if (holdDir.empty()) {
    *err = "no HoldDir for the request journal";
    return false;
  }
  // MakeDirectories fills *err itself when it fails.
  if (!MakeDirectories(holdDir, err))
    return false;
  // Only this program writes HoldDir, one run at a time (the instance lock):
  // a journal's name is looked for in another letter case once per run, not
  // by a listing of HoldDir for every batch.
  KeepDirectoryNames(holdDir);
  // Named after the folder and the first request's fingerprint, placed through HoldDirFile.
  batch->path =
      HoldDirFile(RequestJournalName(batch->folder, batch->requests.front().fingerprint));
  // Progress is reset so the batch in memory matches a file that holds no marks yet.
  batch->saved = false;
  batch->marked.assign(batch->requests.size(), false);
  for (RequestJournal& request : batch->requests) {
    request.saved = false;
    request.forwarded = false;
    request.posted.assign(request.replies.size(), false);
    request.passedUp.assign(request.passUps.size(), false);
  }
  // The file is written fresh and holds no marks.
  return WriteFileAtomic(batch->path, EncodeRequestBatch(*batch), err);
}

bool RequestBatchNote(RequestBatch* batch, const std::vector<BatchMark>& marks,
                      std::string* err) {
  if (marks.empty())
    return true;
  std::string records;
  for (const BatchMark& mark : marks) {
    // forwarded and marked carry "<r>", passedup and posted "<r> <i>", saved empty bytes: the
    // forms DecodeRequestBatch reads.
    const std::string r = std::to_string(mark.request);
    const std::string ri = r + ' ' + std::to_string(mark.index);
    switch (mark.kind) {
      case BatchMark::Kind::Saved: Put(&records, "saved", ""); break;
      case BatchMark::Kind::PassedUp: Put(&records, "passedup", ri); break;
      case BatchMark::Kind::Posted: Put(&records, "posted", ri); break;
      case BatchMark::Kind::Forwarded: Put(&records, "forwarded", r); break;
      case BatchMark::Kind::Marked: Put(&records, "marked", r); break;
    }
  }
  // One open file serves every call for the same batch; it is reopened only when it belongs to
  // another path.
  if (!marksFile.IsOpenFor(batch->path)) {
    marksFile.Close();
    if (!marksFile.OpenExisting(batch->path, err))
      return false;
  }
  if (!marksFile.Append(records, err))
    return false;
  // Registers the file so a later flush makes these marks durable.
  NoteDeferredWrite(batch->path);
  // Memory is updated only after the append succeeded; out-of-range marks are ignored, as the
  // decoder ignores them.
  for (const BatchMark& mark : marks) {
    if (mark.kind == BatchMark::Kind::Saved) {
      batch->saved = true;
      continue;
    }
    if (mark.request >= batch->requests.size())
      continue;
    RequestJournal& request = batch->requests[mark.request];
    switch (mark.kind) {
      case BatchMark::Kind::PassedUp:
        if (mark.index < request.passedUp.size())
          request.passedUp[mark.index] = true;
        break;
      case BatchMark::Kind::Posted:
        if (mark.index < request.posted.size())
          request.posted[mark.index] = true;
        break;
      case BatchMark::Kind::Forwarded: request.forwarded = true; break;
      case BatchMark::Kind::Marked: batch->marked[mark.request] = true; break;
      case BatchMark::Kind::Saved: break;
    }
  }
  return true;
}

bool RequestBatchRemove(RequestBatch* batch, std::string* err) {
  // The open marks file must be closed before its file is deleted.
  if (marksFile.IsOpenFor(batch->path))
    marksFile.Close();
  // Any result but FsResult::Failed counts as removed.
  return RemoveFile(batch->path, err) != FsResult::Failed;
}

std::vector<RequestBatch> RequestBatchesPending(std::vector<std::string>* unreadable) {
  std::vector<RequestBatch> batches;
  const std::string holdDir = JournalDirectory();
  if (holdDir.empty())
    return batches;
  // A temporary file is a journal that was never taken: nothing happened.
  if (auto temps = ListDirectory(holdDir, kJournalTempPattern)) {
    for (const DirEntry& temp : *temps)
      (void)RemoveFile(JoinPath(holdDir, temp.name));
  }
  auto found = ListDirectory(holdDir, kJournalPattern);
  if (!found)
    return batches;
  // Sorting by name gives a fixed order, whatever order ListDirectory returns.
  std::sort(found->begin(), found->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  for (const DirEntry& entry : *found) {
    RequestBatch batch;
    batch.path = JoinPath(holdDir, entry.name);
    // A non-regular entry matching the pattern is reported and never read.
    if (KindOf(batch.path) != EntryKind::Regular) {
      unreadable->push_back(batch.path);
      continue;
    }
    std::optional<std::string> bytes = ReadWholeFile(batch.path);
    // batch.path is set before decoding because DecodeRequestBatch carries the caller's path into
    // its result.
    if (!bytes || !DecodeRequestBatch(*bytes, &batch)) {
      unreadable->push_back(batch.path);
      continue;
    }
    batches.push_back(std::move(batch));
  }
  return batches;
}

}  // namespace zorvik
