// Durability. Without a batch every write above is durable when it returns
// (the file and its directory fsynced). With deferred sync on, the writes
// that ask for it only note their file, and SyncDeferredWrites makes the
// whole batch durable at once: an fsync per file and per directory for a
// small batch, one syncfs per file system for a large one. No source may be
// deleted before it returned true.
#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "platform/fs_internal.h"

namespace zorvik {

using namespace fs_internal;

namespace {

// The open deferred-sync batch: the files written and the directories whose
// entries changed.
struct DeferredSync {
  bool on = false;
  std::set<std::string> files;
  std::set<std::string> directories;
  // More files than kFsyncEachUpToFiles: files is no longer kept, since
  // the batch is flushed by file system.
  bool many = false;
  // The directory noted last, which the next file most often shares.
  std::string lastDirectory;
};
DeferredSync deferredSync;

// A batch of more than this many files is flushed with one syncfs per file
// system: an fsync per file commits the file system's journal once per
// file, which costs far more than writing out whatever else is dirty there.
// A small batch gets an fsync each, which leaves others' dirty data alone.
constexpr std::size_t kFsyncEachUpToFiles = 64;

// What was noted is dropped; deferring stays as it was.
void EndDeferredBatch() {
  DeferredSync fresh;
  fresh.on = deferredSync.on;
  deferredSync = std::move(fresh);
}

bool SyncFileSystems(std::string* err) {
  bool ok = true;
  std::set<dev_t> done;
  for (const std::string& dir : deferredSync.directories) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || done.count(st.st_dev) != 0) continue;
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) continue;  // gone meanwhile, and with it what it held
    done.insert(st.st_dev);
    if (::syncfs(fd.get()) != 0) {
      SetError(err, "cannot flush the file system of", dir, errno);
      ok = false;
    }
  }
  return ok;
}

}  // namespace

namespace fs_internal {

// fsync of the directory makes a rename durable. A file system that does
// not sync directories (EINVAL, ENOTSUP) counts as done; any other failure
// (EIO, ENOSPC, a directory we cannot open) means the names may be lost.
bool SyncDirectory(const std::string& dir, std::string* err) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return true;  // gone meanwhile: nothing in it to keep
    SetError(err, "cannot open", dir, errno);
    return false;
  }
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    SetError(err, "cannot flush directory", dir, errno);
    return false;
  }
  return true;
}

void NoteWrite(const std::string& path) {
  if (!deferredSync.on) return;
  if (!deferredSync.many) {
    deferredSync.files.insert(path);
    if (deferredSync.files.size() > kFsyncEachUpToFiles) {
      deferredSync.many = true;
      deferredSync.files.clear();
    }
  }
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash != 0 &&
      std::string_view(path).substr(0, slash) == deferredSync.lastDirectory)
    return;
  std::string dir = DirName(path);
  deferredSync.directories.insert(dir);
  deferredSync.lastDirectory = std::move(dir);
}

bool Deferring(bool asked) { return asked && deferredSync.on; }

}  // namespace fs_internal

// ---- Deferred durability -------------------------------------------------------

void SetDeferredSync(bool on) { deferredSync.on = on; }

bool DeferredSyncOn() { return deferredSync.on; }

void NoteDeferredWrite(const std::string& path) { NoteWrite(path); }

bool SyncDeferredWrites(std::string* err) {
  if (deferredSync.many) {
    const bool ok = SyncFileSystems(err);
    EndDeferredBatch();
    return ok;
  }
  bool ok = true;
  // Files first, then the directories naming them. An fsync of a file the
  // journal has already committed costs little, and unlike syncfs it does
  // not write out what others left dirty (the received files, above all).
  for (const std::string& path : deferredSync.files) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      // Gone meanwhile (a TIC the mailer sent and deleted): nothing to keep.
      if (errno == ENOENT) continue;
      SetError(err, "cannot open", path, errno);
      ok = false;
      continue;
    }
    if (::fsync(fd.get()) != 0) {
      SetError(err, "cannot flush", path, errno);
      ok = false;
    }
  }
  for (const std::string& dir : deferredSync.directories) {
    if (!SyncDirectory(dir, err)) ok = false;
  }
  EndDeferredBatch();
  return ok;
}

}  // namespace zorvik
