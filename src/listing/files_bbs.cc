#include "listing/files_bbs.h"

#include "core/address.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/text_lines.h"
#include "platform/fs.h"
#include "platform/key_set.h"
#include "platform/process.h"
#include "core/format_text.h"
#include "tic/tic_file.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik {

namespace {

constexpr char kCtrlZ = '\x1a';
constexpr char kKillFileMessage[] = "KillFileExt -> '%s' only removes '%s' in area '%s' !";
// Characters that kept an archive name away from the command processor; the
// archivers now run without a shell, but such names still get no DIZ.
constexpr std::string_view kUnsafeNameChars = " \"&|<>^%()";

// FILES.BBS is a text file: CR LF on disk, LF-only files accepted.
// The lines are views into text; a big listing is not copied line by line.
std::vector<std::string_view> SplitTextLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool hasEnd = end != std::string_view::npos;
    if (!hasEnd) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = hasEnd ? end + 1 : text.size();
  }
  return lines;
}

// The name an entry line stands for: the text up to the first blank or tab.
// A line that begins with a blank or tab continues the entry above and names
// nothing; so removing FOO.ZI never takes FOO.ZIP's line with it.
std::string_view EntryName(std::string_view line) {
  return line.substr(0, line.find_first_of(" \t"));
}

std::optional<std::string> ReadListing(const std::string& dir, std::string* err) {
  std::optional<std::string> path = FindPathNoCase(dir, kFilesBbsName);
  if (!path) return std::string();
  return ReadWholeFile(*path, err);
}

// What this run knows of an area's listing between two updates, so that a
// new entry can be appended without reading the whole listing again. It is
// trusted only while FILES.BBS has the stamp we last saw or left (one lstat
// per use); a BBS or sysop that changed or replaced the listing meanwhile
// makes us read it again.
struct KnownListing {
  std::string path;                       // FILES.BBS as found, in its letter case
  std::optional<FileStamp> stamp;         // nullopt: there was no listing yet
  // The entry names (EntryName) by NameKeyNoCase: a name whose key is here
  // is taken for listed, and the rare false hit only costs a rewrite.
  KeySet names;
  // What FilesBbsLookup finds, by lower-case name; read at the first lookup
  // (the dupe groups look into other areas' listings for every file).
  std::optional<std::unordered_map<std::string, std::string>> descriptions;
  // Open for the appends of a tick run's batch (CloseListingFiles). While
  // it is, stamp->mtimeNs is not known (our own appends changed it): the
  // listing is then trusted while its device, inode and size are the ones
  // our appends left.
  std::unique_ptr<AppendOnlyFile> file;
  bool mtimeKnown = true;
};

// By area directory as the callers spell it; the stamp's device and inode
// catch a relative path that has come to name another directory.
std::unordered_map<std::string, KnownListing> knownListings;
std::size_t openListings = 0;

// Two stamps of one file whose size did not change (the time aside).
bool SameFileAndSize(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.regular == b.regular && a.readOnly == b.readOnly;
}

// Forgets what is known of dir's listing (and closes it when held open).
void ForgetListing(const std::string& dir) {
  const auto found = knownListings.find(dir);
  if (found == knownListings.end()) return;
  if (found->second.file != nullptr && openListings > 0) --openListings;
  knownListings.erase(found);
}

// A listing takes an appended line only when the line would not land behind
// an end mark or run on from an unterminated last line, and when we may
// write it as it is (a link or a read-only file is left to the rewrite,
// which replaces the one and clears the other, as it always has).
bool TakesAppends(const FileStamp& stamp) { return stamp.regular && !stamp.readOnly; }
bool TakesAppends(std::string_view text) {
  return text.empty() || (text.back() == '\n' && text.find(kCtrlZ) == std::string_view::npos);
}

// Only a name can bring a line end or end mark into a formatted entry: such
// a line is left to the rewrite, whose reading of the result stays the rule.
bool BreaksLine(std::string_view line) {
  return line.find_first_of("\r\n\x1a") != std::string_view::npos;
}

void InsertEntryName(std::string_view line, KeySet* names) {
  const std::string_view name = EntryName(line);
  if (!name.empty()) names->Insert(NameKeyNoCase(name));
}

// A line as FilesBbsLookup reads it: the first word behind leading blanks
// and tabs, up to a blank, and the text behind that blank (a single blank
// when there is none). Nothing for a blank line.
struct LookupLine {
  std::string_view name;
  std::string_view description;
};
std::optional<LookupLine> ReadLookupLine(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  line.remove_prefix(first);
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos || blank + 1 == line.size())
    return LookupLine{line.substr(0, blank), " "};
  return LookupLine{line.substr(0, blank), line.substr(blank + 1)};
}

// Notes the line's description unless an earlier line has the name: the
// first line of a name is the one a lookup finds.
void InsertDescription(std::string_view line,
                       std::unordered_map<std::string, std::string>* descriptions) {
  if (const std::optional<LookupLine> read = ReadLookupLine(line))
    descriptions->try_emplace(ToLowerAscii(read->name), read->description);
}

// Reads dir's listing into *known. false when it cannot be appended to
// (see TakesAppends) or cannot be examined or read.
bool LoadListing(const std::string& dir, KnownListing* known) {
  const std::optional<std::string> path = FindPathNoCase(dir, kFilesBbsName);
  if (!path) {
    known->path = JoinPath(dir, kFilesBbsName);
    return true;
  }
  known->path = *path;
  // Stamp first, then read: a change while we read shows at the next use.
  known->stamp = StampOf(*path);
  if (!known->stamp || !TakesAppends(*known->stamp)) return false;
  const std::optional<std::string> text = ReadWholeFile(*path);
  if (!text || !TakesAppends(*text)) return false;
  // A line at a time, without a vector of them: a big listing is read once
  // per run, and that is all it costs.
  std::string_view rest = *text;
  known->names.Reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n')) + 64);
  while (!rest.empty()) InsertEntryName(TakeLine(&rest), &known->names);
  return true;
}

// The listing of dir as it is now, read again only when it changed since we
// last saw it; nullptr when it must be rewritten rather than appended to.
KnownListing* CurrentListing(const std::string& dir) {
  auto found = knownListings.find(dir);
  if (found != knownListings.end() && found->second.stamp) {
    KnownListing& known = found->second;
    const std::optional<FileStamp> now = StampOf(known.path);
    if (now && (known.mtimeKnown ? *now == *known.stamp : SameFileAndSize(*now, *known.stamp))) {
      return &known;
    }
  }
  // Changed by someone else: what we knew of it goes, and it is read anew.
  if (found != knownListings.end()) ForgetListing(dir);
  KnownListing fresh;
  if (!LoadListing(dir, &fresh)) return nullptr;
  KnownListing& slot = knownListings[dir];
  slot = std::move(fresh);
  return &slot;
}

enum class AppendResult { Appended, Failed, NeedsRewrite };

// Listings held open at once: a run over many areas closes them all when it
// would hold more.
constexpr std::size_t kOpenListingsLimit = 128;

// Appends line to the listing through the file held open for the batch,
// opening it at the first append (never creating it, never through a
// link). The stamp follows the append without another look at the file.
bool AppendThroughHeldFile(KnownListing* listing, const std::string& line, std::string* err) {
  if (listing->file == nullptr) {
    if (openListings >= kOpenListingsLimit) CloseListingFiles();
    auto opened = std::make_unique<AppendOnlyFile>();
    if (!opened->OpenExisting(listing->path, err)) return false;
    listing->file = std::move(opened);
    ++openListings;
  }
  if (!listing->file->Append(line, err)) return false;
  NoteDeferredWrite(listing->path);
  listing->stamp->size += line.size();
  listing->mtimeKnown = false;
  return true;
}

// The common case of the tick run: an entry for a name the listing does not
// hold yet is appended as one CR LF line, with no read of the listing (FILES.BAK
// stays the backup of the last rewrite). The append is durable with the
// run's batch, as the rewrite is; outside a batch the rewrite with its own
// fsync is used. A short write is cut back off, so a failure leaves the
// listing as it was.
AppendResult AppendEntry(const std::string& dir, const std::string& name,
                         const std::optional<std::string>& description, int charLimit,
                         bool withCounter, std::string* err) {
  if (!DeferredSyncOn()) return AppendResult::NeedsRewrite;
  std::string line = FormatFilesBbsEntry(name, description, charLimit, withCounter);
  if (BreaksLine(line)) return AppendResult::NeedsRewrite;
  KnownListing* listing = CurrentListing(dir);
  if (listing == nullptr || listing->names.Contains(NameKeyNoCase(name)))
    return AppendResult::NeedsRewrite;
  const std::uint64_t sizeBefore = listing->stamp ? listing->stamp->size : 0;
  line += "\r\n";
  if (listing->stamp) {
    // The listing is there and is the one we know: the line goes through
    // the file held open for the batch.
    if (!AppendThroughHeldFile(listing, line, err)) {
      ForgetListing(dir);
      return AppendResult::Failed;
    }
    line.resize(line.size() - 2);
    InsertEntryName(line, &listing->names);
    if (listing->descriptions) InsertDescription(line, &*listing->descriptions);
    return AppendResult::Appended;
  }
  if (!AppendRecord(listing->path, line, err)) {
    ForgetListing(dir);
    return AppendResult::Failed;
  }
  // Anything but our own line added since the stamp (another writer between
  // the stamp and the append) means reading the listing again next time.
  const std::optional<FileStamp> stamp = StampOf(listing->path);
  if (!stamp || stamp->size != sizeBefore + line.size()) {
    ForgetListing(dir);
    return AppendResult::Appended;
  }
  listing->stamp = stamp;
  line.resize(line.size() - 2);
  InsertEntryName(line, &listing->names);
  if (listing->descriptions) InsertDescription(line, &*listing->descriptions);
  return AppendResult::Appended;
}

std::optional<std::string> FindDescription(
    const std::unordered_map<std::string, std::string>& descriptions, std::string_view name) {
  const auto found = descriptions.find(ToLowerAscii(name));
  if (found == descriptions.end()) return std::nullopt;
  return found->second;
}

// FilesBbsLookup in a listing we know: its descriptions are read once and
// then follow our appends.
std::optional<std::string> LookUpKnown(KnownListing* listing, std::string_view name) {
  if (!listing->stamp || name.empty()) return std::nullopt;
  if (!listing->descriptions) {
    const std::optional<std::string> text = ReadWholeFile(listing->path);
    if (!text) return std::nullopt;
    std::unordered_map<std::string, std::string> descriptions;
    for (std::string_view line : SplitTextLines(*text)) InsertDescription(line, &descriptions);
    // Kept only when what we read is what the stamp stands for.
    if (StampOf(listing->path) != listing->stamp) return FindDescription(descriptions, name);
    listing->descriptions = std::move(descriptions);
  }
  return FindDescription(*listing->descriptions, name);
}

}  // namespace

void ResetListingCache() {
  knownListings.clear();
  openListings = 0;
}

void CloseListingFiles() {
  for (auto& [dir, listing] : knownListings) {
    if (listing.file == nullptr) continue;
    listing.file.reset();
    // What our appends left is checked against a full stamp again.
    listing.stamp = StampOf(listing.path);
    listing.mtimeKnown = true;
  }
  openListings = 0;
}

std::string FormatFilesBbsEntry(std::string_view name,
                                const std::optional<std::string>& description, int charLimit,
                                bool withCounter) {
  const std::size_t maxLine =
      MainSettings.maxDescLen > 0 ? static_cast<std::size_t>(MainSettings.maxDescLen) - 1 : 0;
  std::string line(name);
  const int column = MainSettings.downloadCounterColumn;
  if (column > 1 && line.size() < static_cast<std::size_t>(column - 1)) {
    line.resize(static_cast<std::size_t>(column - 1), ' ');
  } else {
    // Also a name that fills the column gets its blank: without it the name
    // and the counter or description would run together into one word.
    line += ' ';
  }
  if (withCounter && MainSettings.downloadCounter) {
    line += *MainSettings.downloadCounter;
    line += ' ';
  }
  if (!description) return line;
  // The blank behind the name column counts as written, so a description's
  // leading blanks and line ends do not double it.
  bool lastWasBlank = true;
  for (const char c : *description) {
    if (line.size() >= maxLine) break;
    if (c == kCtrlZ || c == '\0') break;  // NUL: a DIZ is text, nothing follows it
    // A control character (^A of a kludge, a tab, an escape) shows as a
    // blank: a BBS would print it raw.
    const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    if (c == ' ' || control) {
      if (lastWasBlank) continue;
      line += ' ';
      lastWasBlank = true;
      continue;
    }
    if (static_cast<unsigned char>(c) >= static_cast<unsigned>(charLimit < 0 ? 0 : charLimit)) {
      continue;
    }
    line += c;
    lastWasBlank = false;
  }
  return line;
}

bool FilesBbsUpdate(const std::string& dir, const std::optional<std::string>& name,
                    const std::optional<std::string>& replacesName,
                    const std::optional<std::string>& description, int charLimit,
                    bool withCounter, std::string* err) {
  std::vector<std::string> removeNames;
  if (replacesName && !(name && EqualsNoCase(*name, *replacesName)))
    removeNames.push_back(*replacesName);
  if (name && removeNames.empty()) {
    switch (AppendEntry(dir, *name, description, charLimit, withCounter, err)) {
      case AppendResult::Appended:
        return true;
      case AppendResult::Failed:
        return false;
      case AppendResult::NeedsRewrite:
        break;
    }
  }
  std::vector<FilesBbsEntry> add;
  if (name) add.push_back(FilesBbsEntry{*name, description});
  return FilesBbsEdit(dir, removeNames, add, charLimit, withCounter, err);
}

bool FilesBbsEdit(const std::string& dir, const std::vector<std::string>& removeNames,
                  const std::vector<FilesBbsEntry>& add, int charLimit, bool withCounter,
                  std::string* err) {
  const std::string bbsPath = PathForWrite(dir, kFilesBbsName);
  const std::string bakPath = PathForWrite(dir, kFilesBakName);
  const std::string tempPath = PathForWrite(dir, kFilesTempName);
  if (FileExists(bbsPath) && IsReadOnly(bbsPath)) (void)ClearReadOnly(bbsPath);
  if (FileExists(bakPath) && IsReadOnly(bakPath)) (void)ClearReadOnly(bakPath);

  // An existing listing that cannot be read must not be replaced by one
  // holding only the new entries.
  std::optional<std::string> old = ReadListing(dir, err);
  if (!old) return false;

  // One set of names, so that editing many entries reads each line once.
  std::unordered_set<std::string> dropped;
  for (const std::string& removed : removeNames) {
    if (!removed.empty()) dropped.insert(ToLowerAscii(removed));
  }
  for (const FilesBbsEntry& entry : add) {
    if (!entry.name.empty()) dropped.insert(ToLowerAscii(entry.name));
  }

  const std::size_t maxLen = MainSettings.maxDescLen;
  std::string text;
  text.reserve(old->size() + 256 * add.size());
  for (std::string_view line : SplitTextLines(*old)) {
    const std::size_t ctrlZ = line.find(kCtrlZ);
    if (ctrlZ == 0) break;  // the end mark of an old text file
    if (ctrlZ != std::string_view::npos) line = line.substr(0, ctrlZ);
    if (dropped.count(ToLowerAscii(EntryName(line))) != 0) continue;
    if (line.size() > maxLen) line = line.substr(0, maxLen);
    text += line;
    text += "\r\n";
  }
  for (const FilesBbsEntry& entry : add) {
    text += FormatFilesBbsEntry(entry.name, entry.description, charLimit, withCounter);
    text += "\r\n";
  }

  AtomicWriteOptions options;
  options.tempPath = tempPath;
  options.backupPath = bakPath;
  // Within a tick run the listing is made durable with the batch of
  // received files it describes.
  options.deferSync = true;
  // The names are not gathered here, which would slow down every rewrite:
  // the next append reads the new listing once.
  ForgetListing(dir);
  return WriteFileAtomic(bbsPath, text, err, options);
}

std::optional<std::vector<FilesBbsEntry>> FilesBbsEntries(const std::string& dir) {
  std::optional<std::string> path = FindPathNoCase(dir, kFilesBbsName);
  if (!path) return std::nullopt;
  std::optional<std::string> text = ReadWholeFile(*path);
  if (!text) return std::nullopt;
  std::vector<FilesBbsEntry> entries;
  for (std::string_view line : SplitTextLines(*text)) {
    const std::size_t ctrlZ = line.find(kCtrlZ);
    if (ctrlZ == 0) break;
    if (ctrlZ != std::string_view::npos) line = line.substr(0, ctrlZ);
    const std::string_view name = EntryName(line);
    if (name.empty()) continue;
    std::string_view description = line.substr(name.size());
    if (!description.empty()) description.remove_prefix(1);
    entries.push_back(
        FilesBbsEntry{std::string(name), std::string(description.empty() ? " " : description)});
  }
  return entries;
}

std::optional<std::string> FilesBbsLookup(const std::string& dir, std::string_view name) {
  if (KnownListing* known = CurrentListing(dir)) return LookUpKnown(known, name);
  std::optional<std::string> path = FindPathNoCase(dir, kFilesBbsName);
  if (!path) return std::nullopt;
  std::optional<std::string> text = ReadWholeFile(*path);
  if (!text || name.empty()) return std::nullopt;
  for (std::string_view line : SplitTextLines(*text)) {
    const std::optional<LookupLine> read = ReadLookupLine(line);
    if (read && EqualsNoCase(read->name, name)) return std::string(read->description);
  }
  return std::nullopt;
}

bool IsKillFile(std::string_view fileName) {
  if (!MainSettings.killFileExt) return false;
  const std::string suffix = "." + *MainSettings.killFileExt;
  return fileName.size() >= suffix.size() &&
         EqualsNoCase(fileName.substr(fileName.size() - suffix.size()), suffix);
}

namespace {

std::optional<std::string> ArchiverFor(std::string_view fileName,
                                       const ArchiverCommands& archivers) {
  std::optional<std::string> archiver;
  if (StrFindNoCase(fileName, ".ZIP")) archiver = archivers.zip;
  if (StrFindNoCase(fileName, ".ARJ")) archiver = archivers.arj;
  if (StrFindNoCase(fileName, ".LZH")) archiver = archivers.lzh;
  if (StrFindNoCase(fileName, ".RAR")) archiver = archivers.rar;
  return archiver;
}

// A description is a few lines of text; anything larger is no FILE_ID.DIZ.
constexpr std::uint64_t kMaxDizBytes = 64 * 1024;

std::string DropCrBeforeLf(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
}

}  // namespace

std::optional<std::string> ReadExtractedDiz(const std::string& dir) {
  const std::optional<std::string> diz = FindPathNoCase(dir, kFileIdDizName);
  if (!diz) return std::nullopt;
  // Only a regular file of modest size, never what a link names.
  const std::optional<std::string> bytes = ReadRegularFile(*diz, kMaxDizBytes);
  if (!bytes) {
    ReportError("FILE_ID.DIZ not used: not a regular file of at most 64 KB");
    return std::nullopt;
  }
  if (bytes->empty()) return std::nullopt;
  return DropCrBeforeLf(*bytes);
}

std::optional<std::string> ExtractFileIdDiz(const std::string& archivePath,
                                            const ArchiverCommands& archivers,
                                            const std::string& tempDir) {
  const std::string fileName = BaseName(archivePath);
  std::optional<std::string> archiver = ArchiverFor(fileName, archivers);
  if (!archiver || archiver->empty()) return std::nullopt;
  if (fileName.find_first_of(kUnsafeNameChars) != std::string::npos) return std::nullopt;
  if (tempDir.empty() || !MakeDirectories(tempDir)) return std::nullopt;

  // A fresh directory of its own: nothing the archive holds can land on an
  // existing file, and nothing left from another run is taken for its DIZ.
  std::string err;
  const std::optional<std::string> privateDir = MakePrivateDirectory(tempDir, ".diz", &err);
  if (!privateDir) {
    ReportError(err);
    return std::nullopt;
  }
  const UnpackLimits limits{MainSettings.unpackMaxFiles, MainSettings.unpackMaxBytes};
  ProgramResult run = RunCommandLimited(
      *archiver, {AbsolutePath(archivePath), std::string(kFileIdDizName)}, *privateDir, limits);
  std::optional<std::string> result;
  if (!run.started) {
    ReportError(run.error);
  } else if (run.stopped) {
    ReportError(FormatText("FILE_ID.DIZ of '%s' not used: the unpack went beyond its limits",
                        fileName.c_str()));
  } else {
    result = ReadExtractedDiz(*privateDir);
  }
  (void)RemoveTree(*privateDir);
  return result;
}

void GatherLongDescription(TicRecord& tic, std::string_view flags, const std::string& areaDir,
                           const ArchiverCommands& archivers, const std::string& tempDir) {
  tic.longDescription.reset();
  if (tic.file && StrFindNoCase(flags, "Diz")) {
    tic.longDescription = ExtractFileIdDiz(JoinPath(areaDir, *tic.file), archivers, tempDir);
  }
  if (tic.longDescription || !tic.longDescLines || tic.longDescLines->empty()) return;
  if (StrFindNoCase(flags, "NoLdesc")) return;
  std::string text;
  for (std::string_view line : SplitTextLines(*tic.longDescLines)) {
    if (line.empty()) continue;
    if (line.size() > 6) text += line.substr(6);
    text += '\n';
  }
  tic.longDescription = std::move(text);
}

bool HandleKillFile(const TicRecord& tic, std::string_view areaTag, const std::string& areaDir) {
  bool ok = true;
  if (tic.replaces) {
    ok = FilesBbsUpdate(areaDir, std::nullopt, tic.replaces, std::nullopt, 0, false);
  }
  LogAndPrint(FormatText(kKillFileMessage, tic.file ? tic.file->c_str() : "",
                     tic.replaces ? tic.replaces->c_str() : "",
                     std::string(areaTag).c_str()));
  return ok;
}

}  // namespace zorvik
