// A directory held open while many of its entries are looked at, as chkold
// looks at every file its listing names: the names come from one reading of
// the directory, and each status is taken relative to the open directory,
// so no path is walked again per name. A symbolic link is never followed.
#ifndef ZORVIK_PLATFORM_OPEN_DIRECTORY_H_
#define ZORVIK_PLATFORM_OPEN_DIRECTORY_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"

namespace zorvik {

// What one lstat of an entry said.
struct EntryStatus {
  EntryKind kind = EntryKind::Missing;
  std::uint64_t size = 0;
  std::time_t modTime = 0;  // last-write time, seconds since 1970
  FileIdentity identity;
  std::uint64_t links = 0;  // the number of names of the file
};

// An entry as the directory itself tells it (no system call per name).
struct NamedEntry {
  std::string name;
  // Regular, Directory, Link or Other; nullopt when the file system does not
  // say (then only a status tells).
  std::optional<EntryKind> kind;
};

class OpenDirectory {
 public:
  OpenDirectory() = default;
  ~OpenDirectory();
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;

  // Opens dir ("" is the current directory); false when it cannot be read.
  [[nodiscard]] bool Open(const std::string& dir);
  // Every name in it but "." and "..", in no particular order; nullopt when
  // it is not open or cannot be read.
  std::optional<std::vector<NamedEntry>> Names();

  // One entry at a time, for a listing that need not hold every name: the
  // name stays valid until the next call.
  struct EntryView {
    std::string_view name;
    std::optional<EntryKind> kind;  // as in NamedEntry
  };
  // The next entry but "." and ".."; nullopt at the end of the directory,
  // and also when a read failed: a read that fails half-way must not pass
  // for the end of the listing, so ask ReadFailed.
  std::optional<EntryView> Next();
  // Whether the last Next ended on a failed read; errno is then its reason.
  bool ReadFailed() const;
  // The status of the entry name itself (a link is Link); nullopt when it
  // is gone or cannot be examined, or name is not a plain entry name (empty,
  // ".", "..", or holding '/').
  std::optional<EntryStatus> StatusOf(std::string_view name) const;

 private:
  void* handle_ = nullptr;  // the DIR of <dirent.h>, which stays in platform/
  int readErrno_ = 0;       // why the last Next found no entry; 0 at the end
};

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_OPEN_DIRECTORY_H_
