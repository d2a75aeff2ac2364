/*
 * Screens what other nodes send before the tick run imports it. UnpackTicArchive runs the ZIP
 * command on a TIC archive inside a fresh private directory below TempDir and checks the unpacked
 * tree as a whole. Only then does it copy the TICs into the inbound and delete the archive;
 * refusals rename the archive to .BAD, while failures that may pass leave it in place.
 * RefuseTicNames rejects File, Replaces or Area values holding control characters, a leading
 * blank, or a File matching the run's own name patterns. CollectFileClaims and AddFileClaim map
 * each lower-cased File to the senders whose password matches their UPLINK section, and
 * ClaimedByAnotherSender looks others up in that map.
 */
#include "tick/received_entry.h"

#include <cinttypes>

#include "core/address.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/text.h"
#include "platform/dir_search.h"
#include "platform/fs.h"
#include "tic/tic_file.h"
#include "tick/area_resolution.h"

namespace zorvik {

namespace {

constexpr char kUncompressing[] = "Uncompressing TIC - archive '%s'";
constexpr char kArchiveKept[] = "TIC - archive '%s' kept: %s";
constexpr char kArchiveSetAside[] = "TIC - archive '%s' set aside as '%s': %s";
constexpr char kArchiveNotSetAside[] = "TIC - archive '%s' could not be set aside: %s";
constexpr char kControlCharacter[] = "Control character in %s '%s' of TIC '%s'";
constexpr char kLeadingBlank[] = "Blank at the start of File '%s' of TIC '%s'";
constexpr char kOwnFileNamed[] = "File '%s' of TIC '%s' names a TIC, .BAD or TIC archive";

// Control means a C0 byte or DEL; bytes from 0x80 up pass, so 8-bit names are not refused here.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool HasControl(std::string_view text) {
  for (unsigned char c : text) {
    if (IsControl(c)) return true;
  }
  return false;
}

// A member of a TIC archive that may enter the inbound: a TIC file with a
// name the tick run will find (no directory part, not hidden, no control
// characters).
bool IsPlainTicName(std::string_view name) {
  // The leading dot test refuses hidden names as well as "." and "..", and the slash test refuses
  // any member inside a subdirectory.
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         !HasControl(name) && MatchDosPattern("*.TIC", name);
}

std::string AbsoluteOf(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  return JoinPath(CurrentDirectory().value_or("."), path);
}

// NAME.Z?C becomes NAME.BAD (letter case of the extension kept), or
// NAME.Z?C.BAD when a NAME.BAD exists already; never over another file.
std::optional<std::string> SetArchiveAside(const std::string& dir, const std::string& name,
                                           std::string* err) {
  // The case of .BAD follows the name's last character. TICS.ZIC tries TICS.BAD and then
  // TICS.ZIC.BAD, tics.zic gives tics.bad, and a name without a dot has only the second candidate.
  const bool lower = !name.empty() && name.back() >= 'a' && name.back() <= 'z';
  const std::string bad = lower ? "bad" : "BAD";
  std::vector<std::string> candidates;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) candidates.push_back(name.substr(0, dot + 1) + bad);
  candidates.push_back(name + "." + bad);
  for (const std::string& candidate : candidates) {
    // A candidate already present in any letter case is skipped, and a failed move falls through
    // to the next candidate.
    if (ExistsNoCase(dir, candidate)) continue;
    if (MoveNoReplace(JoinPath(dir, name), JoinPath(dir, candidate), err) == FsResult::Ok) {
      return candidate;
    }
  }
  if (err && err->empty()) *err = "a .BAD file of that name exists";
  return std::nullopt;
}

// Why the unpacked tree cannot be taken, or nullopt. Checked as a whole
// before any member reaches the inbound.
std::optional<std::string> CheckMembers(const TicArchiveJob& job,
                                        const std::vector<TreeEntry>& members) {
  // The count is checked first; the byte total is compared only after every member has passed its
  // own checks.
  if (members.size() > job.limits.maxEntries) {
    return FormatText("more than %zu members", job.limits.maxEntries);
  }
  std::uint64_t bytes = 0;
  for (const TreeEntry& member : members) {
    const std::string shown = PrintableName(member.relative);
    if (member.kind != EntryKind::Regular) {
      return FormatText("member '%s' is not a regular file", shown.c_str());
    }
    if (!IsPlainTicName(member.relative)) {
      return FormatText("member '%s' is not a TIC file", shown.c_str());
    }
    // A member matching an inbound entry in any letter case refuses the whole archive, so no TIC
    // already waiting is replaced.
    if (std::optional<std::string> existing = FindNameNoCase(job.inboundDir, member.relative)) {
      return FormatText("member '%s' would replace '%s' in the inbound", shown.c_str(),
                        PrintableName(*existing).c_str());
    }
    bytes += member.size;
  }
  if (bytes > job.limits.maxBytes) {
    return FormatText("members hold more than %" PRIu64 " bytes", job.limits.maxBytes);
  }
  return std::nullopt;
}

// Copies the checked members into the inbound, never over a file. On a
// failure the members already copied are removed again.
std::optional<std::string> TakeMembers(const TicArchiveJob& job, const std::string& privateDir,
                                       const std::vector<TreeEntry>& members) {
  // These are the targets copied so far; when a copy fails they are removed again before its error
  // is returned.
  std::vector<std::string> taken;
  for (const TreeEntry& member : members) {
    std::string err;
    const std::string target = JoinPath(job.inboundDir, member.relative);
    if (CopyReceivedFile(JoinPath(privateDir, member.relative), target, false, &err) !=
        CopyResult::Ok) {
      for (const std::string& path : taken) (void)RemoveFile(path);
      return err;
    }
    taken.push_back(target);
  }
  return std::nullopt;
}

// Runs the archiver in a fresh private directory and takes its TICs. The
// result and, when it is not Unpacked, the reason.
ArchiveOutcome UnpackInto(const TicArchiveJob& job, const std::string& privateDir,
                          std::string* why) {
  // The path is made absolute because the command is given privateDir rather than the inbound.
  const std::string archivePath = AbsoluteOf(JoinPath(job.inboundDir, job.archiveName));
  const ProgramResult run =
      RunCommandLimited(*job.zip, {archivePath, "*.*"}, privateDir, job.limits);
  // The archive is kept on failures that may pass: the archiver not starting, an unreadable tree
  // or a failed copy. It is set aside when the limits are hit, the exit code is nonzero or the
  // members are refused.
  if (!run.started) {
    *why = run.error;
    return ArchiveOutcome::Kept;
  }
  if (run.stopped) {
    *why = FormatText("unpack stopped at more than %zu files or %" PRIu64 " bytes",
                      job.limits.maxEntries, job.limits.maxBytes);
    return ArchiveOutcome::SetAside;
  }
  if (run.exitCode != 0) {
    *why = FormatText("unpack exited with %d", run.exitCode);
    return ArchiveOutcome::SetAside;
  }
  const std::optional<std::vector<TreeEntry>> members =
      ListTree(privateDir, job.limits.maxEntries);
  if (!members) {
    *why = "cannot read " + privateDir;
    return ArchiveOutcome::Kept;
  }
  if (std::optional<std::string> refused = CheckMembers(job, *members)) {
    *why = *refused;
    return ArchiveOutcome::SetAside;
  }
  if (std::optional<std::string> failed = TakeMembers(job, privateDir, *members)) {
    *why = *failed;  // the inbound's disk, most likely: try again next run
    return ArchiveOutcome::Kept;
  }
  std::string err;
  // The TICs are already in the inbound, so a failed delete is only logged and the result stays
  // Unpacked.
  if (RemoveFile(JoinPath(job.inboundDir, job.archiveName), &err) == FsResult::Failed) {
    WriteLog(FormatText(kArchiveKept, job.archiveName.c_str(), err.c_str()));
  }
  return ArchiveOutcome::Unpacked;
}

}  // namespace

ArchiveOutcome UnpackTicArchive(const TicArchiveJob& job) {
  const char* name = job.archiveName.c_str();
  LogAndPrint(FormatText(kUncompressing, name));
  std::string why;
  ArchiveOutcome outcome = ArchiveOutcome::Kept;
  const std::string archivePath = JoinPath(job.inboundDir, job.archiveName);
  // Checks run in order. A non-regular archive is set aside. A missing ZIP command, TempDir or
  // private directory keeps the archive, with the failing call's reason or "no TempDir".
  if (KindOf(archivePath) != EntryKind::Regular) {
    why = "not a regular file";
    outcome = ArchiveOutcome::SetAside;
  } else if (!job.zip || SplitCommandPrefix(*job.zip).empty()) {
    why = "no ZIP command configured";
  } else if (job.tempDir.empty() || !MakeDirectories(job.tempDir, &why)) {
    if (why.empty()) why = "no TempDir";
  } else if (std::optional<std::string> privateDir =
                 MakePrivateDirectory(job.tempDir, ".zic", &why)) {
    outcome = UnpackInto(job, *privateDir, &why);
    (void)RemoveTree(*privateDir);
  }
  // A kept archive is only logged, while one set aside is reported on the console too, whether or
  // not the rename worked.
  if (outcome == ArchiveOutcome::Kept) {
    WriteLog(FormatText(kArchiveKept, name, why.c_str()));
  } else if (outcome == ArchiveOutcome::SetAside) {
    std::string err;
    if (std::optional<std::string> bad = SetArchiveAside(job.inboundDir, job.archiveName, &err)) {
      LogAndPrint(FormatText(kArchiveSetAside, name, bad->c_str(), why.c_str()));
    } else {
      LogAndPrint(FormatText(kArchiveNotSetAside, name, err.c_str()));
    }
  }
  return outcome;
}

// For example, "A\rB" becomes "A^MB" since 0x0D plus '@' is 'M', and a DEL byte becomes "^?".
std::string PrintableName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (unsigned char c : name) {
    if (IsControl(c)) {
      shown += '^';
      shown += c == 0x7f ? '?' : static_cast<char>(c + '@');
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

std::optional<std::string> RefuseTicNames(const TicRecord& tic, std::string_view ticName) {
  const std::string shownTic = PrintableName(ticName);
  // File, Replaces and Area are checked in this order and absent ones are skipped; the first
  // holding a control character gives the message.
  const std::pair<const char*, const std::optional<std::string>*> fields[] = {
      {"File", &tic.file}, {"Replaces", &tic.replaces}, {"Area", &tic.area}};
  for (const auto& [label, value] : fields) {
    if (*value && HasControl(**value)) {
      return FormatText(kControlCharacter, label, PrintableName(**value).c_str(),
                        shownTic.c_str());
    }
  }
  // A name beginning with a blank would read as a continuation line of
  // FILES.BBS, and most tools drop the blank.
  if (tic.file && !tic.file->empty() && tic.file->front() == ' ') {
    return FormatText(kLeadingBlank, PrintableName(*tic.file).c_str(), shownTic.c_str());
  }
  // Only File is matched against the own-name patterns, so File NEXT.TIC is refused while the same
  // value in Replaces is not.
  if (tic.file) {
    const std::string& file = *tic.file;
    if (MatchDosPattern("*.TIC", file) || MatchDosPattern("*.BAD", file) ||
        MatchDosPattern("*.Z?C", file)) {
      return FormatText(kOwnFileNamed, file.c_str(), shownTic.c_str());
    }
  }
  return std::nullopt;
}

void AddFileClaim(FileClaims* claims, const TicRecord& tic) {
  // From, Password and File must be present, since they are used without a check.
  const std::string sender = UplinkAddressText(*tic.from);
  // This leaves the sender's UPLINK section selected. A sender without that section, or whose
  // password differs other than in letter case, claims nothing.
  if (!ProfileSelectSection("UPLINK " + sender)) return;
  const std::optional<std::string> password = ProfileGetValue("Password");
  if (!password || !EqualsNoCase(*password, *tic.password)) return;
  // Each sender, lower-cased, is listed once per file however many of its TICs name that file.
  std::vector<std::string>& senders = (*claims)[ToLowerAscii(*tic.file)];
  const std::string key = ToLowerAscii(sender);
  bool known = false;
  for (const std::string& s : senders) known = known || s == key;
  if (!known) senders.push_back(key);
}

FileClaims CollectFileClaims(const std::string& dir, const std::vector<std::string>& ticNames) {
  FileClaims claims;
  TicRecord tic;
  for (const std::string& ticName : ticNames) {
    // One record is reused for every TIC, and a TIC that cannot be read adds no claim.
    if (TicRead(JoinPath(dir, ticName), &tic)) AddFileClaim(&claims, tic);
  }
  TicClear(&tic);
  return claims;
}

bool ClaimedByAnotherSender(const FileClaims& claims, std::string_view file,
                            std::string_view from) {
  const auto found = claims.find(ToLowerAscii(file));
  if (found == claims.end()) return false;
  const std::string sender = ToLowerAscii(UplinkAddressText(from));
  for (const std::string& s : found->second) {
    // The answer is true as soon as one listed sender differs: with a and b claiming the file and
    // from a, it is true. A file claimed only by from, or by no one, gives false.
    if (s != sender) return true;
  }
  return false;
}

}  // namespace zorvik
