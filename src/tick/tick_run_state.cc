// The run's directory values and the setting aside of a TIC: kept apart
// from the driver so that the steps and their tests link without it.
#include "core/address.h"
#include "platform/fs.h"
#include "tick/tick_run.h"

namespace zorvik {

TickRunDirs TickDirs;

namespace {
ReceivedFile heldReceivedFile;
}  // namespace

// The kept names belong to one run: a test's next node may reuse a removed
// directory's inode, which would find the old record by identity.
void ResetTickRun() {
  TickDirs = TickRunDirs{};
  ForgetDirectoryNames();
  CloseHeldReceivedFile();
}

ReceivedFile& HeldReceivedFile(const std::string& path) {
  if (!heldReceivedFile.IsOpenFor(path)) (void)heldReceivedFile.Open(path);
  return heldReceivedFile;
}

void CloseHeldReceivedFile() { heldReceivedFile.Close(); }

CopyResult CopyHeldReceivedFile(const std::string& path, const std::string& target, bool replace,
                                std::string* err, bool nameChecked) {
  const ReceivedFile& held = HeldReceivedFile(path);
  if (!held.IsOpenFor(path)) return CopyReceivedFile(path, target, replace, err, true);
  return CopyReceivedFile(held, target, replace, err, /*deferSync=*/true, nameChecked);
}

TicOutcome FailureOutcome() {
  return IsTransientErrno(LastFsErrno()) ? TicOutcome::Retry : TicOutcome::SetAside;
}

bool RenameTicToBad(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string upper = ToUpperAscii(path);
  const std::size_t dot = upper.rfind(".TIC");
  if (dot == std::string::npos || dot < nameStart) return false;
  std::string target = path;
  static constexpr char kUpper[] = "BAD";
  static constexpr char kLower[] = "bad";
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = path[dot + 1 + i];
    target[dot + 1 + i] = (c >= 'a' && c <= 'z') ? kLower[i] : kUpper[i];
  }
  // A .BAD of that name (in any letter case) is never overwritten: the TIC
  // then stays and is looked at again by the next run.
  if (ExistsNoCase(DirName(target), BaseName(target))) return false;
  return RenameFile(path, target) == FsResult::Ok;
}

}  // namespace zorvik
