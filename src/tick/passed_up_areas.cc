/*
 * Keeps the areas asked of uplinks for downlinks as one text line per request in HoldDir, and
 * settles them once the areas are configured. ReadPassedUpAreas parses the file, and
 * RecordPassedUpArea adds a request unless its tag and downlink are noted already.
 * SettlePassedUpAreas links each waiting downlink in the area's profile section, saves the
 * configuration, posts a netmail and rewrites the file with what is left.
 */
#include "tick/passed_up_areas.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "core/address.h"
#include "core/address_list.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/text.h"
#include "messages/post_message.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace zorvik {

namespace {

constexpr char kUnreadable[] = "Cannot read the areas asked of uplinks, %s: %s";
constexpr char kNotWritten[] = "Cannot write the areas asked of uplinks, %s: %s";
constexpr char kLinkedNow[] = "Area %s has arrived: %s linked to it, as it asked";
constexpr char kNotTold[] = "Cannot tell %s by netmail that it is linked to area %s";
constexpr char kSaveFailed[] = "ZORVIK.CFG could not be written: the links to arrived areas wait";
constexpr char kArrivedText[] =
    "\r\rArea %s, which you asked for, has arrived from our uplink %s.\r"
    "You are linked to it now; its files come to you from this one on.\r";
constexpr std::string_view kSigner = "Zorvik/2";
constexpr std::string_view kSubject = "Your recent request";

std::string ListPath() {
  return HoldDirFile(kPassedUpAreasName);
}

// Skips leading spaces and tabs and returns the text up to the next one, or the rest when none
// follows. The separator stays in *rest for the next call.
std::string_view NextWord(std::string_view* rest) {
  while (!rest->empty() && (rest->front() == ' ' || rest->front() == '\t'))
    rest->remove_prefix(1);
  const std::size_t end = rest->find_first_of(" \t");
  std::string_view word = rest->substr(0, end);
  rest->remove_prefix(word.size());
  return word;
}

// Takes four words, then the remainder as the sysop name with its inner spaces kept: "FILES
// 1:2/3.0 1:2/4.0 100 Some Sysop" gives since 100 and name "Some Sysop". The line counts only with
// a tag, a since that ParseDecimal consumes whole, and two addresses that parse.
bool ParseLine(std::string_view line, PassedUpArea* note) {
  note->tag = std::string(NextWord(&line));
  note->uplink = std::string(NextWord(&line));
  note->downlink = std::string(NextWord(&line));
  const std::string_view since = NextWord(&line);
  while (!line.empty() && line.front() == ' ')
    line.remove_prefix(1);
  note->sysopName = std::string(line);
  std::size_t end = 0;
  note->since = ParseDecimal(since, &end);
  FidoAddress address;
  return !note->tag.empty() && end == since.size() && !since.empty() &&
         ParseAddress(note->uplink, &address) && ParseAddress(note->downlink, &address);
}

// The name comes from a netmail header: a control byte in it must not break
// the file into lines.
std::string OneLineName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20)
      c = ' ';
  return out;
}

std::string FormatNotes(const std::vector<PassedUpArea>& notes) {
  std::string text;
  for (const PassedUpArea& note : notes) {
    text += FormatText("%s %s %s %" PRId64 " %s\r\n", note.tag.c_str(), note.uplink.c_str(),
                       note.downlink.c_str(), note.since, OneLineName(note.sysopName).c_str());
  }
  return text;
}

// An empty list removes the file rather than leaving an empty one. Any removal result other than
// Failed counts as success.
bool WriteNotes(const std::vector<PassedUpArea>& notes, std::string* err) {
  const std::string path = ListPath();
  if (path.empty()) {
    *err = "no HoldDir";
    return false;
  }
  if (notes.empty())
    return RemoveFile(path, err) != FsResult::Failed;
  if (!MakeDirectories(DirName(path), err))
    return false;
  return WriteFileAtomic(path, FormatNotes(notes), err);
}

// Adds the downlink to the area's Downlinks; whether it was not there yet.
bool LinkToArea(const PassedUpArea& note) {
  std::optional<std::string> list = ProfileGetValue("Downlinks");
  if (list && ContainsAddress(*list, note.downlink))
    return false;
  const bool empty = !list || list->find_first_not_of(" \t\n") == std::string::npos;
  (void)ProfileSetValue("Downlinks", empty ? note.downlink
                                           : AppendAddressToList(*list, note.downlink));
  return true;
}

// Posts the note of arrival; false when it could not be written.
bool TellDownlink(const PassedUpArea& note) {
  if (MainSettings.netmailDirs.empty())
    return false;
  FidoAddress dest;
  FidoAddress uplink;
  if (!ParseAddress(note.downlink, &dest) || !ParseAddress(note.uplink, &uplink))
    return false;
  // Selecting the DOWNLINK section moves the profile's current section, which the keeper in
  // SettlePassedUpAreas puts back.
  bool killSent = false;
  if (ProfileSelectSection("DOWNLINK " + note.downlink)) {
    std::optional<std::string> flags = ProfileGetValue("Flags");
    killSent = flags && StrFindNoCase(*flags, "KillS");
  }
  const std::string text =
      FormatText(kArrivedText, note.tag.c_str(), FormatAddress(uplink).c_str()) + "\r" +
      kTearLine + "\r";
  const std::string to = note.sysopName.empty() ? "Sysop" : note.sysopName;
  return PostAreaMessage(kSigner, to, kSubject, MainSettings.netmailDirs.front(), text,
                         MainSettings.mainAddress, dest, killSent);
}

}  // namespace

std::optional<std::vector<PassedUpArea>> ReadPassedUpAreas(std::string* err) {
  std::vector<PassedUpArea> notes;
  const std::string path = ListPath();
  // No HoldDir, or no file yet, gives an empty list rather than an error.
  if (path.empty() || !FileExists(path))
    return notes;
  std::optional<std::string> text = ReadWholeFile(path, err);
  if (!text)
    return std::nullopt;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Trimming CR lets both CRLF and LF lines parse. Lines that ParseLine rejects are dropped here
    // and are gone after the next rewrite.
    while (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    PassedUpArea note;
    if (ParseLine(line, &note))
      notes.push_back(std::move(note));
  }
  return notes;
}

bool RecordPassedUpArea(const PassedUpArea& note, std::string* err) {
  std::optional<std::vector<PassedUpArea>> notes = ReadPassedUpAreas(err);
  if (!notes)
    return false;
  for (const PassedUpArea& held : *notes) {
    // Tags compare without case, downlinks exactly. A duplicate returns true without rewriting the
    // file.
    if (EqualsNoCase(held.tag, note.tag) && held.downlink == note.downlink)
      return true;
  }
  notes->push_back(note);
  return WriteNotes(*notes, err);
}

void SettlePassedUpAreas() {
  std::string err;
  std::optional<std::vector<PassedUpArea>> notes = ReadPassedUpAreas(&err);
  if (!notes) {
    ReportError(FormatText(kUnreadable, ListPath().c_str(), err.c_str()));
    return;
  }
  if (notes->empty())
    return;
  // Keeps the current section as it was across this call, since selecting AREA and DOWNLINK
  // sections moves it.
  ProfileSectionKeeper keeper;
  std::vector<PassedUpArea> arrived;
  std::vector<PassedUpArea> waiting;
  bool linked = false;
  for (PassedUpArea& note : *notes) {
    // A note is settled once its area has a section in the profile. The rest wait unchanged.
    if (!ProfileSelectSection("AREA " + note.tag)) {
      waiting.push_back(std::move(note));
      continue;
    }
    // LinkToArea is called first so that the || never skips it for later notes once one of them
    // has linked.
    linked = LinkToArea(note) || linked;
    arrived.push_back(std::move(note));
  }
  if (arrived.empty())
    return;
  // The configuration is saved only when a downlink was added, and before any netmail is sent. If
  // saving fails, every note stays in the file for the next run.
  if (linked && !ProfileSave(ConfigPath)) {
    ReportError(kSaveFailed);
    return;
  }
  for (PassedUpArea& note : arrived) {
    LogAndPrint(FormatText(kLinkedNow, note.tag.c_str(), note.downlink.c_str()));
    // A note whose netmail could not be posted goes back to waiting, so the next run links again,
    // which changes nothing, and retries the netmail.
    if (!TellDownlink(note)) {
      KeepWorkForNextRun(FormatText(kNotTold, note.downlink.c_str(), note.tag.c_str()));
      waiting.push_back(std::move(note));
    }
  }
  // Rewritten only after all the posts. With nothing waiting, WriteNotes removes the file.
  if (!WriteNotes(waiting, &err))
    KeepWorkForNextRun(FormatText(kNotWritten, ListPath().c_str(), err.c_str()));
}

}  // namespace zorvik
