/*
 * Wraps one DIR stream so that a directory's entries are listed and examined against the same open
 * directory. Next reads one entry at a time and skips "." and "..". It keeps readdir's errno in
 * readErrno_, so ReadFailed can tell a failed read from the end. Names rewinds first and collects
 * every entry through Next. StatusOf runs fstatat on the stream's descriptor without following
 * links.
 */
#include "platform/open_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/fs_internal.h"

namespace zorvik {

namespace {

DIR* AsDir(void* handle) { return static_cast<DIR*>(handle); }

// DT_UNKNOWN means the file system left d_type unset, so only StatusOf can tell the kind. Every
// type besides the three named becomes Other.
std::optional<EntryKind> KindOfType(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryKind::Regular;
    case DT_DIR:
      return EntryKind::Directory;
    case DT_LNK:
      return EntryKind::Link;
    case DT_UNKNOWN:
      return std::nullopt;
    default:
      return EntryKind::Other;
  }
}

}  // namespace

OpenDirectory::~OpenDirectory() {
  if (handle_ != nullptr) ::closedir(AsDir(handle_));
}

bool OpenDirectory::Open(const std::string& dir) {
  if (handle_ != nullptr) ::closedir(AsDir(handle_));
  handle_ = ::opendir(dir.empty() ? "." : dir.c_str());
  return handle_ != nullptr;
}

std::optional<OpenDirectory::EntryView> OpenDirectory::Next() {
  // Cleared first, so a failure from an earlier call never outlives a later call, even on an
  // unopened handle.
  readErrno_ = 0;
  if (handle_ == nullptr) return std::nullopt;
  for (;;) {
    // readdir tells its end from a failure only by errno.
    errno = 0;
    const dirent* entry = ::readdir(AsDir(handle_));
    if (entry == nullptr) {
      readErrno_ = errno;
      return std::nullopt;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    return EntryView{name, KindOfType(entry->d_type)};
  }
}

bool OpenDirectory::ReadFailed() const {
  // Puts the saved reason back into errno, which calls made since Next may have changed.
  if (readErrno_ != 0) errno = readErrno_;
  return readErrno_ != 0;
}

std::optional<std::vector<NamedEntry>> OpenDirectory::Names() {
  if (handle_ == nullptr) return std::nullopt;
  ::rewinddir(AsDir(handle_));
  std::vector<NamedEntry> names;
  while (const std::optional<EntryView> entry = Next())
    names.push_back(NamedEntry{std::string(entry->name), entry->kind});
  if (ReadFailed()) return std::nullopt;
  return names;
}

std::optional<EntryStatus> OpenDirectory::StatusOf(std::string_view name) const {
  // Only a single plain entry name passes, so the lookup never leaves the open directory.
  if (handle_ == nullptr || name.empty() || name == "." || name == ".." ||
      name.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  struct stat st;
  if (::fstatat(::dirfd(AsDir(handle_)), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) !=
      0) {
    return std::nullopt;
  }
  return EntryStatus{fs_internal::KindOfMode(st.st_mode), static_cast<std::uint64_t>(st.st_size),
                     st.st_mtime,
                     FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                                  static_cast<std::uint64_t>(st.st_ino)},
                     static_cast<std::uint64_t>(st.st_nlink)};
}

}  // namespace zorvik
