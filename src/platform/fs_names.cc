// Names: paths taken apart and joined, names compared without regard to
// letter case, a name looked up in a directory in any case (the exact-case
// entry first), and the kept-names table of the directories only this run
// writes, so that a name missing in every case costs no directory read.
// Every function here that creates an entry elsewhere tells the table
// through NameAppeared; a name is never taken for a path to follow.
#include "platform/fs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "platform/dir_search.h"
#include "platform/key_set.h"
#include "platform/open_directory.h"
#include "platform/process.h"

#include "platform/fs_internal.h"

namespace zorvik {

using namespace fs_internal;

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The names of the directories only this process writes during a run (see
// KeepDirectoryNames): read once, then kept up to date by the functions of
// this file that create entries. A record holds a 64-bit key of each name
// without regard to case, no names: a key that is there says "maybe", and
// the directory is then searched on disk as without a record; a key that is
// missing says "no such name in any case" at the cost of a lookup. Removals
// need no care: a key left behind only costs one search, which drops it.
// Several spellings of one directory share one record.
struct KeptNames {
  bool loaded = false;
  KeySet keys;
};
std::map<std::string, std::shared_ptr<KeptNames>> keptDirs;
std::map<std::pair<dev_t, ino_t>, std::shared_ptr<KeptNames>> keptByIdentity;

KeptNames* KeptNamesFor(const std::string& dir) {
  if (keptDirs.empty()) return nullptr;
  const auto found = keptDirs.find(dir.empty() ? "." : dir);
  return found == keptDirs.end() ? nullptr : found->second.get();
}

bool LoadKeptNames(const std::string& dir, KeptNames* kept) {
  OpenDirectory listing;
  if (!listing.Open(dir)) return false;
  kept->keys.Clear();
  while (const std::optional<OpenDirectory::EntryView> entry = listing.Next())
    kept->keys.Insert(NameKeyNoCase(entry->name));
  // A table short of a name would say a file is not there when it is.
  if (listing.ReadFailed()) {
    kept->keys.Clear();
    return false;
  }
  kept->loaded = true;
  return true;
}


}  // namespace

namespace fs_internal {

// A name for a temporary file next to target that no other run uses.
std::string TempNameFor(const std::string& target) {
  static unsigned counter = 0;
  return JoinPath(DirName(target), ".zv" + std::to_string(::getpid()) + "_" +
                                       std::to_string(++counter) + ".tmp");
}

// An entry of path's directory was created (or replaced) by this process.
void NameAppeared(const std::string& path) {
  KeptNames* kept = KeptNamesFor(DirName(path));
  if (kept != nullptr && kept->loaded) kept->keys.Insert(NameKeyNoCase(BaseName(path)));
}

}  // namespace fs_internal

int RemoveDeadRunsTemporaryFiles(const std::string& dir) {
  const auto temps = ListDirectory(dir, ".zv*.tmp", kAttrHidden);
  if (!temps)
    return 0;
  int removed = 0;
  for (const DirEntry& entry : *temps) {
    // ".zv" then the writer's pid up to the "_".
    const std::size_t end = entry.name.find('_', 3);
    if (entry.link || end == std::string::npos || end == 3)
      continue;
    const std::string digits = entry.name.substr(3, end - 3);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
      continue;
    const long pid = std::stol(digits);
    if (pid == CurrentProcessId() || ProcessAlive(pid))
      continue;
    removed += RemoveFile(JoinPath(dir, entry.name)) == FsResult::Ok;
  }
  return removed;
}

// ---- Paths ------------------------------------------------------------------

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string path(dir);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string BaseName(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DirName(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::uint64_t NameKeyNoCase(std::string_view name) {
  // FNV-1a of the lower-cased bytes.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(LowerAscii(c));
    hash *= 0x100000001b3ull;
  }
  return hash;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// ---- Letter case of names -----------------------------------------------------

std::optional<std::string> FindNameNoCase(const std::string& dir, std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return std::nullopt;
  }
  // The exact name is the common case and needs no directory scan.
  struct stat st;
  if (::lstat(JoinPath(dir.empty() ? "." : dir, name).c_str(), &st) == 0) {
    return std::string(name);
  }
  // In a kept directory, a name whose key is missing is nowhere.
  KeptNames* kept = KeptNamesFor(dir);
  if (kept != nullptr && (kept->loaded || LoadKeptNames(dir, kept)) &&
      !kept->keys.Contains(NameKeyNoCase(name))) {
    return std::nullopt;
  }
  DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
  if (handle == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* entry = ::readdir(handle)) {
    std::string_view entryName = entry->d_name;
    if (!EqualsNoCase(entryName, name)) continue;
    if (!best || entryName < *best) best = std::string(entryName);
  }
  ::closedir(handle);
  if (kept != nullptr && kept->loaded && !best) kept->keys.Erase(NameKeyNoCase(name));
  return best;
}

std::optional<std::string> FindPathNoCase(const std::string& dir, std::string_view name) {
  auto found = FindNameNoCase(dir, name);
  if (!found) return std::nullopt;
  return JoinPath(dir, *found);
}

bool ExistsNoCase(const std::string& dir, std::string_view name) {
  return FindNameNoCase(dir, name).has_value();
}

std::string PathForWrite(const std::string& dir, std::string_view name) {
  auto found = FindNameNoCase(dir, name);
  return JoinPath(dir, found ? std::string_view(*found) : name);
}

void KeepDirectoryNames(const std::string& dir) {
  const std::string key = dir.empty() ? "." : dir;
  if (keptDirs.count(key) != 0) return;
  struct stat st;
  if (::stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  // Another spelling of the same directory shares its record.
  std::shared_ptr<KeptNames>& shared = keptByIdentity[{st.st_dev, st.st_ino}];
  if (!shared) shared = std::make_shared<KeptNames>();
  keptDirs.emplace(key, shared);
}

bool DirectoryNamesKept(const std::string& dir) {
  return keptDirs.count(dir.empty() ? "." : dir) != 0;
}

void ForgetDirectoryNames() {
  keptDirs.clear();
  keptByIdentity.clear();
}

}  // namespace zorvik
