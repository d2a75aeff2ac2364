// New-file announcements: the echomail listing of the files a tick run took in.
//
// The import records every file placed into an area that has both Announce
// and Group (AnnounceCollect). After the last inbound directory the tick run
// calls WriteAnnouncements once: for each "Announce <tag>" section it lists
// the recorded files that carry the tag, area by area or group by group,
// splits the listing into parts of about MaxMsgLen characters, posts every
// part with PostAreaMessage into the PATH area or into every AREA pair's
// area, notes each echo tag in the echotoss log and sets errorlevel 2.
// A part that cannot be written into an area adds nothing to the echotoss log
// and sets no errorlevel; its files are kept for that area in HoldDir and
// announced there by the next run (see kept_announcements.h). An area that
// failed once is not tried again in the same run.
//
// ComposeAnnouncement is the layout on its own (no profile, no files), so
// that the message texts can be checked without a message base.
//
// The AnnounceList lives for the whole process; ResetAnnouncements empties it
// (tests).
#ifndef ZORVIK_MESSAGES_ANNOUNCE_H_
#define ZORVIK_MESSAGES_ANNOUNCE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

struct AnnounceEntry {
  std::string fileName;
  std::int64_t size = 0;  // 64-bit: files over 2 GiB must not show negative
  std::string description;
  std::string group;  // leading white space removed
  std::string areaTag;
  std::vector<std::string> announceTags;  // words of the area's Announce value
  // The token of the TIC's journal when the entry is on record in HoldDir
  // (kept_announcements.h); empty for an entry held in memory only.
  std::string key;
};

// The entries recorded in this run, in the order recorded.
const std::vector<AnnounceEntry>& AnnounceEntries();

// Records one file. sizeText is decimal (a trailing LF is fine). The
// description is cut to MaxDescLen characters. Returns 0 and records nothing
// when group is empty or only white space, else 1.
int AnnounceCollect(std::string_view fileName, std::string_view sizeText,
                    std::string_view description, std::string_view group, std::string_view areaTag,
                    std::string_view announceValue);

// AnnounceCollect for a file whose TIC has a journal: with key (the
// journal's token) the entry is first put on record in HoldDir
// (kept_announcements.h), where the end of this run, or of a later one,
// finds it. false, with *err set, when it cannot be put on record: nothing
// is recorded then. Recording nothing (no Group) counts as success.
[[nodiscard]] bool AnnounceRecord(std::string_view fileName, std::string_view sizeText,
                                  std::string_view description, std::string_view group,
                                  std::string_view areaTag, std::string_view announceValue,
                                  std::string_view key, std::string* err);

// The file of key waits for the next run with its TIC: its record is not
// written in this run, so that the run that finishes the TIC finds it on
// record and does not record it again.
void AnnounceHoldBack(std::string_view key);

// Writes the announcements of every Announce section; see the file comment.
// "Too many announceareas" (more than 31 AREA pairs) is fatal.
void WriteAnnouncements();

// " %-12s  %8ld " and the description wrapped at 54/55 characters into lines
// ending with CR, continuation lines indented by 24 blanks. A line break in
// the description (LF, CR or CR LF) ends a line; a zero byte, which would end
// the message text for its readers, shows as a blank. An empty description
// still ends the entry with CR, so entries never run together. The entry
// holds at most maxLength characters (at least 26): the lines that fit, or a
// first line cut short.
std::string FormatAnnounceEntry(std::string_view fileName, std::int64_t size,
                                std::string_view description, std::size_t maxLength = 4095);

// Appends tag and a line end to the ECHOTOSS file; without ECHOTOSS nothing
// happens. A file that cannot be opened is reported and the run goes on.
void EchotossLogAppend(std::string_view tag);

// Forgets the recorded entries (tests call it in SetUp).
void ResetAnnouncements();

// ---- Layout ------------------------------------------------------------------

// The settings of one Announce section that shape its messages.
struct AnnounceLayout {
  std::string announceTag;  // its words select the entries
  bool groupMode = false;   // BlockMode Group: one block per GROUP section
  std::size_t maxMsgLen = 8000;
  std::optional<std::string> header;  // CR line ends (LF and Ctrl-Z removed)
  std::optional<std::string> footer;
  std::string subject;  // cut to 60 characters here
  std::string origin;
  std::string akaText;
};

// One AREA (or GROUP) section in configuration order: its tag (or group
// name) and its Desc (a single blank when it has none).
struct AnnounceBlockSource {
  std::string key;
  std::string desc;
};

struct AnnouncePart {
  std::string subject;
  std::string body;
  std::vector<std::size_t> entries;  // indexes of the entries it lists
};

// The messages of one announcement, in order; empty when no entry matches.
// A part is closed once its body passes maxMsgLen (at least 2000), and an
// entry takes at most min(4095, maxMsgLen - 512) characters, so no body
// outgrows twice maxMsgLen plus the header, footer and origin texts.
std::vector<AnnouncePart> ComposeAnnouncement(const AnnounceLayout& layout,
                                              const std::vector<AnnounceBlockSource>& blocks,
                                              const std::vector<AnnounceEntry>& entries);

}  // namespace zorvik

#endif  // ZORVIK_MESSAGES_ANNOUNCE_H_
