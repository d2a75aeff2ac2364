/*
 * Lists directory entries whose names match a DOS wildcard pattern, comparing ASCII letters
 * without regard to case. MatchDosPattern is the filter for both listings. ListDirectory stats
 * each matching name and follows a link to what it names. It then maps the mode to DOS attribute
 * bits, drops the special kinds the mask does not ask for, and sorts the rest by name. ListNames
 * skips the per-name stat and takes the entry kind from the directory itself.
 */
#include "platform/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/fs.h"
#include "platform/open_directory.h"

namespace zorvik {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Every non-directory gets Archive. kAttrSystem is never set here, so a System bit in the mask
// changes nothing.
std::uint32_t AttributesOf(std::string_view name, const struct stat& st) {
  std::uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes |= kAttrDirectory;
  } else {
    attributes |= kAttrArchive;
  }
  if (!name.empty() && name.front() == '.') attributes |= kAttrHidden;
  // Read-only only when no write bit is set for owner, group or others: mode 0444 gives it, 0644
  // does not.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

}  // namespace

bool MatchDosPattern(std::string_view pattern, std::string_view name) {
  // DOS lets "*.*" (and "name.*") match a name without any dot.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    // For example, "NEWS.*" against "news" becomes "NEWS" and matches, while "news.zip" is matched
    // against the full pattern.
    pattern.remove_suffix(2);
  }
  // Iterative wildcard match: remember the last '*' and retry from there.
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match an empty remainder, and an empty pattern matches only an empty name.
  return p == pattern.size();
}

std::optional<std::vector<DirEntry>> ListDirectory(const std::string& dir,
                                                   std::string_view pattern,
                                                   std::uint32_t attributeMask) {
  const std::string where = dir.empty() ? "." : dir;
  OpenDirectory listing;
  if (!listing.Open(where)) return std::nullopt;
  std::vector<DirEntry> entries;
  while (const std::optional<OpenDirectory::EntryView> entry = listing.Next()) {
    const std::string_view name = entry->name;
    if (!MatchDosPattern(pattern, name)) continue;
    struct stat st;
    const std::string path = JoinPath(where, name);
    // lstat comes first so a link is seen as a link. stat then replaces st with the target's data,
    // and a link whose target is gone is dropped.
    if (::lstat(path.c_str(), &st) != 0) continue;  // raced away
    const bool link = S_ISLNK(st.st_mode);
    if (link && ::stat(path.c_str(), &st) != 0) continue;  // dangling link
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    std::uint32_t attributes = AttributesOf(name, st);
    // Like DOS: the special kinds are only returned when the mask asks for them.
    const std::uint32_t special = attributes & (kAttrHidden | kAttrSystem | kAttrDirectory);
    // For example, a directory ".x" with mask kAttrDirectory has special = Hidden|Directory;
    // Hidden is not in the mask, so it is skipped.
    if ((special & ~attributeMask) != 0) continue;
    entries.push_back(DirEntry{std::string(name), attributes,
                               static_cast<std::uint64_t>(st.st_size), st.st_mtime, link});
  }
  // A read error part way through discards what was gathered.
  if (listing.ReadFailed()) return std::nullopt;
  // Byte order, so "A.TIC" sorts before "b.tic".
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

// dir is passed as given, with no "." substituted for an empty string, and the result is not
// sorted.
std::optional<std::vector<NameEntry>> ListNames(const std::string& dir, std::string_view pattern) {
  OpenDirectory listing;
  if (!listing.Open(dir)) return std::nullopt;
  std::vector<NameEntry> names;
  while (const std::optional<OpenDirectory::EntryView> entry = listing.Next()) {
    if (!MatchDosPattern(pattern, entry->name)) continue;
    names.push_back(NameEntry{std::string(entry->name), entry->kind == EntryKind::Regular});
  }
  if (listing.ReadFailed()) return std::nullopt;
  return names;
}

}  // namespace zorvik
