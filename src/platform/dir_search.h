// Listing a directory with DOS-style patterns ("*.TIC", "*.Z?C", "*.*"),
// matched without regard to ASCII letter case, so that abc.tic is found by
// "*.TIC".
#ifndef ZORVIK_PLATFORM_DIR_SEARCH_H_
#define ZORVIK_PLATFORM_DIR_SEARCH_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// DOS attribute bits, as reported for directory entries and as used in the
// search mask. Linux has no hidden or system flags: a name beginning with '.'
// counts as hidden, a file without write permission as read-only.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;

// Whether name matches pattern: '*' matches any run of characters, '?' any
// one character, everything else itself without regard to ASCII case. "*.*"
// matches every name, also one without a dot (as DOS does).
bool MatchDosPattern(std::string_view pattern, std::string_view name);

struct DirEntry {
  std::string name;          // without directory
  std::uint32_t attributes;  // kAttr* bits
  std::uint64_t size;
  std::time_t modTime;       // last-write time, seconds since 1970
  // The entry is a symbolic link; the other fields describe what it names.
  // Whatever came from the network is never taken through one.
  bool link = false;
};

// The entries of dir whose names match pattern and whose attributes pass the
// mask, sorted by name in byte order. As in DOS, entries that are hidden,
// system or directories are returned only when the mask holds that bit;
// mask 0 gives ordinary files only. "." and ".." are never returned, nor
// anything that is neither a regular file nor a directory. nullopt when dir
// cannot be read.
std::optional<std::vector<DirEntry>> ListDirectory(const std::string& dir,
                                                   std::string_view pattern,
                                                   std::uint32_t attributeMask = 0);

// The names in dir that match pattern, in no particular order, each with
// whether the directory says it is a regular file (no system call per name;
// false also when the file system does not tell, and for links). "." and
// ".." are never returned. nullopt when dir cannot be read.
struct NameEntry {
  std::string name;
  bool regular = false;
};
std::optional<std::vector<NameEntry>> ListNames(const std::string& dir, std::string_view pattern);

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_DIR_SEARCH_H_
