// New-file announcements: the echomail listing of the files a tick run took in.
//
// The import records every file placed into an area that has both Announce
// and Group (AnnounceCollect). After the last inbound directory the tick run
// calls WriteAnnouncements once: for each "Announce <tag>" section it lists
// the recorded files that carry the tag, area by area or group by group,
// splits the listing into parts of about MaxMsgLen characters, posts every
// part with PostAreaMessage into the PATH area or into every AREA pair's
// area, notes each echo tag in the echotoss log and sets errorlevel 2.
//
// The AnnounceList lives for the whole process; ResetAnnouncements empties it
// (tests).
#ifndef ZORVIK_MESSAGES_ANNOUNCE_H_
#define ZORVIK_MESSAGES_ANNOUNCE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

struct AnnounceEntry {
  std::string fileName;
  std::int32_t size = 0;
  std::string description;
  std::string group;                      // leading white space removed
  std::string areaTag;
  std::vector<std::string> announceTags;  // words of the area's Announce value
};

// The entries recorded in this run, in the order recorded.
const std::vector<AnnounceEntry>& AnnounceEntries();

// Records one file. sizeText is decimal (a trailing LF is fine). Returns 0
// and records nothing when group is empty or only white space, else 1.
int AnnounceCollect(std::string_view fileName, std::string_view sizeText,
                    std::string_view description, std::string_view group,
                    std::string_view areaTag, std::string_view announceValue);

// Writes the announcements of every Announce section; see the file comment.
// "Too many announceareas" (more than 31 AREA pairs) is fatal.
void WriteAnnouncements();

// " %-12s  %8ld " and the description wrapped at 54/55 characters into lines
// ending with CR, continuation lines indented by 24 blanks. An empty
// description still ends the entry with CR, so entries never run together.
std::string FormatAnnounceEntry(std::string_view fileName, long size,
                                std::string_view description);

// Appends tag and a line end to the ECHOTOSS file; without ECHOTOSS nothing
// happens. A file that cannot be opened is reported and the run goes on.
void EchotossLogAppend(std::string_view tag);

// Forgets the recorded entries (tests call it in SetUp).
void ResetAnnouncements();

}  // namespace zorvik

#endif  // ZORVIK_MESSAGES_ANNOUNCE_H_
