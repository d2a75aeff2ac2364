// The file listing of an area directory: FILES.BBS.
//
// Every file area directory holds a FILES.BBS with one entry line per file,
// "NAME description" (a name column and a download counter when configured).
// This module owns that file: it adds, replaces and removes entries
// (FilesBbsUpdate), finds a file's description (FilesBbsLookup), gathers the
// long description of an imported file from the FILE_ID.DIZ inside its
// archive or from the TIC's Ldesc lines (GatherLongDescription), and handles
// kill files (HandleKillFile).
//
// Every operation takes the area directory explicitly. Names inside it are
// found without regard to letter case: an existing files.bbs is updated, never
// shadowed by a second FILES.BBS. An edit rewrites FILES.BBS as a whole:
// the new text goes to FILES.TM$, which is flushed; then the old listing
// becomes FILES.BAK (the previous FILES.BAK is dropped) and FILES.TM$ is
// renamed over FILES.BBS. FILES.BBS exists throughout, so a process killed at
// any moment leaves the old or the new listing, never a half-written one.
//
// The one exception is the tick run's common case, a new entry for a name
// the listing does not hold yet: within a deferred-sync batch (see
// platform/fs.h) it is appended as one line (AppendRecord: a short write is
// cut back off) and made durable with the batch, so that importing a file
// does not cost more in an area that already lists thousands. What that
// means for a sysop: such an append leaves FILES.BAK alone (it stays the
// backup of the last rewrite), and the older lines of the listing are not
// cut to MaxDescLen by it (the appended line already is). To know which names
// are listed, the run keeps each area's entry names in memory, read once and
// read again after a rewrite or whenever FILES.BBS is not as we last saw or
// left it (another program changed or replaced it: device, inode, size and
// modification time are compared). A listing that holds a Ctrl-Z, does not end with a line end,
// is read-only or a link, or cannot be read is rewritten instead; the
// rewrite leaves it clean for the appends that follow. FilesBbsLookup keeps
// the descriptions of such a listing the same way, read at its first lookup.
//
// Settings used: MainSettings.maxDescLen, downloadCounter and
// downloadCounterColumn. The callers pass the archiver commands and the
// directory FILE_ID.DIZ is extracted in. The tick run, hatch and send all
// use this module, so it lies below both the tick run and distribution.
#ifndef ZORVIK_LISTING_FILES_BBS_H_
#define ZORVIK_LISTING_FILES_BBS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

struct TicRecord;

inline constexpr std::string_view kFilesBbsName = "FILES.BBS";
inline constexpr std::string_view kFilesBakName = "FILES.BAK";
inline constexpr std::string_view kFilesTempName = "FILES.TM$";
inline constexpr std::string_view kFileIdDizName = "FILE_ID.DIZ";

// Rewrites dir's FILES.BBS: removes the entries of name and of replacesName
// (replacesName counts as absent when it equals name, any case) and, when
// name is given, appends a new entry for it with description flattened into
// one line (runs of blanks and line ends become one blank; characters whose
// code is not below charLimit are dropped; a Ctrl-Z ends it; the line holds
// at most MaxDescLen - 1 characters). withCounter puts the download counter
// text into the new entry when one is configured. Kept lines are cut to
// MaxDescLen characters; Ctrl-Z characters never survive. A missing FILES.BBS
// counts as empty. Returns false, with FILES.BBS unchanged and *err (if
// given) saying why, when an existing FILES.BBS cannot be read or the new
// listing cannot be written and put in place.
//
// An entry of a name is a line that begins with that name (any case)
// followed by a blank, a tab or the end of the line; so adding FOO.ZI never
// removes the entry of FOO.ZIP.
//
// While deferred sync is on, a name not listed yet (with no replacesName, or
// one equal to name) is appended instead of rewriting, as described above:
// the listing then gains the one CR LF line and nothing else changes.
[[nodiscard]] bool FilesBbsUpdate(const std::string& dir, const std::optional<std::string>& name,
                                  const std::optional<std::string>& replacesName,
                                  const std::optional<std::string>& description, int charLimit,
                                  bool withCounter, std::string* err = nullptr);

// Forgets the entry names kept of every listing (see above); for a new run
// in the same process and for tests. Nothing else depends on calling it: a
// listing that changed is read again anyway.
void ResetListingCache();

// Closes the listings a tick run's batch held open for its appends (each
// FILES.BBS is opened once per batch, and the next batch looks at it anew).
void CloseListingFiles();

// An entry that FilesBbsEdit appends.
struct FilesBbsEntry {
  std::string name;
  std::optional<std::string> description;
};

// FilesBbsUpdate for many files in one rewrite: removes the entries of every
// name in removeNames and in add, then appends add's entries in their order,
// each formatted as FilesBbsUpdate formats its new entry. The same safe
// rewrite, kept lines and results as FilesBbsUpdate. Each line is looked at
// once, so the cost grows with the listing plus the names, not their product.
[[nodiscard]] bool FilesBbsEdit(const std::string& dir, const std::vector<std::string>& removeNames,
                                const std::vector<FilesBbsEntry>& add, int charLimit,
                                bool withCounter, std::string* err = nullptr);

// The entries of dir's FILES.BBS in file order: for every line that does
// not begin with a blank or tab (those continue the entry above), the name up
// to the first blank or tab and the description behind that separator (a
// single blank when nothing follows). Empty lines are skipped; a Ctrl-Z ends
// its line, and one at the start of a line ends the listing (as FilesBbsEdit
// reads it). nullopt when FILES.BBS is missing or cannot be read.
std::optional<std::vector<FilesBbsEntry>> FilesBbsEntries(const std::string& dir);

// The description of name in dir's FILES.BBS: the text behind the first
// blank of the first line whose first word equals name (any case), leading
// blanks and tabs of the line skipped. A line with no text behind its name
// gives a single blank. nullopt when FILES.BBS cannot be read or lists no
// such name.
std::optional<std::string> FilesBbsLookup(const std::string& dir, std::string_view name);

// The entry line that FilesBbsUpdate appends for name (without its line
// end); exposed for the callers that show listings.
std::string FormatFilesBbsEntry(std::string_view name,
                                const std::optional<std::string>& description, int charLimit,
                                bool withCounter);

// True when KillFileExt is configured and fileName ends with "." and that
// extension (any case).
bool IsKillFile(std::string_view fileName);

// The archiver command prefixes of [MAIN] (ZIP, ARJ, LZH, RAR).
struct ArchiverCommands {
  std::optional<std::string> zip;
  std::optional<std::string> arj;
  std::optional<std::string> lzh;
  std::optional<std::string> rar;
};

// The FILE_ID.DIZ inside the archive at archivePath, its CR LF line ends made
// LF. The archiver is chosen by the archive's name: ".ZIP", ".ARJ", ".LZH",
// ".RAR" tested in this order as substrings in any case, the last match
// winning; it runs without a shell in tempDir (created when missing) with the
// archive's absolute path and "FILE_ID.DIZ" as its last arguments, and its
// exit status is not looked at. The extracted file (any letter case) is
// read.
// nullopt when no archiver fits or is configured, the name holds a blank, a
// double quote or one of & | < > ^ % ( ), or no non-empty DIZ came out. An
// archiver that cannot be started is written to the log.
std::optional<std::string> ExtractFileIdDiz(const std::string& archivePath,
                                            const ArchiverCommands& archivers,
                                            const std::string& tempDir);

// The archive is unpacked into a fresh private directory under tempDir
// (removed afterwards, whatever it holds) within the UnpackMaxFiles and
// UnpackMaxKB limits; its FILE_ID.DIZ is read only when it is a regular
// file (never through a link) of at most 64 KB. ReadExtractedDiz is that
// last step: the text of FILE_ID.DIZ (any letter case) in dir, CR LF turned
// into LF, or nothing.
std::optional<std::string> ReadExtractedDiz(const std::string& dir);

// Gathers the long description of a file just imported into areaDir and
// stores it in tic.longDescription: with Diz in flags from the FILE_ID.DIZ of
// the archive (the archiver chosen by the name: .ZIP, .ARJ, .LZH, .RAR, the
// last match winning; run without a shell in tempDir, the DIZ file
// deleted afterwards; an empty DIZ counts as none), else from the TIC's
// Ldesc lines (each without "Ldesc " and followed by LF) unless flags contain
// NoLdesc. Leaves tic.longDescription absent when there is none.
void GatherLongDescription(TicRecord& tic, std::string_view flags, const std::string& areaDir,
                           const ArchiverCommands& archivers, const std::string& tempDir);

// A kill file only orders the removal of an older file: removes the entry of
// the TIC's Replaces from areaDir's FILES.BBS and reports "KillFileExt ->
// '%s' only removes '%s' in area '%s' !". The import has already deleted the
// replaced file; the kill file itself goes on to the downlinks as a passthru
// file. Returns false when FILES.BBS could not be rewritten.
bool HandleKillFile(const TicRecord& tic, std::string_view areaTag, const std::string& areaDir);

}  // namespace zorvik

#endif  // ZORVIK_LISTING_FILES_BBS_H_
