// Directories and trees: creating and removing directories, the working
// directory, free space, private work directories, and whole trees listed
// or removed without following a link (a link is listed or removed, never
// what it names).
#include "platform/fs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/fs_internal.h"
#include "platform/open_directory.h"

namespace zorvik {

using namespace fs_internal;

// ---- Directories ---------------------------------------------------------------

FsResult MakeDirectory(const std::string& path, std::string* err) {
  // Mode 0755 is narrowed by the umask; the new name is passed to NameAppeared.
  if (::mkdir(path.c_str(), 0755) == 0) {
    NameAppeared(path);
    return FsResult::Ok;
  }
  int errnum = errno;
  // EEXIST on a name that already is a directory counts as success, so repeated calls are
  // harmless; an existing file at the name still fails.
  if (errnum == EEXIST && IsDirectory(path)) return FsResult::Ok;
  SetError(err, "cannot create directory", path, errnum);
  // The result class follows errno: the test sees a missing parent reported as NotFound.
  return ErrnoResult(errnum);
}

FsResult RemoveDirectory(const std::string& path, std::string* err) {
  if (::rmdir(path.c_str()) == 0) return FsResult::Ok;
  int errnum = errno;
  SetError(err, "cannot remove directory", path, errnum);
  return ErrnoResult(errnum);
}

bool MakeDirectories(const std::string& path, std::string* err) {
  // An empty path has nothing to create.
  if (path.empty()) return true;
  struct stat st;
  // An existing directory ends the work before any level is tried.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // The search starts at pos + 1, so a leading slash is never a level of its own. For "/a/b/c/"
    // the levels are "/a", "/a/b" and "/a/b/c"; the whole string is skipped for its trailing
    // slash, as is any level ending in the first of a double slash.
    pos = path.find('/', pos + 1);
    std::string level = path.substr(0, pos);
    if (level.empty() || level == "/" || level.back() == '/') continue;
    // MakeDirectory accepts an existing directory, so only a non-directory in the way or a real
    // error stops the walk.
    if (MakeDirectory(level, err) != FsResult::Ok) return false;
  }
  return true;
}

namespace {
// The working directory as this process last learnt it; only
// ChangeDirectory changes it.
std::optional<std::string> knownWorkingDirectory;
}  // namespace

std::optional<std::string> CurrentDirectory() {
  // A value learnt before is reused without asking the system again.
  if (knownWorkingDirectory) return knownWorkingDirectory;
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      knownWorkingDirectory = std::string(buffer.data());
      return knownWorkingDirectory;
    }
    // Only ERANGE means the buffer was too small; it doubles (4096, 8192, ...) until the path
    // fits.
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

DirectoryState ExamineDirectory(const std::string& path, std::string* reason) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // A missing entry, or a path through a file, is Missing rather than an error.
    if (errno == ENOENT || errno == ENOTDIR) return DirectoryState::Missing;
    if (reason) *reason = std::strerror(errno);
    return DirectoryState::Unreadable;
  }
  if (!S_ISDIR(st.st_mode)) return DirectoryState::NotDirectory;
  // Both write and search permission are needed to create entries inside.
  if (::access(path.c_str(), W_OK | X_OK) != 0) {
    if (reason) *reason = std::strerror(errno);
    return DirectoryState::NotWritable;
  }
  return DirectoryState::Usable;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  const std::optional<std::string> cwd = CurrentDirectory();
  // Without a known working directory, the relative path is returned as given.
  return cwd ? JoinPath(*cwd, path) : path;
}

bool ChangeDirectory(const std::string& path, std::string* err) {
  // Back into the directory we are in: nothing to do.
  if (knownWorkingDirectory && path == *knownWorkingDirectory) return true;
  // Cleared before chdir, so after a failed change the next CurrentDirectory asks getcwd again.
  knownWorkingDirectory.reset();
  if (::chdir(path.c_str()) == 0) return true;
  SetError(err, "cannot enter directory", path, errno);
  return false;
}

std::optional<std::uint64_t> RealDiskFreeBytes(const std::string& dir) {
  struct statvfs vfs;
  // An empty directory name means the current directory.
  if (::statvfs(dir.empty() ? "." : dir.c_str(), &vfs) != 0) return std::nullopt;
  // Both factors are widened to 64 bits before multiplying, so free space on a large disk does not
  // wrap.
  return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

std::optional<std::uint64_t> FreeDiskBytes(const std::string& dir) {
  // Goes through the hooks table, so tests can replace the answer.
  return Hooks().diskFreeBytes(dir);
}

// ---- Trees ------------------------------------------------------------------------

namespace {

bool ListTreeInto(const std::string& root, const std::string& relative, std::size_t maxEntries,
                  std::vector<TreeEntry>* out) {
  // The lists of one directory's entries come first, and its subdirectories are walked only after
  // it.
  const std::string dir = relative.empty() ? root : JoinPath(root, relative);
  OpenDirectory listing;
  if (!listing.Open(dir)) return false;
  std::vector<std::string> subdirs;
  while (const std::optional<OpenDirectory::EntryView> entry = listing.Next()) {
    const std::string_view name = entry->name;
    // Checked before adding, so a listing cut short holds maxEntries + 1 entries.
    if (out->size() > maxEntries) break;
    const std::string rel = relative.empty() ? std::string(name) : JoinPath(relative, name);
    struct stat st;
    TreeEntry item{rel, EntryKind::Missing, 0};
    // lstat reports a link as itself. An entry gone between reading and lstat stays Missing with
    // size 0.
    if (::lstat(JoinPath(root, rel).c_str(), &st) == 0) {
      item.kind = KindOfMode(st.st_mode);
      if (item.kind == EntryKind::Regular) item.size = static_cast<std::uint64_t>(st.st_size);
    }
    if (item.kind == EntryKind::Directory) subdirs.push_back(rel);
    out->push_back(std::move(item));
  }
  // A read error in this directory fails the call; failures in subdirectories are ignored and only
  // leave their entries out.
  if (listing.ReadFailed()) return false;
  for (const std::string& sub : subdirs) {
    if (out->size() > maxEntries) break;
    (void)ListTreeInto(root, sub, maxEntries, out);
  }
  return true;
}

}  // namespace

std::optional<std::string> ResolvedPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path resolved =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path.empty() ? "." : path, ec), ec);
  if (ec) return std::nullopt;
  std::string text = resolved.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::optional<std::string> MakePrivateDirectory(const std::string& parent,
                                                std::string_view prefix, std::string* err) {
  // mkdtemp replaces the six X's with a unique suffix and creates the directory with mode 0700.
  std::string templ = JoinPath(parent.empty() ? "." : parent, std::string(prefix) + "XXXXXX");
  // mkdtemp writes into its argument, so a writable, NUL-terminated buffer is passed.
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    SetError(err, "cannot create a directory in", parent, errno);
    return std::nullopt;
  }
  return std::string(buffer.data());
}

std::optional<std::vector<TreeEntry>> ListTree(const std::string& dir, std::size_t maxEntries) {
  std::vector<TreeEntry> entries;
  // Only a failure to list the root gives nullopt.
  if (!ListTreeInto(dir, "", maxEntries, &entries)) return std::nullopt;
  return entries;
}

bool RemoveTree(const std::string& dir) {
  std::error_code ec;
  // remove_all removes links themselves and never descends through them.
  std::filesystem::remove_all(dir, ec);
  // Any error from remove_all makes the call report false.
  return !ec;
}

}  // namespace zorvik
