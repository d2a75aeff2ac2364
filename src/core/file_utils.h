// File and directory services of the program, in the DOS-era shape the rest
// of the code expects: packed file times, directory searches, whole-file
// loading with fixed messages, the CRC-32 of a file, entering (and creating)
// a directory path, reading a text for a message, the age test of a file,
// and the guard that puts the current directory back.
//
// All of it sits on src/platform; nothing here calls the OS directly. There
// are no drive letters on Linux: drive numbers are accepted and ignored.
#ifndef ZORVIK_CORE_FILE_UTILS_H_
#define ZORVIK_CORE_FILE_UTILS_H_

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dir_search.h"
#include "platform/fs.h"

namespace zorvik {

// A file's date and time in the packed DOS form, local time:
//   time: bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours;
//   date: bits 0-4 day, 5-8 month, 9-15 years since 1980.
struct PackedFileTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

// t in local time, packed (odd seconds round down). Times before 1980 give
// 1980-01-01 00:00:00, after 2107 the last representable moment.
PackedFileTime PackFileTime(std::time_t t);
// The packed moment as seconds since 1970 (local time); nullopt when the
// fields do not form a valid date and time.
std::optional<std::time_t> UnpackFileTime(PackedFileTime packed);

// Always 0: there are no drives.
int GetCurrentDrive();
// Does nothing.
void SetCurrentDrive(int drive);

// The file's last-write stamp. 0 on success, -1 when the file cannot be
// examined.
[[nodiscard]] int GetFileTime(const std::string& path, PackedFileTime* packed);
// Sets the file's last-write stamp (Linux has no creation stamp; the
// last-access stamp is left). 0 on success, -1 on failure.
[[nodiscard]] int SetFileTime(const std::string& path, PackedFileTime packed);

// Free bytes on the file system of the current directory; the drive number is
// ignored. 64-bit, so it never wraps; 0 when the query fails.
std::uint64_t DiskFreeBytes(int drive);

struct DirSearchState;  // the remaining matches of one search

// The state and result of a directory search. Copies share the search.
struct DirSearchRecord {
  std::shared_ptr<DirSearchState> searchHandle;
  std::uint64_t size = 0;  // 64-bit where DOS had 32: large files must not wrap
  std::uint32_t attributes = 0;  // kAttr* bits of platform/dir_search.h
  std::uint16_t time = 0;        // packed last-write time
  std::uint16_t date = 0;        // packed last-write date
  std::string name;              // without directory
};

// Starts a search for pattern, a path whose last component may hold '*' and
// '?' ("/in/*.TIC", "*.Z?C"; matched without regard to case), filtered by
// the attribute mask (0: ordinary files only; see ListDirectory). Fills
// record with the first match in name order. 0 on success, -1 when nothing
// matches or the directory cannot be read. The entries are read at once, so
// files created or removed during the search do not disturb it.
[[nodiscard]] int DirSearchFirst(const std::string& pattern, std::uint32_t attributeMask,
                                 DirSearchRecord* record);
// The next match of the same search: 0, or -1 at the end (the search state is
// then released).
[[nodiscard]] int DirSearchNext(DirSearchRecord* record);

// A file opened by LoadTextFile or CreateOutputFile.
struct TextFileBuffer {
  UniqueFile stream;
  int handle = -1;              // descriptor of stream (loaded files only)
  std::int64_t fileLength = 0;  // bytes in the file when opened (loaded files only)
  std::int64_t bytesRead = 0;   // characters in text (loaded files only)
  std::string text;             // contents read with CR LF turned into LF
};

// Loads the whole file; each CR LF becomes LF, so bytesRead is smaller than
// fileLength by the number of such pairs. The stream stays open. Does not
// return on failure: prints "Eingabedatei \"%s\" nicht gefunden...\n\n" (file
// cannot be opened), "Zu wenig Speicher um Datei %s zu bearbeiten !\n" or
// "Lesefehler in Datei %s !\n" and exits with code 1.
TextFileBuffer LoadTextFile(const std::string& name);

// Opens the file for reading and writing, created or emptied. Does not return
// on failure: prints "Ausgabedatei \"%s\" kann nicht angelegt werden..\n\n"
// and exits with code 1.
TextFileBuffer CreateOutputFile(const std::string& name);

// Writes text to an output file's stream, each LF as CR LF (a CR LF already
// present stays as it is). false when the write fails.
[[nodiscard]] bool WriteTextFileText(TextFileBuffer& file, std::string_view text);

// Closes the stream and releases the text. false when the stream had a write
// error or closing failed (which matters for output files).
[[nodiscard]] bool CloseTextFile(TextFileBuffer& file);

// The IEEE 802.3 CRC-32 of the file's bytes; 0 when it cannot be read.
std::uint32_t FileCrc32(const std::string& name);

// Makes path the current directory, creating every missing level: from "/"
// when the path is absolute, from the current directory otherwise. true on
// success; false when a level can be neither entered nor created. The current
// directory stays where this left it, also after a failure; callers that need
// their old place back use WorkingDirectoryGuard.
[[nodiscard]] bool EnterDirectory(const std::string& path);

// The whole file with every LF (0x0A) and Ctrl-Z (0x1A) byte removed, so CR
// LF lines end in CR as message texts need; nullopt when it cannot be read.
std::optional<std::string> ReadWholeTextFile(const std::string& name);

// Whether the file's last-write date, taken at 00:00:00 local time of that
// day, lies before moment (seconds since 1970). Only the date counts. false
// when the file cannot be examined.
bool FileOlderThan(const std::string& name, std::time_t moment);
// The same for a last-write time already at hand (from a directory listing).
bool ModTimeOlderThan(std::time_t modTime, std::time_t moment);

// Records the current directory on construction and changes back to it on
// destruction. Changing back can only fail when the directory was removed
// or made inaccessible meanwhile; going on in another directory could write
// files into the wrong place, so that failure ends the run via ReportFatal.
//
//   {
//     WorkingDirectoryGuard guard;
//     if (!EnterDirectory(areaPath)) return ...;
//     ...                          // relative names refer to areaPath
//   }                              // back where we were
class WorkingDirectoryGuard {
 public:
  WorkingDirectoryGuard();
  ~WorkingDirectoryGuard();
  WorkingDirectoryGuard(const WorkingDirectoryGuard&) = delete;
  WorkingDirectoryGuard& operator=(const WorkingDirectoryGuard&) = delete;

  // The recorded directory (empty when it could not be determined).
  const std::string& saved() const { return saved_; }

 private:
  std::string saved_;
};

}  // namespace zorvik

#endif  // ZORVIK_CORE_FILE_UTILS_H_
