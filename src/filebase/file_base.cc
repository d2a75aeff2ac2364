#include "filebase/file_base.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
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
#include "platform/side_thread.h"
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
    // 1 -> 2: an index of the text find searches (trigrams: any part of a
    // word is found), kept by triggers.
    "CREATE VIRTUAL TABLE files_text USING fts5(text, tokenize = 'trigram', detail = 'none',"
    " columnsize = 0);"
    "INSERT INTO files_text(rowid, text)"
    " SELECT id, name || ' ' || long_name || ' ' || description FROM files;"
    "CREATE TRIGGER files_text_insert AFTER INSERT ON files BEGIN"
    " INSERT INTO files_text(rowid, text)"
    " VALUES(new.id, new.name || ' ' || new.long_name || ' ' || new.description); END;"
    "CREATE TRIGGER files_text_update AFTER UPDATE OF name, long_name, description ON files"
    " WHEN old.name IS NOT new.name OR old.long_name IS NOT new.long_name"
    " OR old.description IS NOT new.description"
    " BEGIN DELETE FROM files_text WHERE rowid = old.id;"
    " INSERT INTO files_text(rowid, text)"
    " VALUES(new.id, new.name || ' ' || new.long_name || ' ' || new.description); END;"
    "CREATE TRIGGER files_text_delete AFTER DELETE ON files BEGIN"
    " DELETE FROM files_text WHERE rowid = old.id; END;",
    // 2 -> 3: new files enter the text index all at once when their
    // transaction commits (IndexNewText): the index takes one statement of
    // many rows for a fraction of what a statement per file costs it. A
    // changed text is indexed again at once, unless the row waits for its
    // commit anyway.
    "DROP TRIGGER files_text_insert;"
    // A send is its key alone: no table of rows beside the key's index.
    "CREATE TABLE sends_new("
    " file_id INTEGER NOT NULL REFERENCES files(id),"
    " downlink TEXT NOT NULL, sent INTEGER NOT NULL,"
    " PRIMARY KEY(file_id, downlink)) WITHOUT ROWID;"
    "INSERT INTO sends_new SELECT file_id, downlink, sent FROM sends;"
    "DROP TABLE sends;"
    "ALTER TABLE sends_new RENAME TO sends;"
    "CREATE INDEX sends_sent ON sends(sent);"
    "DROP TRIGGER files_text_update;"
    "CREATE TRIGGER files_text_update AFTER UPDATE OF name, long_name, description ON files"
    " WHEN (old.name IS NOT new.name OR old.long_name IS NOT new.long_name"
    " OR old.description IS NOT new.description)"
    " AND EXISTS(SELECT 1 FROM files_text WHERE rowid = old.id)"
    " BEGIN DELETE FROM files_text WHERE rowid = old.id;"
    " INSERT INTO files_text(rowid, text)"
    " VALUES(new.id, new.name || ' ' || new.long_name || ' ' || new.description); END;",
    // 3 -> 4: the downlinks a file went to on its arrival are a list in its
    // own record (sent when it arrived), a JSON array: one row written
    // instead of a row and two index entries per downlink. Later sends
    // (send, the robot's rescans, a file noted again) stay rows of sends.
    // all_sends shows both as one table.
    "ALTER TABLE files ADD COLUMN sent_to TEXT NOT NULL DEFAULT '[]';"
    // The text index keeps no copy of the texts (find reads them from
    // files): a changed text leaves the index through its old text, which
    // Refresh reads before the change, instead of through a trigger.
    // Records are never deleted; the trigger that would follow one goes.
    "DROP TRIGGER files_text_update;"
    "DROP TRIGGER files_text_delete;"
    "DROP TABLE files_text;"
    "CREATE VIRTUAL TABLE files_text USING fts5(text, tokenize = 'trigram', detail = 'none',"
    " columnsize = 0, content = '');"
    "INSERT INTO files_text(rowid, text)"
    " SELECT id, name || ' ' || long_name || ' ' || description FROM files;"
    "CREATE VIEW all_sends(file_id, downlink, sent) AS"
    " SELECT f.id, j.value, f.arrived FROM files f, json_each(f.sent_to) j"
    " WHERE f.sent_to <> '[]'"
    " UNION ALL SELECT file_id, downlink, sent FROM sends;",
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
  // Prepared once per run and reused: a tick run asks the same few
  // questions for every file. Finalized before the database is closed.
  std::map<std::string, Stmt> statements;
  // Counts the closes: a statement in use when the base was closed (after
  // a failure) is gone and must not be touched any more.
  int generation = 0;
  std::string path;
  bool failed = false;      // reported once; the run goes on without the base
  bool off = false;         // FileBase Off: nothing to open, nothing to report
  bool inTransaction = false;
  // The ids of the files the open transaction added, for the text index.
  std::vector<std::int64_t> newFiles;
  // Node addresses as the base keeps them, by the text they came in.
  std::map<std::string, std::string, std::less<>> nodeTexts;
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
  auto known = base.nodeTexts.find(text);
  if (known != base.nodeTexts.end()) return known->second;
  FidoAddress address;
  std::string formatted = text;
  if (!text.empty() && ParseAddressRelative(text, &address, MainSettings.mainAddress)) {
    formatted = FormatAddress(address);
    if (formatted.empty()) formatted = text;
  }
  base.nodeTexts.emplace(text, formatted);
  return formatted;
}

// Reports the first failure of the run and stops using the base.
bool Fail(std::string_view reason) {
  if (!base.failed) {
    KeepWorkForNextRun(FormatText(kBaseUnusable, base.path.c_str(), std::string(reason).c_str()));
  }
  base.failed = true;
  base.inTransaction = false;
  base.newFiles.clear();
  ++base.generation;
  base.statements.clear();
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

// A cached statement in use: reset, its bindings cleared, when it goes.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt), generation_(base.generation) {}
  ~Statement() {
    if (stmt_ != nullptr && generation_ == base.generation) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_;
  int generation_;
};

Statement Prepare(const std::string& sql) {
  if (!base.db) return Statement(nullptr);
  auto found = base.statements.find(sql);
  if (found != base.statements.end()) return Statement(found->second.get());
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(base.db.get(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    (void)FailDb();
    return Statement(nullptr);
  }
  base.statements.emplace(sql, Stmt(stmt));
  return Statement(stmt);
}

void BindText(sqlite3_stmt* stmt, int index, std::string_view text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// For text that stays unchanged until the statement is reset.
void BindStatic(sqlite3_stmt* stmt, int index, std::string_view text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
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
  Statement stmt = Prepare("SELECT version FROM schema_version");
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

// Puts the files the open transaction added (base.newFiles) into the text
// index before the transaction commits or find searches: a statement for
// each run of consecutive ids, which is one as a rule (SQLite numbers new
// rows on from the highest).
bool IndexNewText() {
  std::vector<std::int64_t> ids;
  ids.swap(base.newFiles);
  std::sort(ids.begin(), ids.end());
  Statement add = Prepare(
      "INSERT INTO files_text(rowid, text) SELECT id, name || ' ' || long_name || ' ' ||"
      " description FROM files WHERE id BETWEEN ? AND ?");
  for (std::size_t first = 0; first < ids.size();) {
    std::size_t last = first;
    while (last + 1 < ids.size() && ids[last + 1] <= ids[last] + 1) ++last;
    sqlite3_reset(add.get());
    BindInt(add.get(), 1, ids[first]);
    BindInt(add.get(), 2, ids[last]);
    if (!Run(add.get())) return false;
    first = last + 1;
  }
  return true;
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
    " gone_how, sent_to";

// The nodes of a record's sent_to (the JSON array SentToList writes).
std::vector<std::string> ParseSentTo(std::string_view list) {
  std::vector<std::string> nodes;
  std::size_t i = 0;
  while ((i = list.find('"', i)) != std::string_view::npos) {
    std::string node;
    for (++i; i < list.size() && list[i] != '"'; ++i) {
      if (list[i] != '\\' || i + 1 >= list.size()) {
        node += list[i];
        continue;
      }
      const char escaped = list[++i];
      if (escaped == 'u' && i + 4 < list.size()) {
        const std::string hex(list.substr(i + 1, 4));
        const unsigned long code = std::strtoul(hex.c_str(), nullptr, 16);
        if (code < 0x80) {
          node += static_cast<char>(code);
        } else if (code < 0x800) {
          node += static_cast<char>(0xC0 | (code >> 6));
          node += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          node += static_cast<char>(0xE0 | (code >> 12));
          node += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          node += static_cast<char>(0x80 | (code & 0x3F));
        }
        i += 4;
      } else {
        static constexpr std::string_view kFrom = "bfnrt", kTo = "\b\f\n\r\t";
        const std::size_t at = kFrom.find(escaped);
        node += at == std::string_view::npos ? escaped : kTo[at];
      }
    }
    nodes.push_back(std::move(node));
    ++i;
  }
  return nodes;
}

KnownFile ReadFileRow(sqlite3_stmt* stmt) {
  KnownFile file;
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
  // The arrival's downlinks; AddDownlinks adds the later sends.
  file.downlinks = ParseSentTo(ColumnText(stmt, 13));
  return file;
}

// The rows of a prepared query over kFileColumns, with their downlinks.
// Fills in the downlinks of files, whose records have the ids.
void AddDownlinks(std::vector<KnownFile>* files, const std::vector<std::int64_t>& ids) {
  Statement sends = Prepare("SELECT downlink, sent FROM sends WHERE file_id = ?");
  if (!sends) return;
  for (std::size_t i = 0; i < files->size(); ++i) {
    KnownFile& file = (*files)[i];
    sqlite3_reset(sends.get());
    BindInt(sends.get(), 1, ids[i]);
    if (sqlite3_step(sends.get()) != SQLITE_ROW) continue;  // as a rule: the arrival's only
    // By time of sending, then by node: the arrival's at its arrival.
    std::vector<std::pair<std::int64_t, std::string>> all;
    for (std::string& node : file.downlinks) all.emplace_back(file.arrived, std::move(node));
    do {
      all.emplace_back(sqlite3_column_int64(sends.get(), 1), ColumnText(sends.get(), 0));
    } while (sqlite3_step(sends.get()) == SQLITE_ROW);
    std::sort(all.begin(), all.end());
    file.downlinks.clear();
    for (auto& [sent, node] : all) file.downlinks.push_back(std::move(node));
  }
}

// The rows of a prepared query over kFileColumns, with their downlinks.
std::vector<KnownFile> ReadFiles(sqlite3_stmt* stmt, std::size_t limit = SIZE_MAX) {
  std::vector<KnownFile> files;
  std::vector<std::int64_t> ids;
  if (stmt == nullptr) return files;
  while (files.size() < limit && sqlite3_step(stmt) == SQLITE_ROW) {
    ids.push_back(sqlite3_column_int64(stmt, 0));
    files.push_back(ReadFileRow(stmt));
  }
  AddDownlinks(&files, ids);
  return files;
}

// A send of the file fileId that neither its arrival's list nor an earlier
// send holds yet.
bool InsertSend(std::int64_t fileId, const std::string& downlink, std::time_t when) {
  Statement stmt = Prepare(
      "INSERT OR IGNORE INTO sends(file_id, downlink, sent) SELECT ?1, ?2, ?3 WHERE NOT EXISTS("
      "SELECT 1 FROM files f, json_each(f.sent_to) j WHERE f.id = ?1 AND j.value = ?2)");
  if (!stmt) return false;
  BindInt(stmt.get(), 1, fileId);
  BindText(stmt.get(), 2, NodeText(downlink));
  BindInt(stmt.get(), 3, when);
  return Run(stmt.get());
}

// The arrival's downlinks as the record keeps them: a JSON array of the
// nodes, each once, in order.
std::string SentToList(const std::vector<std::string>& downlinks) {
  std::vector<std::string> nodes;
  for (const std::string& downlink : downlinks) nodes.push_back(NodeText(downlink));
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  std::string list = "[";
  for (const std::string& node : nodes) {
    if (list.size() > 1) list += ',';
    list += '"';
    for (const char c : node) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        list += '\\';
        list += c;
      } else if (byte < 0x20) {
        list += FormatText("\\u%04x", static_cast<unsigned>(byte));
      } else {
        list += c;
      }
    }
    list += '"';
  }
  return list + "]";
}

bool MarkGone(std::int64_t id, const std::string& how, std::time_t when) {
  Statement stmt = Prepare("UPDATE files SET gone = ?, gone_how = ? WHERE id = ?");
  if (!stmt) return false;
  BindInt(stmt.get(), 1, when);
  BindText(stmt.get(), 2, how);
  BindInt(stmt.get(), 3, id);
  return Run(stmt.get());
}

struct CurrentRecord {
  std::int64_t id = 0;
  std::uint64_t size = 0;
  std::string sha256;
};

// The current record of name in area, or nullopt.
std::optional<CurrentRecord> FindCurrent(const std::string& area, const std::string& name) {
  // Declared first: bound without a copy, they outlive the statement's use.
  const std::string areaKey = LowerAscii(area);
  const std::string nameKey = LowerAscii(name);
  Statement stmt = Prepare(
      "SELECT id, size, sha256 FROM files WHERE area_key = ? AND name_key = ? AND gone IS NULL");
  if (!stmt) return std::nullopt;
  BindStatic(stmt.get(), 1, areaKey);
  BindStatic(stmt.get(), 2, nameKey);
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) return std::nullopt;
  return CurrentRecord{sqlite3_column_int64(stmt.get(), 0),
                       static_cast<std::uint64_t>(sqlite3_column_int64(stmt.get(), 1)),
                       ColumnText(stmt.get(), 2)};
}

// The id of the current record of name in area, or nullopt.
std::optional<std::int64_t> CurrentId(const std::string& area, const std::string& name) {
  const std::optional<CurrentRecord> current = FindCurrent(area, name);
  return current ? std::optional<std::int64_t>(current->id) : std::nullopt;
}

// The text of the record of id that find searches, as the text index took
// it; nullopt when the base failed.
std::optional<std::string> TextOf(std::int64_t id) {
  Statement stmt =
      Prepare("SELECT name || ' ' || long_name || ' ' || description FROM files WHERE id = ?");
  if (!stmt) return std::nullopt;
  BindInt(stmt.get(), 1, id);
  const int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_ROW) return ColumnText(stmt.get(), 0);
  if (rc == SQLITE_DONE) return std::string();
  (void)FailDb();
  return std::nullopt;
}

// The text index takes the record of id's text again: the old text leaves
// it (the index holds no copy to find it by).
bool IndexChangedText(std::int64_t id, const std::string& oldText) {
  Statement remove =
      Prepare("INSERT INTO files_text(files_text, rowid, text) VALUES('delete', ?, ?)");
  if (!remove) return false;
  BindInt(remove.get(), 1, id);
  BindText(remove.get(), 2, oldText);
  if (!Run(remove.get())) return false;
  Statement add = Prepare(
      "INSERT INTO files_text(rowid, text)"
      " SELECT id, name || ' ' || long_name || ' ' || description FROM files WHERE id = ?");
  if (!add) return false;
  BindInt(add.get(), 1, id);
  return Run(add.get());
}

// What a new note of the same bytes tells about the record of id.
bool Refresh(std::int64_t id, const KnownFile& file) {
  // A record the open transaction added enters the text index at its
  // commit, with the text it has then.
  const bool indexed =
      std::find(base.newFiles.begin(), base.newFiles.end(), id) == base.newFiles.end();
  std::optional<std::string> oldText;
  if (indexed && !(oldText = TextOf(id))) return false;
  Statement stmt = Prepare(
      "UPDATE files SET area = ?, name = ?, long_name = ?, description = ?, origin = ?,"
      " uplink = ?, crc32 = ? WHERE id = ?");
  if (!stmt) return false;
  BindText(stmt.get(), 1, file.area);
  BindText(stmt.get(), 2, file.name);
  BindText(stmt.get(), 3, file.longName);
  BindText(stmt.get(), 4, file.description);
  BindText(stmt.get(), 5, file.origin);
  BindText(stmt.get(), 6, NodeText(file.uplink));
  BindInt(stmt.get(), 7, file.crc32);
  BindInt(stmt.get(), 8, id);
  if (!Run(stmt.get())) return false;
  if (!indexed) return true;
  const std::optional<std::string> newText = TextOf(id);
  if (!newText) return false;
  return *newText == *oldText || IndexChangedText(id, *oldText);
}

// A new record for file, with its arrival's downlinks. With onlyNewName,
// nothing happens (0) when area already has a current record of the name.
std::optional<std::int64_t> InsertFile(const KnownFile& file, bool onlyNewName = false) {
  // Declared first: bound without a copy, they outlive the statement's use.
  const std::string areaKey = LowerAscii(file.area);
  const std::string nameKey = LowerAscii(file.name);
  const std::string uplink = NodeText(file.uplink);
  const std::string sentTo = SentToList(file.downlinks);
  Statement stmt = Prepare(
      std::string("INSERT INTO files(area, area_key, name, name_key, long_name, size, crc32,"
                  " sha256, description, origin, uplink, arrived, sent_to)"
                  " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") +
      (onlyNewName ? " ON CONFLICT(area_key, name_key) WHERE gone IS NULL DO NOTHING" : ""));
  if (!stmt) return std::nullopt;
  BindStatic(stmt.get(), 1, file.area);
  BindStatic(stmt.get(), 2, areaKey);
  BindStatic(stmt.get(), 3, file.name);
  BindStatic(stmt.get(), 4, nameKey);
  BindStatic(stmt.get(), 5, file.longName);
  BindInt(stmt.get(), 6, static_cast<std::int64_t>(file.size));
  BindInt(stmt.get(), 7, file.crc32);
  BindStatic(stmt.get(), 8, file.sha256);
  BindStatic(stmt.get(), 9, file.description);
  BindStatic(stmt.get(), 10, file.origin);
  BindStatic(stmt.get(), 11, uplink);
  BindInt(stmt.get(), 12, file.arrived);
  BindStatic(stmt.get(), 13, sentTo);
  if (!Run(stmt.get())) return std::nullopt;
  if (onlyNewName && sqlite3_changes(base.db.get()) == 0) return 0;
  const std::int64_t id = sqlite3_last_insert_rowid(base.db.get());
  base.newFiles.push_back(id);
  return id;
}

// Reads are answered from a base that exists; a missing one is not created.
bool OpenForReading() { return FileBaseOpen(); }

}  // namespace

namespace {

// Source is a path or a ReceivedFile: whatever Crc32OfReceivedFile reads.
// Blocks of this size and more are hashed on the side thread, while the
// next block is read and its CRC taken; smaller ones (a small file, the end
// of one) cost less than the hand-over.
constexpr std::size_t kSideHashBlock = 256 * 1024;

template <typename Source>
std::optional<FileDigest> DigestOf(const Source& source, bool withSha256) {
  Sha256 sha;
  std::uint64_t size = 0;
  SideThread side;  // after sha: done with it before sha goes
  bool sideUsed = false;
  const std::optional<std::uint32_t> crc = Crc32OfReceivedFile(
      source, [&](const unsigned char* data, std::size_t n) {
        size += n;
        if (!withSha256) return;
        if (n < kSideHashBlock && !sideUsed) {
          sha.Update(data, n);
          return;
        }
        sideUsed = true;
        side.Run([&sha, data, n]() { sha.Update(data, n); });
      });
  side.Wait();
  if (!crc) return std::nullopt;
  FileDigest digest;
  digest.crc32 = *crc;
  if (withSha256) digest.sha256 = sha.HexDigest();
  digest.size = size;
  return digest;
}

}  // namespace

std::optional<FileDigest> DigestFile(const std::string& path, bool withSha256) {
  return DigestOf(path, withSha256);
}

std::optional<FileDigest> DigestFile(const ReceivedFile& file, bool withSha256) {
  return DigestOf(file, withSha256);
}

void KeepDigest(const std::string& path, const FileDigest& digest) {
  keptDigest = DigestMemo{path, digest};
}

std::optional<FileDigest> KeptDigest(const std::string& path) {
  if (keptDigest.path.empty() || keptDigest.path != path) return std::nullopt;
  return keptDigest.digest;
}

namespace {

// The value of [MAIN] FileBase, trimmed; empty when not set.
std::string ConfiguredFileBase() {
  const std::optional<std::string> section = ProfileCurrentSectionName();
  std::optional<std::string> configured;
  if (ProfileSelectSection("MAIN")) configured = ProfileGetValue("FileBase");
  if (section) (void)ProfileSelectSection(*section);
  std::string value = configured ? std::string(SkipWhiteSpace(*configured)) : std::string();
  while (!value.empty() && IsWhiteSpace(value.back())) value.pop_back();
  return value;
}

}  // namespace

bool FileBaseIsOff() { return EqualsNoCase(ConfiguredFileBase(), kFileBaseOff); }

std::string FileBasePath() {
  std::string path = ConfiguredFileBase();
  if (path.empty()) return AbsolutePath(HoldDirFile(kFileBaseDefaultName));
  if (path.front() != '/') path = JoinPath(DirName(ConfigPath), path);
  return AbsolutePath(path);
}

bool FileBaseOpen() {
  if (base.db) return true;
  if (base.failed || base.off) return false;
  if (FileBaseIsOff()) {
    base.off = true;
    return false;
  }
  base.path = FileBasePath();
  // One thread uses the connection: SQLite need not lock it for each call,
  // nor count its memory.
  static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)configured;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(
      base.path.c_str(), &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
      nullptr);
  base.db.reset(db);
  if (rc != SQLITE_OK) return FailDb();
  // Another run (a robot beside a tick run) may hold the base for a moment.
  sqlite3_busy_timeout(db, 10000);
  // WAL with NORMAL synchronisation: a commit survives a kill of the
  // process at once and a power loss from the next checkpoint on (at the
  // latest when the base is closed); a power loss keeps the base consistent
  // and what it loses reindex rebuilds. The sends' reference to their file
  // is declared but not enforced: a send is written only with the id of the
  // record just read or inserted, and records are never deleted.
  return Exec("PRAGMA journal_mode = WAL") && Exec("PRAGMA synchronous = NORMAL") &&
         Migrate();
}

bool FileBaseCommit() {
  if (!base.db || !base.inTransaction) return !base.failed;
  if (!IndexNewText()) return false;
  base.inTransaction = false;
  return Exec("COMMIT");
}

void FileBaseClose() {
  (void)FileBaseCommit();
  const int generation = base.generation + 1;
  base.statements.clear();
  base.db.reset();
  base = BaseState{};
  base.generation = generation;
}

bool FileBaseNoteFile(const KnownFile& file, bool refresh) {
  if (!Begin()) return false;
  // As a rule the name is new in the area: one statement does it.
  const std::optional<std::int64_t> inserted = InsertFile(file, true);
  if (!inserted) return false;
  if (*inserted != 0) return true;
  const std::optional<CurrentRecord> current = FindCurrent(file.area, file.name);
  if (base.failed) return false;
  if (!current || current->size != file.size || current->sha256 != file.sha256) {
    if (current && !MarkGone(current->id, "replaced", file.arrived)) return false;
    return InsertFile(file).has_value();
  }
  // The same bytes again (a batch redone after a kill, a file hatched
  // again): downlinks not noted yet were sent now.
  if (refresh && !Refresh(current->id, file)) return false;
  for (const std::string& downlink : file.downlinks) {
    if (!InsertSend(current->id, downlink, file.arrived)) return false;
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
    KnownFile file;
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
  Statement stmt = Prepare(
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
  if (!MarkGone(*old, "moved", when) || !Run(stmt.get())) return false;
  base.newFiles.push_back(sqlite3_last_insert_rowid(base.db.get()));
  return true;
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
  Statement stmt = Prepare("SELECT id, name FROM files WHERE area_key = ? AND gone IS NULL");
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
  Statement stmt = Prepare("SELECT id, name FROM files WHERE area_key = ? AND gone IS NULL");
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

bool FileBaseTidy() {
  if (!Begin()) return false;
  return IndexNewText() && Exec("INSERT INTO files_text(files_text) VALUES('optimize')");
}

std::vector<KnownFile> FileBaseAreaFiles(const std::string& area) {
  if (!OpenForReading()) return {};
  const std::string sql = std::string("SELECT ") + kFileColumns +
                          " FROM files WHERE area_key = ? AND gone IS NULL ORDER BY name_key";
  Statement stmt = Prepare(sql);
  if (!stmt) return {};
  BindText(stmt.get(), 1, LowerAscii(area));
  return ReadFiles(stmt.get());
}

std::vector<KnownFile> FileBaseAllFiles() {
  if (!OpenForReading()) return {};
  const std::string sql = std::string("SELECT ") + kFileColumns +
                          " FROM files WHERE gone IS NULL ORDER BY area_key, name_key";
  Statement stmt = Prepare(sql);
  return ReadFiles(stmt.get());
}

namespace {

// Up to this many files holding the words are fetched through the text
// index and sorted; with more, they are common enough that a walk from the
// newest file finds the first ones soon.
constexpr int kIndexedFindLimit = 4000;

// The characters of text, each as its UTF-8 bytes.
std::vector<std::string> Characters(std::string_view text) {
  std::vector<std::string> characters;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    while (i + length < text.size() &&
           (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) {
      ++length;
    }
    characters.emplace_back(text.substr(i, length));
    i += length;
  }
  return characters;
}

// The text index's query for words: every three characters of every word
// (the index keeps trigrams alone, not where they stand), all required;
// nullopt when a word is shorter than that. It finds every file holding
// the words, and some more that instr() then leaves out.
std::optional<std::string> TextQuery(const std::vector<std::string>& words) {
  std::string query;
  for (const std::string& word : words) {
    const std::vector<std::string> characters = Characters(word);
    if (characters.size() < 3) return std::nullopt;
    for (std::size_t i = 0; i + 3 <= characters.size(); ++i) {
      if (!query.empty()) query += " AND ";
      query += '"';
      for (std::size_t j = i; j < i + 3; ++j) {
        query += characters[j] == "\"" ? std::string("\"\"") : characters[j];
      }
      query += '"';
    }
  }
  return query;
}

// The ids of the files the text index knows to hold the words, when they
// are fewer than kIndexedFindLimit; nullopt when there are more or the
// index cannot tell (a word shorter than a trigram).
std::optional<std::vector<std::int64_t>> IdsFromTextIndex(const std::vector<std::string>& words) {
  const std::optional<std::string> query = TextQuery(words);
  if (!query) return std::nullopt;
  Statement stmt = Prepare("SELECT rowid FROM files_text WHERE files_text MATCH ? LIMIT " +
                           std::to_string(kIndexedFindLimit));
  if (!stmt) return std::nullopt;
  BindText(stmt.get(), 1, *query);
  std::vector<std::int64_t> ids;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(stmt.get(), 0));
  if (ids.size() >= static_cast<std::size_t>(kIndexedFindLimit)) return std::nullopt;
  return ids;
}

// instr() on lower-cased text decides: a word is text to look for, never a
// pattern (a "%" or "_" in it matches only itself). The index only narrows
// the files to look at.
std::string WordConditions(std::size_t words) {
  std::string sql;
  for (std::size_t i = 0; i < words; ++i) {
    sql += " AND instr(lower(name || ' ' || long_name || ' ' || description), ?)";
  }
  return sql;
}

// Newest first, as the walk over the arrival index gives them.
bool Newer(const std::pair<KnownFile, std::int64_t>& a, const std::pair<KnownFile, std::int64_t>& b) {
  return a.first.arrived != b.first.arrived ? a.first.arrived > b.first.arrived : a.second > b.second;
}

std::vector<KnownFile> FindByIds(const std::vector<std::int64_t>& candidates,
                                const std::vector<std::string>& words, std::size_t limit) {
  Statement stmt = Prepare(std::string("SELECT ") + kFileColumns +
                           " FROM files WHERE id = ? AND gone IS NULL" +
                           WordConditions(words.size()));
  if (!stmt) return {};
  std::vector<std::pair<KnownFile, std::int64_t>> found;
  for (std::int64_t id : candidates) {
    sqlite3_reset(stmt.get());
    BindInt(stmt.get(), 1, id);
    for (std::size_t i = 0; i < words.size(); ++i) {
      BindText(stmt.get(), static_cast<int>(i + 2), LowerAscii(words[i]));
    }
    if (sqlite3_step(stmt.get()) == SQLITE_ROW) found.emplace_back(ReadFileRow(stmt.get()), id);
  }
  std::sort(found.begin(), found.end(), Newer);
  if (found.size() > limit) found.resize(limit);
  std::vector<KnownFile> files;
  std::vector<std::int64_t> ids;
  for (auto& [file, id] : found) {
    files.push_back(std::move(file));
    ids.push_back(id);
  }
  AddDownlinks(&files, ids);
  return files;
}

}  // namespace

std::vector<KnownFile> FileBaseFind(const std::vector<std::string>& words, std::size_t limit) {
  if (!OpenForReading() || words.empty() || !IndexNewText()) return {};
  if (const std::optional<std::vector<std::int64_t>> ids = IdsFromTextIndex(words)) {
    return FindByIds(*ids, words, limit);
  }
  if (base.failed) return {};
  // Many files hold the words: the walk from the newest finds enough soon.
  Statement stmt = Prepare(std::string("SELECT ") + kFileColumns +
                           " FROM files WHERE gone IS NULL" + WordConditions(words.size()) +
                           " ORDER BY arrived DESC, id DESC");
  if (!stmt) return {};
  for (std::size_t i = 0; i < words.size(); ++i) {
    BindText(stmt.get(), static_cast<int>(i + 1), LowerAscii(words[i]));
  }
  return ReadFiles(stmt.get(), limit);
}

std::vector<KnownFile> FileBaseRecent(std::time_t since, const std::string& area) {
  if (!OpenForReading()) return {};
  std::string sql = std::string("SELECT ") + kFileColumns +
                    " FROM files WHERE gone IS NULL AND arrived >= ?";
  if (!area.empty()) sql += " AND area_key = ?";
  sql += " ORDER BY arrived DESC, id DESC";
  Statement stmt = Prepare(sql);
  if (!stmt) return {};
  BindInt(stmt.get(), 1, since);
  if (!area.empty()) BindText(stmt.get(), 2, LowerAscii(area));
  return ReadFiles(stmt.get());
}

std::optional<KnownFile> FileBaseFindContent(const std::vector<std::string>& areas,
                                            std::uint64_t size, const std::string& sha256,
                                            const std::string& exceptArea,
                                            const std::string& exceptName) {
  if (!OpenForReading()) return std::nullopt;
  const std::string sql = std::string("SELECT ") + kFileColumns +
                          " FROM files WHERE gone IS NULL AND size = ? AND sha256 = ?"
                          " ORDER BY arrived, id";
  Statement stmt = Prepare(sql);
  if (!stmt) return std::nullopt;
  BindInt(stmt.get(), 1, static_cast<std::int64_t>(size));
  BindText(stmt.get(), 2, sha256);
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    KnownFile file = ReadFileRow(stmt.get());
    file.downlinks.clear();  // not asked for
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
    " FROM all_sends s JOIN files f ON f.id = s.file_id WHERE s.sent >= ?1"
    " GROUP BY f.area_key, day";
constexpr char kNodeTraffic[] =
    "SELECT uplink AS key, date(arrived, 'unixepoch', 'localtime') AS day, count(*) AS rf,"
    " sum(size) AS rb, 0 AS sf, 0 AS sb"
    " FROM files WHERE arrived >= ?1 AND uplink <> '' GROUP BY uplink, day"
    " UNION ALL "
    "SELECT s.downlink, date(s.sent, 'unixepoch', 'localtime') AS day, 0, 0, count(*),"
    " sum(f.size) FROM all_sends s JOIN files f ON f.id = s.file_id WHERE s.sent >= ?1"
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
  Statement stmt = Prepare(sql);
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
