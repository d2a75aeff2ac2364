// Announcements that could not be written, kept for the next run.
//
// When a part of an announcement cannot be written into one of its message
// areas (the area cannot be opened, a Squish base stays locked by another
// program), the files listed in that part are kept for that area in HoldDir,
// in "ZVANNOUN.DAT", and the next tick run lists them again, before its own
// new files. One record per line (CR LF): the Announce section's name, the
// area path, then the entry's area tag, group, announce words, size, file
// name and description, separated by tabs; a backslash, tab, CR, LF or zero
// byte in a field is written as \\, \t, \r, \n or \0. The file is replaced
// as a whole (temporary file, rename) and removed when nothing is kept.
#ifndef ZORVIK_MESSAGES_KEPT_ANNOUNCEMENTS_H_
#define ZORVIK_MESSAGES_KEPT_ANNOUNCEMENTS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "messages/announce.h"

namespace zorvik {

inline constexpr char kKeptAnnouncementsName[] = "ZVANNOUN.DAT";

struct KeptAnnouncement {
  std::string section;  // the Announce section's full name
  std::string target;   // the message area path it was not written into
  AnnounceEntry entry;
};

std::string EncodeKeptAnnouncements(const std::vector<KeptAnnouncement>& kept);
// The records of text; lines that are no record are counted in *badLines.
std::vector<KeptAnnouncement> DecodeKeptAnnouncements(std::string_view text,
                                                      std::size_t* badLines);

// Reads the file in HoldDir; nothing when there is none. A file that cannot
// be read or holds broken lines is reported; *readable is false when the file
// exists but could not be read (it must then not be replaced).
std::vector<KeptAnnouncement> LoadKeptAnnouncements(bool* readable);
// Replaces the file with kept, or removes it when kept is empty. Reported
// when it fails.
void SaveKeptAnnouncements(const std::vector<KeptAnnouncement>& kept);

}  // namespace zorvik

#endif  // ZORVIK_MESSAGES_KEPT_ANNOUNCEMENTS_H_
