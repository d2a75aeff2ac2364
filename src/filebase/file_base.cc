#include "filebase/file_base.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

#include "core/address.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/crc32.h"
#include "platform/fs.h"
#include "tic/sha256.h"
#include "tic/tic_file.h"

namespace zorvik {

namespace {

constexpr char kBaseUnusable[] = "the file base '%s' cannot be used: %s (zorvik reindex rebuilds it)";
constexpr char kBaseNewer[] = "schema version %d, newer than this program's %d";

// Schema steps: kSchemaSteps[i] takes a base from version i to i + 1.
// A base of an older version runs the steps it lacks inside one transaction.
constexpr const char* kSchemaSteps[] = {
    // 0 -> 1
    "CREATE TABLE files("
    " id INTEGER PRIMARY KEY,"
    " area TEXT NOT NULL, area_key TEXT NOT NULL,"
    " name TEXT NOT NULL, name_key TEXT NOT NULL,"
    " long_name TEXT NOT NULL DEFAULT '',"
    " size INTEGER NOT NULL, crc32 INTEGER NOT NULL, sha256 TEXT NOT NULL,"
    " description TEXT NOT NULL DEFAULT '',"
    " origin TEXT NOT NULL DEFAULT '', uplink TEXT NOT NULL DEFAULT '',"
    " arrived INTEGER NOT NULL,"
    " gone INTEGER, gone_how TEXT);"
    "CREATE UNIQUE INDEX files_current ON files(area_key, name_key) WHERE gone IS NULL;"
    "CREATE INDEX files_content ON files(size, sha256) WHERE gone IS NULL;"
    "CREATE INDEX files_arrived ON files(arrived);"
    "CREATE TABLE sends("
    " file_id INTEGER NOT NULL REFERENCES files(id),"
    " downlink TEXT NOT NULL, sent INTEGER NOT NULL,"
    " PRIMARY KEY(file_id, downlink));"
    "CREATE INDEX sends_sent ON sends(sent);",
};
static_assert(std::size(kSchemaSteps) == kFileBaseSchemaVersion);

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

struct BaseState {
  Db db;
  std::string path;
  bool failed = false;      // reported once; the run goes on without the base
  bool inTransaction = false;
};
BaseState base;

struct DigestMemo {
  std::string path;
  FileDigest digest;
};
DigestMemo keptDigest;

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A node as the base keeps it: "zone:net/node[.point]", whatever form
// the configuration or the TIC wrote it in; other text as it is.
std::string NodeText(const std::string& text) {
  FidoAddress address;
  if (text.empty() || !ParseAddressRelative(text, &address, MainSettings.mainAddress)) return text;
  const std::string formatted = FormatAddress(address);
  return formatted.empty() ? text : formatted;
}

// Reports the first failure of the run and stops using the base.
bool Fail(std::string_view reason) {
  if (!base.failed) {
    KeepWorkForNextRun(FormatText(kBaseUnusable, base.path.c_str(), std::string(reason).c_str()));
  }
  base.failed = true;
  base.inTransaction = false;
  base.db.reset();
  return false;
}

bool FailDb() { return Fail(base.db ? sqlite3_errmsg(base.db.get()) : "out of memory"); }

bool Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(base.db.get(), sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  const std::string reason = message ? message : "unknown error";
  sqlite3_free(message);
  return Fail(reason);
}

Stmt Prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(base.db.get(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    (void)FailDb();
    return nullptr;
  }
  return Stmt(stmt);
}

void BindText(sqlite3_stmt* stmt, int index, std::string_view text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void BindInt(sqlite3_stmt* stmt, int index, std::int64_t value) {
  sqlite3_bind_int64(stmt, index, value);
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

// Steps a statement that returns no rows.
bool Run(sqlite3_stmt* stmt) {
  if (stmt == nullptr) return false;
  if (sqlite3_step(stmt) == SQLITE_DONE) return true;
  return FailDb();
}

int SchemaVersion() {
  Stmt stmt = Prepare("SELECT version FROM schema_version");
  if (!stmt) return -1;
  return sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int(stmt.get(), 0) : 0;
}

bool Migrate() {
  if (!Exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)")) return false;
  const int version = SchemaVersion();
  if (version < 0) return false;
  if (version > kFileBaseSchemaVersion) {
    return Fail(FormatText(kBaseNewer, version, kFileBaseSchemaVersion));
  }
  if (version == kFileBaseSchemaVersion) return true;
  if (!Exec("BEGIN IMMEDIATE")) return false;
  for (int step = version; step < kFileBaseSchemaVersion; ++step) {
    if (!Exec(kSchemaSteps[step])) return false;
  }
  const std::string setVersion =
      FormatText("DELETE FROM schema_version; INSERT INTO schema_version VALUES(%d)",
                 kFileBaseSchemaVersion);
  return Exec(setVersion.c_str()) && Exec("COMMIT");
}

bool Begin() {
  if (!FileBaseOpen()) return false;
  if (base.inTransaction) return true;
  if (!Exec("BEGIN IMMEDIATE")) return false;
  base.inTransaction = true;
  return true;
}

constexpr char kFileColumns[] =
    "id, area, name, long_name, size, crc32, sha256, description, origin, uplink, arrived, gone,"
    " gone_how";

BaseFile ReadFileRow(sqlite3_stmt* stmt) {
  BaseFile file;
  file.area = ColumnText(stmt, 1);
  file.name = ColumnText(stmt, 2);
  file.longName = ColumnText(stmt, 3);
  file.size = static_cast<std::uint64_t>(sqlite3_column_int64(stmt, 4));
  file.crc32 = static_cast<std::uint32_t>(sqlite3_column_int64(stmt, 5));
  file.sha256 = ColumnText(stmt, 6);
  file.description = ColumnText(stmt, 7);
  file.origin = ColumnText(stmt, 8);
  file.uplink = ColumnText(stmt, 9);
  file.arrived = static_cast<std::time_t>(sqlite3_column_int64(stmt, 10));
  if (sqlite3_column_type(stmt, 11) != SQLITE_NULL) {
    file.gone = static_cast<std::time_t>(sqlite3_column_int64(stmt, 11));
  }
  file.goneHow = ColumnText(stmt, 12);
  return file;
}

// The rows of a prepared query over kFileColumns, with their downlinks.
std::vector<BaseFile> ReadFiles(sqlite3_stmt* stmt, std::size_t limit = SIZE_MAX) {
  std::vector<BaseFile> files;
  std::vector<std::int64_t> ids;
  if (stmt == nullptr) return files;
  int rc;
  while (files.size() < limit && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    ids.push_back(sqlite3_column_int64(stmt, 0));
    files.push_back(ReadFileRow(stmt));
  }
  Stmt sends = Prepare("SELECT downlink FROM sends WHERE file_id = ? ORDER BY sent, downlink");
  if (!sends) return files;
  for (std::size_t i = 0; i < files.size(); ++i) {
    sqlite3_reset(sends.get());
    BindInt(sends.get(), 1, ids[i]);
    while (sqlite3_step(sends.get()) == SQLITE_ROW) {
      files[i].downlinks.push_back(ColumnText(sends.get(), 0));
    }
  }
  return files;
}

std::optional<std::int64_t> CurrentId(const std::string& area, const std::string& name) {
  Stmt stmt = Prepare(
      "SELECT id FROM files WHERE area_key = ? AND name_key = ? AND gone IS NULL");
  if (!stmt) return std::nullopt;
  BindText(stmt.get(), 1, LowerAscii(area));
  BindText(stmt.get(), 2, LowerAscii(name));
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) return std::nullopt;
  return sqlite3_column_int64(stmt.get(), 0);
}

bool InsertSend(std::int64_t fileId, const std::string& downlink, std::time_t when) {
  Stmt stmt = Prepare("INSERT OR IGNORE INTO sends(file_id, downlink, sent) VALUES(?, ?, ?)");
  if (!stmt) return false;
  BindInt(stmt.get(), 1, fileId);
  BindText(stmt.get(), 2, NodeText(downlink));
  BindInt(stmt.get(), 3, when);
  return Run(stmt.get());
}

bool MarkGone(std::int64_t id, const std::string& how, std::time_t when) {
  Stmt stmt = Prepare("UPDATE files SET gone = ?, gone_how = ? WHERE id = ?");
  if (!stmt) return false;
  BindInt(stmt.get(), 1, when);
  BindText(stmt.get(), 2, how);
  BindInt(stmt.get(), 3, id);
  return Run(stmt.get());
}

// Refreshes the current record of file when it holds the same bytes;
// returns its id, or nullopt when there is no such record.
// Without refresh the record is only looked up.
std::optional<std::int64_t> RefreshSame(const BaseFile& file, bool refresh) {
  Stmt stmt = Prepare(
      refresh ? "UPDATE files SET area = ?1, name = ?2, long_name = ?3, description = ?4,"
                " origin = ?5, uplink = ?6, crc32 = ?7 WHERE area_key = ?8 AND name_key = ?9"
                " AND gone IS NULL AND size = ?10 AND sha256 = ?11 RETURNING id"
              : "SELECT id FROM files WHERE area_key = ?8 AND name_key = ?9"
                " AND gone IS NULL AND size = ?10 AND sha256 = ?11");
  if (!stmt) return std::nullopt;
  if (refresh) {
    BindText(stmt.get(), 1, file.area);
    BindText(stmt.get(), 2, file.name);
    BindText(stmt.get(), 3, file.longName);
    BindText(stmt.get(), 4, file.description);
    BindText(stmt.get(), 5, file.origin);
    BindText(stmt.get(), 6, NodeText(file.uplink));
    BindInt(stmt.get(), 7, file.crc32);
  }
  BindText(stmt.get(), 8, LowerAscii(file.area));
  BindText(stmt.get(), 9, LowerAscii(file.name));
  BindInt(stmt.get(), 10, static_cast<std::int64_t>(file.size));
  BindText(stmt.get(), 11, file.sha256);
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) return std::nullopt;
  const std::int64_t id = sqlite3_column_int64(stmt.get(), 0);
  (void)sqlite3_step(stmt.get());
  return id;
}

std::optional<std::int64_t> InsertFile(const BaseFile& file) {
  Stmt stmt = Prepare(
      "INSERT INTO files(area, area_key, name, name_key, long_name, size, crc32, sha256,"
      " description, origin, uplink, arrived) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!stmt) return std::nullopt;
  BindText(stmt.get(), 1, file.area);
  BindText(stmt.get(), 2, LowerAscii(file.area));
  BindText(stmt.get(), 3, file.name);
  BindText(stmt.get(), 4, LowerAscii(file.name));
  BindText(stmt.get(), 5, file.longName);
  BindInt(stmt.get(), 6, static_cast<std::int64_t>(file.size));
  BindInt(stmt.get(), 7, file.crc32);
  BindText(stmt.get(), 8, file.sha256);
  BindText(stmt.get(), 9, file.description);
  BindText(stmt.get(), 10, file.origin);
  BindText(stmt.get(), 11, NodeText(file.uplink));
  BindInt(stmt.get(), 12, file.arrived);
  if (!Run(stmt.get())) return std::nullopt;
  return sqlite3_last_insert_rowid(base.db.get());
}

// Reads are answered from a base that exists; a missing one is not created.
bool OpenForReading() { return FileBaseOpen(); }

}  // namespace

std::optional<FileDigest> DigestFile(const std::string& path) {
  Sha256 sha;
  const std::optional<std::uint32_t> crc = Crc32OfReceivedFile(
      path, [&sha](const unsigned char* data, std::size_t n) { sha.Update(data, n); });
  if (!crc) return std::nullopt;
  FileDigest digest;
  digest.crc32 = *crc;
  digest.sha256 = sha.HexDigest();
  digest.size = FileSize(path).value_or(0);
  return digest;
}

void KeepDigest(const std::string& path, const FileDigest& digest) {
  keptDigest = DigestMemo{path, digest};
}

std::optional<FileDigest> KeptDigest(const std::string& path) {
  if (keptDigest.path.empty() || keptDigest.path != path) return std::nullopt;
  return keptDigest.digest;
}

std::string FileBasePath() {
  const std::optional<std::string> section = ProfileCurrentSectionName();
  std::optional<std::string> configured;
  if (ProfileSelectSection("MAIN")) configured = ProfileGetValue("FileBase");
  if (section) (void)ProfileSelectSection(*section);
  std::string path = configured ? std::string(SkipWhiteSpace(*configured)) : std::string();
  while (!path.empty() && IsWhiteSpace(path.back())) path.pop_back();
  if (path.empty()) return AbsolutePath(HoldDirFile(kFileBaseDefaultName));
  if (path.front() != '/') path = JoinPath(DirName(ConfigPath), path);
  return AbsolutePath(path);
}

bool FileBaseOpen() {
  if (base.db) return true;
  if (base.failed) return false;
  base.path = FileBasePath();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(base.path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
  base.db.reset(db);
  if (rc != SQLITE_OK) return FailDb();
  // Another run (a robot beside a tick run) may hold the base for a moment.
  sqlite3_busy_timeout(db, 10000);
  // WAL with NORMAL synchronisation: a commit is durable at the next
  // checkpoint, and a power loss keeps the base consistent; what it loses
  // the next run redoes, as the batch's received files are still there.
  return Exec("PRAGMA journal_mode = WAL") && Exec("PRAGMA synchronous = NORMAL") &&
         Exec("PRAGMA foreign_keys = ON") && Migrate();
}

bool FileBaseCommit() {
  if (!base.db || !base.inTransaction) return !base.failed;
  base.inTransaction = false;
  return Exec("COMMIT");
}

void FileBaseClose() {
  (void)FileBaseCommit();
  base.db.reset();
  base = BaseState{};
}

bool FileBaseNoteFile(const BaseFile& file, bool refresh) {
  if (!Begin()) return false;
  std::optional<std::int64_t> id = RefreshSame(file, refresh);
  if (!id) {
    if (base.failed) return false;
    if (const std::optional<std::int64_t> old = CurrentId(file.area, file.name)) {
      if (!MarkGone(*old, "replaced", file.arrived)) return false;
    }
    id = InsertFile(file);
    if (!id) return false;
  }
  for (const std::string& downlink : file.downlinks) {
    if (!InsertSend(*id, downlink, file.arrived)) return false;
  }
  return true;
}

bool FileBaseNoteSent(const std::string& area, const std::string& path,
                      const std::string& downlink, std::time_t when) {
  if (!Begin()) return false;
  const std::string name = BaseName(path);
  std::optional<std::int64_t> id = CurrentId(area, name);
  if (!id) {
    if (base.failed) return false;
    const std::optional<FileDigest> digest = DigestFile(path);
    if (!digest) return true;  // nothing to note; the send reports its own trouble
    BaseFile file;
    file.area = area;
    file.name = name;
    file.size = digest->size;
    file.crc32 = digest->crc32;
    file.sha256 = digest->sha256;
    file.arrived = FileModTime(path).value_or(when);
    id = InsertFile(file);
    if (!id) return false;
  }
  return InsertSend(*id, downlink, when);
}

bool FileBaseNoteMoved(const std::string& fromArea, const std::string& name,
                       const std::string& toArea, const std::string& toPath, std::time_t when) {
  if (!Begin()) return false;
  const std::optional<std::int64_t> old = CurrentId(fromArea, name);
  if (!old) return !base.failed;
  const std::string movedName = BaseName(toPath);
  if (const std::optional<std::int64_t> there = CurrentId(toArea, movedName)) {
    if (!MarkGone(*there, "replaced", when)) return false;
  }
  Stmt stmt = Prepare(
      "INSERT INTO files(area, area_key, name, name_key, long_name, size, crc32, sha256,"
      " description, origin, uplink, arrived) SELECT ?, ?, ?, ?, long_name, size, crc32, sha256,"
      " description, origin, uplink, ? FROM files WHERE id = ?");
  if (!stmt) return false;
  BindText(stmt.get(), 1, toArea);
  BindText(stmt.get(), 2, LowerAscii(toArea));
  BindText(stmt.get(), 3, movedName);
  BindText(stmt.get(), 4, LowerAscii(movedName));
  BindInt(stmt.get(), 5, when);
  BindInt(stmt.get(), 6, *old);
  // The old record leaves first: the unique index allows one current record
  // per area and name, and a move may keep the area (another directory).
  return MarkGone(*old, "moved", when) && Run(stmt.get());
}

bool FileBaseNoteGone(const std::string& area, const std::string& name, const std::string& how,
                      std::time_t when) {
  if (!Begin()) return false;
  const std::optional<std::int64_t> id = CurrentId(area, name);
  if (!id) return !base.failed;
  return MarkGone(*id, how, when);
}

bool FileBaseNoteReplaced(const std::string& area, const std::string& pattern,
                          const std::string& areaDir, const std::string& keepName,
                          std::time_t when) {
  if (!Begin()) return false;
  Stmt stmt = Prepare("SELECT id, name FROM files WHERE area_key = ? AND gone IS NULL");
  if (!stmt) return false;
  BindText(stmt.get(), 1, LowerAscii(area));
  std::vector<std::int64_t> gone;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    const std::string name = ColumnText(stmt.get(), 1);
    if (EqualsNoCase(name, keepName)) continue;
    const bool matches = TicHasWildcard(pattern) ? TicNameMatches(pattern, name)
                                                 : EqualsNoCase(pattern, name);
    if (matches && !ExistsNoCase(areaDir, name)) gone.push_back(sqlite3_column_int64(stmt.get(), 0));
  }
  for (std::int64_t id : gone) {
    if (!MarkGone(id, "replaced", when)) return false;
  }
  return true;
}

bool FileBaseNoteAbsent(const std::string& area, const std::string& areaDir, std::time_t when,
                        std::size_t* marked) {
  if (!Begin()) return false;
  Stmt stmt = Prepare("SELECT id, name FROM files WHERE area_key = ? AND gone IS NULL");
  if (!stmt) return false;
  BindText(stmt.get(), 1, LowerAscii(area));
  std::vector<std::int64_t> gone;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    if (!ExistsNoCase(areaDir, ColumnText(stmt.get(), 1))) {
      gone.push_back(sqlite3_column_int64(stmt.get(), 0));
    }
  }
  for (std::int64_t id : gone) {
    if (!MarkGone(id, "removed", when)) return false;
  }
  if (marked != nullptr) *marked = gone.size();
  return true;
}

std::vector<BaseFile> FileBaseAreaFiles(const std::string& area) {
  if (!OpenForReading()) return {};
  const std::string sql = std::string("SELECT ") + kFileColumns +
                          " FROM files WHERE area_key = ? AND gone IS NULL ORDER BY name_key";
  Stmt stmt = Prepare(sql.c_str());
  if (!stmt) return {};
  BindText(stmt.get(), 1, LowerAscii(area));
  return ReadFiles(stmt.get());
}

std::vector<BaseFile> FileBaseAllFiles() {
  if (!OpenForReading()) return {};
  const std::string sql = std::string("SELECT ") + kFileColumns +
                          " FROM files WHERE gone IS NULL ORDER BY area_key, name_key";
  Stmt stmt = Prepare(sql.c_str());
  return ReadFiles(stmt.get());
}

std::vector<BaseFile> FileBaseFind(const std::vector<std::string>& words, std::size_t limit) {
  if (!OpenForReading()) return {};
  // instr() on lower-cased text: a word is text to look for, never a pattern
  // (a "%" or "_" in it matches only itself).
  std::string sql = std::string("SELECT ") + kFileColumns + " FROM files WHERE gone IS NULL";
  for (std::size_t i = 0; i < words.size(); ++i) {
    sql += " AND instr(lower(name || ' ' || long_name || ' ' || description), ?)";
  }
  sql += " ORDER BY arrived DESC, id DESC";
  Stmt stmt = Prepare(sql.c_str());
  if (!stmt) return {};
  for (std::size_t i = 0; i < words.size(); ++i) {
    BindText(stmt.get(), static_cast<int>(i + 1), LowerAscii(words[i]));
  }
  return ReadFiles(stmt.get(), limit);
}

std::vector<BaseFile> FileBaseRecent(std::time_t since, const std::string& area) {
  if (!OpenForReading()) return {};
  std::string sql = std::string("SELECT ") + kFileColumns +
                    " FROM files WHERE gone IS NULL AND arrived >= ?";
  if (!area.empty()) sql += " AND area_key = ?";
  sql += " ORDER BY arrived DESC, id DESC";
  Stmt stmt = Prepare(sql.c_str());
  if (!stmt) return {};
  BindInt(stmt.get(), 1, since);
  if (!area.empty()) BindText(stmt.get(), 2, LowerAscii(area));
  return ReadFiles(stmt.get());
}

std::optional<BaseFile> FileBaseFindContent(const std::vector<std::string>& areas,
                                            std::uint64_t size, const std::string& sha256,
                                            const std::string& exceptArea,
                                            const std::string& exceptName) {
  if (!OpenForReading()) return std::nullopt;
  const std::string sql = std::string("SELECT ") + kFileColumns +
                          " FROM files WHERE gone IS NULL AND size = ? AND sha256 = ?"
                          " ORDER BY arrived, id";
  Stmt stmt = Prepare(sql.c_str());
  if (!stmt) return std::nullopt;
  BindInt(stmt.get(), 1, static_cast<std::int64_t>(size));
  BindText(stmt.get(), 2, sha256);
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    BaseFile file = ReadFileRow(stmt.get());
    if (EqualsNoCase(file.area, exceptArea) && EqualsNoCase(file.name, exceptName)) continue;
    for (const std::string& area : areas) {
      if (EqualsNoCase(area, file.area)) return file;
    }
  }
  return std::nullopt;
}

namespace {

constexpr char kAreaTraffic[] =
    "SELECT area AS key, date(arrived, 'unixepoch', 'localtime') AS day, count(*) AS rf,"
    " sum(size) AS rb, 0 AS sf, 0 AS sb"
    " FROM files WHERE arrived >= ?1 GROUP BY area_key, day"
    " UNION ALL "
    "SELECT f.area, date(s.sent, 'unixepoch', 'localtime') AS day, 0, 0, count(*), sum(f.size)"
    " FROM sends s JOIN files f ON f.id = s.file_id WHERE s.sent >= ?1 GROUP BY f.area_key, day";
constexpr char kNodeTraffic[] =
    "SELECT uplink AS key, date(arrived, 'unixepoch', 'localtime') AS day, count(*) AS rf,"
    " sum(size) AS rb, 0 AS sf, 0 AS sb"
    " FROM files WHERE arrived >= ?1 AND uplink <> '' GROUP BY uplink, day"
    " UNION ALL "
    "SELECT s.downlink, date(s.sent, 'unixepoch', 'localtime') AS day, 0, 0, count(*),"
    " sum(f.size) FROM sends s JOIN files f ON f.id = s.file_id WHERE s.sent >= ?1"
    " GROUP BY s.downlink, day";

// Local midnight days - 1 days before now.
std::time_t FirstDay(int days, std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_mday -= std::max(days, 1) - 1;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

std::vector<DailyTraffic> Traffic(const char* query, int days, std::time_t now, bool byDay) {
  std::vector<DailyTraffic> rows;
  if (!OpenForReading()) return rows;
  const std::string sql = std::string("SELECT key, ") + (byDay ? "day" : "''") +
                          ", sum(rf), sum(rb), sum(sf), sum(sb) FROM (" + query + ") GROUP BY key" +
                          (byDay ? ", day" : "") + " ORDER BY lower(key)" +
                          (byDay ? ", day" : "");
  Stmt stmt = Prepare(sql.c_str());
  if (!stmt) return rows;
  BindInt(stmt.get(), 1, FirstDay(days, now));
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    DailyTraffic row;
    row.key = ColumnText(stmt.get(), 0);
    row.day = ColumnText(stmt.get(), 1);
    row.receivedFiles = static_cast<std::uint64_t>(sqlite3_column_int64(stmt.get(), 2));
    row.receivedBytes = static_cast<std::uint64_t>(sqlite3_column_int64(stmt.get(), 3));
    row.sentFiles = static_cast<std::uint64_t>(sqlite3_column_int64(stmt.get(), 4));
    row.sentBytes = static_cast<std::uint64_t>(sqlite3_column_int64(stmt.get(), 5));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

std::vector<DailyTraffic> FileBaseTraffic(TrafficBy by, int days, std::time_t now) {
  return Traffic(by == TrafficBy::Area ? kAreaTraffic : kNodeTraffic, days, now, true);
}

std::vector<DailyTraffic> FileBaseNodeTotals(int days, std::time_t now) {
  return Traffic(kNodeTraffic, days, now, false);
}

}  // namespace zorvik
