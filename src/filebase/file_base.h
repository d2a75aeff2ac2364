// The file base: an SQLite database that remembers every file the node
// stored in an area, where it came from, where it went and when it left.
//
// FILES.BBS stays what BBSes read and the area directories hold the files;
// the base is never the only copy of anything: `zorvik reindex` rebuilds it
// from the areas. It lives at the [MAIN] key FileBase (default "zorvik.db"
// in HoldDir), in WAL mode, with a schema version table; an older schema is
// migrated in place when the base is opened, a newer one is refused.
//
// Protocol: the first call of any function here opens the base (from the
// loaded [MAIN] settings); a base that cannot be opened or written is
// reported once (ReportWarning, naming the path and SQLite's reason) and the
// run goes on without it. Writes gather in one open transaction until
// FileBaseCommit(): the tick run commits once per batch, after the batch's
// files are durable in the areas and before the received files leave the
// inbound, so that a run cut off in between redoes the batch and the base
// catches up. Every write is idempotent: a file is one "current" record per
// area and name (any letter case); noting it again with the same size and
// SHA-256 only refreshes it, other bytes under that name mark the old
// record replaced and start a new one.
//
// Callers: the tick run (arrivals, Replaces, downlinks), send and the
// robot's rescans (downlinks), chkold (moved, removed), DupeCheck Content
// (FileBaseFindContent), reindex, and the read commands (find, recent,
// stats) and the listings (FileBaseAreaFiles, FileBaseTraffic).
#ifndef ZORVIK_FILEBASE_FILE_BASE_H_
#define ZORVIK_FILEBASE_FILE_BASE_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

// The schema this program writes; FileBaseOpen migrates older bases to it.
inline constexpr int kFileBaseSchemaVersion = 4;

// The file name of the base in HoldDir when FileBase is not configured.
inline constexpr char kFileBaseDefaultName[] = "zorvik.db";

// One file as the base knows it.
struct KnownFile {
  std::string area;         // area tag as configured
  std::string name;         // name in the area directory
  std::string longName;     // the TIC's Lfile, empty when none
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
  std::string sha256;       // 64 lower-case hexadecimal digits
  std::string description;  // as listed (long description when there was one)
  std::string origin;       // the TIC's Origin address, empty for a local file
  std::string uplink;       // the node it came from, empty when hatched here
  std::time_t arrived = 0;
  std::optional<std::time_t> gone;  // when it left the area
  std::string goneHow;              // "replaced", "moved" or "removed"
  std::vector<std::string> downlinks;  // the nodes it was sent to
};

// The size, CRC-32 and SHA-256 of one file, taken in one read.
struct FileDigest {
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
  std::string sha256;
};

// Reads path once for its size, CRC-32 and SHA-256 (sha256 stays empty
// when withSha256 is false); nullopt when it cannot be read.
std::optional<FileDigest> DigestFile(const std::string& path, bool withSha256 = true);
// The same from a received file held open, read from its start.
class ReceivedFile;
std::optional<FileDigest> DigestFile(const ReceivedFile& file, bool withSha256);

// The digest a check of a received file took (the tick run's Crc read) is
// kept for the file at path until another file's digest is kept, so that
// the base needs no second read. KeptDigest answers only for that path.
void KeepDigest(const std::string& path, const FileDigest& digest);
std::optional<FileDigest> KeptDigest(const std::string& path);

// The base's path from the loaded [MAIN] settings: FileBase, or
// "zorvik.db" in HoldDir.
std::string FileBasePath();

// The word of FileBase that turns the base off: nothing is recorded, the
// read commands refuse, DupeCheck Content finds no earlier file.
inline constexpr char kFileBaseOff[] = "Off";

// Whether the loaded [MAIN] settings turn the base off (FileBase Off).
bool FileBaseIsOff();

// Opens the base when it is not open yet: creates it, or migrates an older
// schema. Returns false (and reports it once) when the base cannot be used;
// false without a report when it is off.
bool FileBaseOpen();

// Commits the open transaction, if any. Returns false, reported, when the
// commit failed (the base then lags behind the areas until the next run or
// reindex; nothing else is lost).
bool FileBaseCommit();

// Commits and closes the base (at the end of a command; tests).
void FileBaseClose();

// --- Writes -------------------------------------------------------------

// A file now stored in area under file.name (arrived, hatched or found by
// reindex). file.downlinks are noted as sent at file.arrived. A current
// record with the same bytes keeps its arrival; refresh false keeps the
// rest of it too (reindex: the listing knows less than the TIC did).
// Returns whether the base took it.
bool FileBaseNoteFile(const KnownFile& file, bool refresh = true);

// The file at path (in area's directory) was sent to downlink at when.
// A file the base does not know yet is noted first (arrived: its date).
bool FileBaseNoteSent(const std::string& area, const std::string& path,
                      const std::string& downlink, std::time_t when);

// The file name left fromArea for toArea, where it now lies at toPath: the
// record in fromArea is marked "moved" and toArea gets a current record that
// keeps what the base knew (origin, uplink, description), arrived at when.
bool FileBaseNoteMoved(const std::string& fromArea, const std::string& name,
                       const std::string& toArea, const std::string& toPath, std::time_t when);

// The current record of name in area left it ("replaced", "moved",
// "removed") at when. Nothing happens when the base has no such record.
bool FileBaseNoteGone(const std::string& area, const std::string& name, const std::string& how,
                      std::time_t when);

// Marks "replaced" every current record of area that pattern stands for
// (a TIC Replaces value, wildcards allowed; TicNameMatches) whose file is no
// longer in areaDir, except the record of keepName.
bool FileBaseNoteReplaced(const std::string& area, const std::string& pattern,
                          const std::string& areaDir, const std::string& keepName,
                          std::time_t when);

// Marks "removed" every current record of area whose file is not in
// areaDir (any letter case); *marked, when given, gets their number.
bool FileBaseNoteAbsent(const std::string& area, const std::string& areaDir, std::time_t when,
                        std::size_t* marked = nullptr);

// Merges the text index of find into one piece (reindex calls it; the tick
// run's small additions are merged as they come).
bool FileBaseTidy();

// --- Reads (for the commands and the listings) ---------------------------

// The current files of area (any letter case of the tag), by name.
std::vector<KnownFile> FileBaseAreaFiles(const std::string& area);

// Every current file, by area and name.
std::vector<KnownFile> FileBaseAllFiles();

// The current files whose name, long name or description holds every one
// of words (any letter case), newest first, at most limit of them.
std::vector<KnownFile> FileBaseFind(const std::vector<std::string>& words, std::size_t limit);

// The current files that arrived at or after since, newest first; only
// those of area when it is not empty.
std::vector<KnownFile> FileBaseRecent(std::time_t since, const std::string& area);

// A current file of one of areas (tags, any letter case) with this size and
// SHA-256, other than the record of exceptName in exceptArea.
std::optional<KnownFile> FileBaseFindContent(const std::vector<std::string>& areas,
                                            std::uint64_t size, const std::string& sha256,
                                            const std::string& exceptArea,
                                            const std::string& exceptName);

// Traffic of one day for one area or node.
struct DailyTraffic {
  std::string key;  // area tag (ByArea) or node address (ByNode)
  std::string day;  // "YYYY-MM-DD", local time
  std::uint64_t receivedFiles = 0;
  std::uint64_t receivedBytes = 0;
  std::uint64_t sentFiles = 0;
  std::uint64_t sentBytes = 0;
};

// ByArea: what arrived in each area and what was sent of it; ByNode: what
// came from each uplink (received) and went to each downlink (sent).
enum class TrafficBy { Area, Node };

// One row per key and day that saw traffic, over the days days up to now
// (today included), by key and day. Days without traffic have no row.
std::vector<DailyTraffic> FileBaseTraffic(TrafficBy by, int days, std::time_t now);

// The sums of FileBaseTraffic(ByNode) over the days, one row per node
// (day empty), by node.
std::vector<DailyTraffic> FileBaseNodeTotals(int days, std::time_t now);

}  // namespace zorvik

#endif  // ZORVIK_FILEBASE_FILE_BASE_H_
