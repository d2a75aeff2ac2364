// The announcements a tick run owes, on record in HoldDir ("ZVANNOUN.DAT")
// until they are written.
//
// The import records every file it lists in an area with an Announce key
// here as a pending record (section "*"), before its TIC's journal says
// "Listed": a run killed at any moment after that still announces the file,
// in the next run. At the end of the run WriteAnnouncements gives each
// pending record to every Announce section and message area that lists it,
// then writes the messages; a part that cannot be written into an area
// (the area cannot be opened, a Squish base stays locked by another program)
// stays on record for that area, and the next run lists it again before
// its own new files.
//
// Each message is written exactly once: before a part goes into an area,
// an intent line names the area, the MSGID serial of the message and the
// highest message number the area had; after it, the part's records and the
// intent go. A run cut off in between leaves the intent, and the next run
// looks for a message of that serial in the area before it writes the part
// again.
//
// One line per record or intent (CR LF), fields separated by tabs; a
// backslash, tab, CR, LF or zero byte in a field is written as \\, \t, \r,
// \n or \0:
//   record: section, area path, area tag, group, announce words, size, file
//           name, description, key (the token of the TIC's journal; empty
//           for records of older versions)
//   intent: "!", section, area path, serial (%08X), highest number, keys
// The file is replaced as a whole (temporary file, rename) and removed when
// nothing is on record; the import appends single records to it.
#ifndef ZORVIK_MESSAGES_KEPT_ANNOUNCEMENTS_H_
#define ZORVIK_MESSAGES_KEPT_ANNOUNCEMENTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "messages/announce.h"

namespace zorvik {

inline constexpr char kKeptAnnouncementsName[] = "ZVANNOUN.DAT";

// The section of a record not yet given to the Announce sections.
inline constexpr char kPendingSection[] = "*";

struct KeptAnnouncement {
  std::string section;  // the Announce section's full name, or kPendingSection
  std::string target;   // the message area path it is owed to ("*" while pending)
  AnnounceEntry entry;  // entry.key identifies the file's record
};

// A part about to be written into an area.
struct AnnounceIntent {
  std::string section;
  std::string target;
  std::uint32_t serial = 0;       // the MSGID serial of its message
  std::uint32_t highestNumber = 0;  // the area's highest message number before it
  std::vector<std::string> keys;  // the records the part lists
};

struct AnnounceStore {
  std::vector<KeptAnnouncement> records;
  std::vector<AnnounceIntent> intents;
};

std::string EncodeKeptAnnouncements(const std::vector<KeptAnnouncement>& kept);
// The records of text; lines that are no record are counted in *badLines.
std::vector<KeptAnnouncement> DecodeKeptAnnouncements(std::string_view text,
                                                      std::size_t* badLines);

std::string EncodeAnnounceStore(const AnnounceStore& store);
AnnounceStore DecodeAnnounceStore(std::string_view text, std::size_t* badLines);

// Reads the file in HoldDir; nothing when there is none. A file that cannot
// be read or holds broken lines is reported; *readable is false when the file
// exists but could not be read (it must then not be replaced).
AnnounceStore LoadAnnounceStore(bool* readable);
// Replaces the file with store, or removes it when it is empty. false, and
// reported, when it fails.
bool SaveAnnounceStore(const AnnounceStore& store);

// Appends one pending record for entry (entry.key set) to the file. false,
// with *err set, when it cannot be written. Without HoldDir it does nothing
// and returns true.
[[nodiscard]] bool AppendPendingAnnouncement(const AnnounceEntry& entry, std::string* err);
// Whether the file holds a record whose key is key.
bool AnnouncementOnRecord(std::string_view key);

}  // namespace zorvik

#endif  // ZORVIK_MESSAGES_KEPT_ANNOUNCEMENTS_H_
