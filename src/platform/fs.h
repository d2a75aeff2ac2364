// Files and directories: the one place that calls the OS for them.
//
// Names inside a directory are looked up without regard to ASCII letter case
// (an exact-case match wins), because FidoNet names files without regard to
// case while Linux file systems do not. Directory paths themselves are used
// exactly as given. The separator is '/'.
//
// Operations that callers branch on return FsResult (Ok, NotFound, Failed) or
// CopyResult; the optional std::string* err receives a message holding the
// path and the system's error text. Nothing here logs or retries.
//
// Whole-file rewrites go through WriteFileAtomic (temporary file in the same
// directory, fsync, rename over the target), so that a crash leaves either the
// old or the new file, never half of one. Records that other programs read
// while we write (flow files, the busy queue, the log) go through
// AppendRecord, which writes each record with a single write().
//
// The functions live in one file per concern, each with its contract at the
// top: fs_names.cc (paths, letter case, the kept-names table), fs_status.cc
// (what a path is), fs_read.cc (reading, received files without following
// links), fs_write.cc (atomic, exclusive and appending writes), fs_copy.cc
// (copy, link, rename, delete), fs_sync.cc (deferred durability),
// fs_tree.cc (directories and trees), fs_failures.cc (errors); what they
// share is in fs_internal.h.
#ifndef ZORVIK_PLATFORM_FS_H_
#define ZORVIK_PLATFORM_FS_H_

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hooks.h"

namespace zorvik {

// ---- Paths ----------------------------------------------------------------

// dir + "/" + name; no doubled '/' when dir already ends with one; just name
// when dir is empty.
std::string JoinPath(std::string_view dir, std::string_view name);
// The part after the last '/' (the whole path when it has none).
std::string BaseName(std::string_view path);
// The part before the last '/' ("/" for "/x", "." when there is none).
std::string DirName(std::string_view path);
// Equal without regard to ASCII letter case.
bool EqualsNoCase(std::string_view a, std::string_view b);
// A 64-bit hash of name without regard to ASCII letter case: names that are
// EqualsNoCase have the same key; names with the same key are very likely,
// not certainly, equal.
std::uint64_t NameKeyNoCase(std::string_view name);

// ---- Letter case of names ---------------------------------------------------

// The actual name of the directory entry in dir that equals name without
// regard to case: the exact-case entry when there is one, otherwise the first
// in byte order. nullopt when there is none or dir cannot be read. A name
// holding '/' is never found.
std::optional<std::string> FindNameNoCase(const std::string& dir, std::string_view name);
// JoinPath(dir, FindNameNoCase(dir, name)), or nullopt.
std::optional<std::string> FindPathNoCase(const std::string& dir, std::string_view name);
// Whether an entry (file or directory) of that name exists in dir in any case.
bool ExistsNoCase(const std::string& dir, std::string_view name);
// The path under which to create or update name in dir: the existing entry in
// another letter case when there is one (so an existing files.bbs is updated,
// not shadowed by FILES.BBS), otherwise JoinPath(dir, name).
std::string PathForWrite(const std::string& dir, std::string_view name);

// The file a path finally names: path itself when it is no symbolic link,
// else the end of its chain of links (a relative link is taken from the
// directory of the link). The end need not exist. nullopt with *err set when
// a link cannot be read or the chain is longer than 40 links (a loop).
std::optional<std::string> FinalLinkTarget(const std::string& path, std::string* err = nullptr);

// Directories that only this process writes while it holds the instance
// lock (the file areas, Passthru): the first search in another letter case
// that misses the exact name reads such a directory once; later searches
// for a name it did not hold (nor this process created since, through the
// functions of this file) end without reading it again. The exact name is
// always looked up on disk first, and a name that may be there is searched
// on disk as before: only a name that someone else adds during the run in
// another letter case goes unseen. Paths must spell the directory as it
// was given here (JoinPath(dir, name)); two spellings of one directory,
// both given here, share what is known. ForgetDirectoryNames drops it all.
void KeepDirectoryNames(const std::string& dir);
void ForgetDirectoryNames();
// Whether dir (spelt as given to KeepDirectoryNames) is kept: it was a
// directory when it was given, and only this process writes it since.
bool DirectoryNamesKept(const std::string& dir);

// ---- Status -----------------------------------------------------------------

bool FileExists(const std::string& path);  // a regular file (symlinks followed)
bool IsDirectory(const std::string& path);
std::optional<std::uint64_t> FileSize(const std::string& path);
// Last-write time, seconds since 1970.
std::optional<std::time_t> FileModTime(const std::string& path);
// Sets the last-write time; the last-access time is left alone.
[[nodiscard]] bool SetFileModTime(const std::string& path, std::time_t mtime,
                                  std::string* err = nullptr);
// Whether path itself is a symbolic link (it is not followed).
bool IsSymbolicLink(const std::string& path);
// Whether both paths name the same existing directory (or file), however
// they are spelled ("a", "./a", a link to a).
bool SameFileSystemObject(const std::string& a, const std::string& b);
// Whether the file has no write permission bit (the DOS read-only attribute).
bool IsReadOnly(const std::string& path);
// Gives the owner write permission back (clears "read-only").
[[nodiscard]] bool ClearReadOnly(const std::string& path, std::string* err = nullptr);

// ---- Reading and writing whole files ------------------------------------------

// The file's bytes unchanged, or nullopt when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* err = nullptr);

struct AtomicWriteOptions {
  // Temporary file to write first; it must lie in the target's directory.
  // Empty: the target path + ".~" + the process id.
  std::string tempPath;
  // When not empty and the target exists, the old contents are kept under
  // this name (an older backup is replaced), e.g. FILES.BAK.
  std::string backupPath;
  // Leave the fsyncs to SyncDeferredWrites while deferred sync is on (see
  // SetDeferredSync); ignored when it is off.
  bool deferSync = false;
};

// Replaces path with contents: writes the temporary file, fsyncs it, keeps
// the backup when asked, then renames the temporary file over path. false on
// any failure; the old file is then untouched and the temporary file removed.
// The new file keeps the permission bits, the owner and the group of the old
// one as far as this process may set them (0644 & ~umask, and our own user,
// when there was none). A symbolic link at path is replaced by a plain file:
// callers that want the link kept pass FinalLinkTarget(path).
[[nodiscard]] bool WriteFileAtomic(const std::string& path, std::string_view contents,
                                   std::string* err = nullptr,
                                   const AtomicWriteOptions& options = {});

// Removes the temporary files (".zv<pid>_<n>.tmp") that a run of ours which
// is no longer alive left in dir when it was killed mid-write; never one of
// this process or of a live one, never through a link. The number removed.
int RemoveDeadRunsTemporaryFiles(const std::string& dir);

// Appends record to the file, created (0644 & ~umask) when missing, with one
// write() on an O_APPEND descriptor, so a reader never sees half a record
// from us. false when it cannot be opened or not all bytes were written; a
// short write is cut off again, so the file ends as it did before.
[[nodiscard]] bool AppendRecord(const std::string& path, std::string_view record,
                                std::string* err = nullptr);

// The same without noting the file for SyncDeferredWrites: for bookkeeping
// records that need not be durable with the batch (and, if lost with a
// power failure, only cost redoing work).
[[nodiscard]] bool AppendRecordUnsynced(const std::string& path, std::string_view record,
                                        std::string* err = nullptr);

// A file kept open for appending whole records, as the log is during a
// run: each record goes out with one write() on an O_APPEND descriptor (no
// buffer, so a reader never sees half a line and a crash loses none), and
// the file is opened once instead of once per record (a stat per record
// notices a file moved or deleted meanwhile, and the name is opened anew).
class AppendOnlyFile {
 public:
  AppendOnlyFile() = default;
  ~AppendOnlyFile() { Close(); }
  AppendOnlyFile(const AppendOnlyFile&) = delete;
  AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

  // Opens path for appending, creating it when missing; nothing to do when
  // path is the file open already. false with *err set when it cannot be
  // opened.
  [[nodiscard]] bool Open(const std::string& path, std::string* err = nullptr);
  // Opens a file that exists (never through a link), with no check later:
  // for a file only this process writes, such as a TIC's journal.
  [[nodiscard]] bool OpenExisting(const std::string& path, std::string* err = nullptr);
  // Whether path is the file open now (no system call).
  bool IsOpenFor(const std::string& path) const { return fd_ >= 0 && path == path_; }
  // The path it was opened by.
  const std::string& path() const { return path_; }
  // Appends the record with one write(); a short write is cut off again, as
  // AppendRecord does. false with *err set when it failed.
  bool Append(std::string_view record, std::string* err = nullptr);
  // Takes disk space for the file's first bytes, its size unchanged, so
  // that appends up to there cannot fail for want of space. false when the
  // room is not there; a file system that cannot reserve is no failure.
  bool Reserve(std::uint64_t bytes);
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
  // The file opened by Open, to tell whether its name still names it.
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

enum class CreateResult { Created, Exists, Failed };

// Creates path with contents, never over an existing entry (O_EXCL, and a
// symlink is never followed). reserveBytes: disk space taken for the file at
// once where the file system can (beyond its size, which stays that of
// contents), so that appends up to that size cannot fail for want of space
// later. Exists when an entry of that exact name is there; Failed (nothing
// left behind) otherwise.
[[nodiscard]] CreateResult CreateFileExclusive(const std::string& path, std::string_view contents,
                                               std::uint64_t reserveBytes = 0,
                                               std::string* err = nullptr);
// Creates path with contents as one step: other programs see either no
// entry or the whole text, never an empty file (a temporary file linked into
// place). Exists when an entry of that exact name is there; Failed (nothing
// left behind) otherwise.
[[nodiscard]] CreateResult CreateWholeFileExclusive(const std::string& path,
                                                    std::string_view contents, std::string* err);

// A stdio stream that closes itself. For files being written call
// CloseChecked and look at its result; the destructor is only a safety net.
struct FileCloser {
  void operator()(std::FILE* file) const;
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;
// fopen(path, mode); null when it fails (errno kept).
UniqueFile OpenFile(const std::string& path, const char* mode);
// Flushes and closes; false when a write, the flush or the close failed.
[[nodiscard]] bool CloseChecked(UniqueFile& file);

// ---- Copy, rename, delete ----------------------------------------------------

enum class CopyResult {
  Ok,
  Exists,  // a file of the target's name exists (any letter case), no replace asked
  Failed,  // source missing or unreadable, target not writable, disk full ...
};

// Copies the file from -> to, keeping the source's last-write time. The data
// goes to a temporary name in the target directory and is renamed into place
// only when complete, so no partial file ever carries the target name. When
// replace is set, an existing target (in any letter case) is replaced: the
// one existing name is kept. The kernel copies the data (copy_file_range,
// sendfile as fallback).
// deferSync: as AtomicWriteOptions::deferSync.
[[nodiscard]] CopyResult CopyFile(const std::string& from, const std::string& to, bool replace,
                                  std::string* err = nullptr, bool deferSync = false);

// CopyFile for a file that came from the network (the inbound, an
// archive): a source that is a symbolic link, or anything but a regular
// file, is refused (Failed), so nothing a link points at is ever copied.
// The caller removes the source once the copy is durable; so where both
// lie on one file system and the source has no other name, the target is
// made a second name of the source file (a hard link) instead of a copy of
// its bytes. Its writeback starts at once; durability is as for a copy.
[[nodiscard]] CopyResult CopyReceivedFile(const std::string& from, const std::string& to,
                                          bool replace, std::string* err = nullptr,
                                          bool deferSync = false);

// A received file opened once for all the steps that read it: its size and
// kind come from the descriptor, its checksums are read from it
// (Crc32OfReceivedFile) and its link or copy is made from it. Opened with
// O_NOFOLLOW and O_NONBLOCK: a link is never followed, a FIFO never waited
// on.
class ReceivedFile {
 public:
  ReceivedFile() = default;
  ~ReceivedFile() { Close(); }
  ReceivedFile(const ReceivedFile&) = delete;
  ReceivedFile& operator=(const ReceivedFile&) = delete;

  // Opens path; false when it cannot be opened (error() holds the errno, as
  // LastFsErrno does) or is not a regular file (error() is 0 then).
  [[nodiscard]] bool Open(const std::string& path);
  bool IsOpenFor(const std::string& path) const { return fd_ >= 0 && path == path_; }
  void Close();
  int error() const { return error_; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }

  // What the descriptor's fstat said, for the copy.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 0;
  std::uint32_t mode = 0;
  std::timespec modified{};

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string path_;
  std::uint64_t size_ = 0;
};

// CopyReceivedFile from the open file, which is not opened again (the link,
// when one is made, is checked to name the same file). nameChecked: the
// caller has just found no name of to's in any letter case (ExistsNoCase),
// so it is not looked up again; link() still refuses an existing one.
[[nodiscard]] CopyResult CopyReceivedFile(const ReceivedFile& from, const std::string& to,
                                          bool replace, std::string* err = nullptr,
                                          bool deferSync = false, bool nameChecked = false);

struct FileIdentity;
// A second name `to` for the file `from` of a deferred-sync batch, which a
// status taken before found as `expected` with no other name: no byte is
// copied, and no descriptor opened. Fit for a directory this run alone
// writes (a file area under the lock), where that status is still good.
// With replace, an existing `to` is replaced in one rename; without it, Exists
// (*err set) when `to` is there. nullopt when no such link can be made:
// deferred sync is off, another file system, links refused, or `from` no
// longer names that file or has another name as well. The caller then
// copies (CopyReceivedFile), which handles each of those.
[[nodiscard]] std::optional<CopyResult> LinkListedFile(const std::string& from,
                                                       const FileIdentity& expected,
                                                       const std::string& to, bool replace,
                                                       std::string* err = nullptr);

// Renames from -> to (replacing to), through Hooks().renameFile.
// NotFound when from does not exist.
[[nodiscard]] FsResult RenameFile(const std::string& from, const std::string& to,
                                  std::string* err = nullptr);
// Deletes a file, through Hooks().removeFile. NotFound when it does not exist.
[[nodiscard]] FsResult RemoveFile(const std::string& path, std::string* err = nullptr);

// ---- Failures -------------------------------------------------------------------

// The errno of the most recent failure of a function of this header (0 after
// ClearLastFsErrno). Callers that choose between "try again at the next
// run" and "give up" read it right after the failing call.
int LastFsErrno();
void ClearLastFsErrno();
// Whether a failure may pass without any change to the data that caused it:
// no space (ENOSPC, EDQUOT), no permission or a read-only file system
// (EACCES, EPERM, EROFS), an I/O error (EIO), no descriptors or memory
// (EMFILE, ENFILE, ENOMEM), something busy (EAGAIN, EBUSY, ETXTBSY).
bool IsTransientErrno(int errnum);

// ---- Deferred durability -------------------------------------------------------

// A batch of writes made durable together. While deferred sync is on,
// CopyFile and WriteFileAtomic calls that ask for it (deferSync) skip their
// fsyncs (a copy starts its writeback at once, without waiting for it), and
// they, AppendRecord and NoteDeferredWrite note the file written.
// SyncDeferredWrites then fsyncs every noted file and then every directory
// holding one (most of that data is on its way already); for a batch of
// more than a few dozen files it calls syncfs once per file system instead,
// so that the file system's journal commits once for all of them. The renames stay atomic (no partial file
// under the target name is ever visible), but none of those writes may be
// relied on (above all: no source deleted) before SyncDeferredWrites
// returned true. Off by default; then every write is as durable as
// described above.
void SetDeferredSync(bool on);
bool DeferredSyncOn();
// Deferred sync on while it lives; the mode before it back when it ends.
class DeferredSyncScope {
 public:
  DeferredSyncScope() : wasOn_(DeferredSyncOn()) { SetDeferredSync(true); }
  ~DeferredSyncScope() { SetDeferredSync(wasOn_); }
  DeferredSyncScope(const DeferredSyncScope&) = delete;
  DeferredSyncScope& operator=(const DeferredSyncScope&) = delete;

 private:
  bool wasOn_;
};
// Notes a file written (created, replaced or appended to) in the batch.
void NoteDeferredWrite(const std::string& path);
// Makes every noted file and the directories holding them durable and
// forgets them. A noted file that is gone is skipped. false with *err set
// when one cannot be opened or flushed: those writes may be lost.
[[nodiscard]] bool SyncDeferredWrites(std::string* err = nullptr);

// ---- Directories -------------------------------------------------------------

// Creates one directory (0755 & ~umask). Ok also when it already exists as a
// directory; NotFound when its parent does not exist.
[[nodiscard]] FsResult MakeDirectory(const std::string& path, std::string* err = nullptr);
// Removes an empty directory. NotFound when it does not exist.
[[nodiscard]] FsResult RemoveDirectory(const std::string& path, std::string* err = nullptr);
// Creates path and every missing level above it; true only when path is
// then a directory (a link to one counts).
[[nodiscard]] bool MakeDirectories(const std::string& path, std::string* err = nullptr);
enum class DirectoryState {
  Usable,        // a directory (symlinks followed) this process may create files in
  Missing,       // nothing of that name, or a part of the path is missing
  NotDirectory,  // exists, but is no directory
  NotWritable,   // a directory without write or search permission for us
  Unreadable,    // cannot be examined (a parent denies search, I/O error)
};
// What path is for a program that wants to write files into it; *reason gets
// the system's text for the last state.
DirectoryState ExamineDirectory(const std::string& path, std::string* reason = nullptr);
// The absolute current directory, or nullopt when it cannot be had (removed).
std::optional<std::string> CurrentDirectory();
// path itself when it begins with '/', else the working directory joined
// with it (path unchanged when the working directory cannot be learnt).
std::string AbsolutePath(const std::string& path);
[[nodiscard]] bool ChangeDirectory(const std::string& path, std::string* err = nullptr);

// ---- Entries that came from outside ------------------------------------------------
//
// Whatever lies in the inbound or comes out of an archive is data from the
// network: it is looked at with lstat and opened with O_NOFOLLOW, so a
// symbolic link is never followed to what it names.

enum class EntryKind { Missing, Regular, Directory, Link, Other };
// What path itself is (lstat: a symbolic link is Link, whatever it names).
EntryKind KindOf(const std::string& path);
// The size of path when it is a regular file itself (opened with
// O_NOFOLLOW); nullopt for a link, a directory, a device, a FIFO or nothing.
std::optional<std::uint64_t> RegularFileSize(const std::string& path);
// Up to maxBytes of a regular file that is not a link; nullopt when path is
// not one or cannot be read, and when it holds more than maxBytes.
std::optional<std::string> ReadRegularFile(const std::string& path, std::uint64_t maxBytes);
struct FileStamp;
// The same, with the stamp of the file read (from its descriptor) in
// *stamp. A file that cannot be opened leaves its errno in LastFsErrno().
std::optional<std::string> ReadRegularFile(const std::string& path, std::uint64_t maxBytes,
                                           FileStamp* stamp);

// Device and inode: two paths name the same directory or file when these
// are equal, however the paths are spelt (links, "..", bind mounts aside).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of what path names (links followed); nullopt when missing.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// The absolute path with "." and ".." resolved and the links of its
// existing part followed; the part that does not exist yet is appended as
// written. nullopt when it cannot be worked out.
std::optional<std::string> ResolvedPath(const std::string& path);

// Creates a fresh directory only this user can enter (0700) under parent,
// named prefix + six random characters; its path, or nullopt with *err.
std::optional<std::string> MakePrivateDirectory(const std::string& parent,
                                                std::string_view prefix,
                                                std::string* err = nullptr);

// One entry below a directory, as ListTree finds it.
struct TreeEntry {
  std::string relative;  // path below the listed directory, '/'-separated
  EntryKind kind;
  std::uint64_t size;    // for regular files
};
// Every entry below dir, depth first, links not followed. Stops after
// maxEntries entries (the result then holds maxEntries + 1). nullopt when
// dir cannot be read.
std::optional<std::vector<TreeEntry>> ListTree(const std::string& dir, std::size_t maxEntries);
// Removes dir and everything below it without following links (a link is
// removed, never what it names). false when something could not be removed.
bool RemoveTree(const std::string& dir);

// Gives the file from another name to in the same file system (link and
// unlink) without ever replacing an existing to. Exists-like refusal: Failed
// with *err naming to. NotFound when from is missing.
[[nodiscard]] FsResult MoveNoReplace(const std::string& from, const std::string& to,
                                     std::string* err = nullptr);

// Free bytes available to this user on the file system holding dir, through
// Hooks().diskFreeBytes (statvfs, 64-bit); nullopt when the query fails.
std::optional<std::uint64_t> FreeDiskBytes(const std::string& dir);

// The real implementations behind the hooks.
std::optional<std::uint64_t> RealDiskFreeBytes(const std::string& dir);
FsResult RealRenameFile(const std::string& from, const std::string& to, std::string* err);
FsResult RealRemoveFile(const std::string& path, std::string* err);
bool RealCopyContents(int fromFd, int toFd, std::uint64_t size, std::string* err);
bool RealLinkFile(const std::string& from, const std::string& to);


// What a file looked like when last seen, to tell cheaply whether anyone
// changed or replaced it since: a rewrite gives a new inode, an append a new
// size, an edit in place a new modification time (in nanoseconds, as fine as
// the file system keeps it).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;
  bool regular = false;   // a plain file itself, not a link or anything else
  bool readOnly = false;  // no write permission bit (as IsReadOnly)
  bool operator==(const FileStamp&) const = default;
};
// The stamp of path itself (lstat: a symbolic link is not followed and gives
// regular false); nullopt when there is nothing of that name or it cannot
// be examined.
std::optional<FileStamp> StampOf(const std::string& path);

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_FS_H_
