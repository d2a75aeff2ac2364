/*
 * Exercises the file base through its public functions against real SQLite files in a temporary
 * directory. Each test starts from fresh settings and run state, with a profile whose FileBase
 * names base.db in the test's own directory. The base opens on the first call and the fixture
 * closes it after each test. Older schemas are built with raw SQL and then opened through the base
 * to check the migration. WorkKeptForNextRun is true after a base is refused and is expected false
 * wherever the base should have worked.
 */
#include "filebase/file_base.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "platform/crc32.h"
#include "platform/fs.h"
#include "tic/sha256.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::TempDir;

class FileBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both resets come before the profile load, so a setting or a kept-work flag from an earlier
    // test cannot leak into this one.
    ResetSettings();
    ResetRunState();
    ProfileLoadFromText("[MAIN]\nFileBase " + dir_.path() + "/base.db\n");
  }
  // Once opened, the base stays open between calls. Closing it here commits and lets the next
  // test's profile open its own path, instead of the next test writing into this test's file.
  void TearDown() override { FileBaseClose(); }

  // Every file from this helper has size 100 and the description "A file called NAME". The traffic
  // sums (100 bytes per send) and the finds for "called" rely on both.
  static KnownFile File(const std::string& area, const std::string& name, const std::string& sha,
                       std::time_t arrived) {
    KnownFile file;
    file.area = area;
    file.name = name;
    file.size = 100;
    file.sha256 = sha;
    file.description = "A file called " + name;
    file.arrived = arrived;
    return file;
  }

  // Holds base.db and the digest test's files; the Off test checks that it stays empty.
  TempDir dir_;
};

// Large files are hashed block by block on a second thread while the next
// block is read: the digest is that of the bytes, whichever way the file is
// given and wherever its end falls.
TEST_F(FileBaseTest, DigestOfOneReadMatchesTheBytes) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = 1024 * kKiB;
  // Besides empty and tiny files, the sizes fall one byte before, at and one byte past 256 KiB and
  // 1 MiB, plus an odd size past 3 MiB, so the file's end lands in different places of the last
  // read.
  for (std::size_t size : {std::size_t{0}, std::size_t{9}, 256 * kKiB - 1, 256 * kKiB, kMiB,
                           kMiB + 1, 3 * kMiB + 5}) {
    std::string bytes(size, '\0');
    // The i / 4099 term shifts the pattern every 4099 bytes, so equal-looking runs differ. For
    // example, byte 4099 is (536969 + 1) & 0xFF = 138, while byte 3 is 137. A block hashed twice
    // or out of order would therefore change the digest.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
    const std::string path = dir_.Sub("file" + std::to_string(size));
    test::WriteFile(path, bytes);
    const std::optional<FileDigest> byPath = DigestFile(path);
    ASSERT_TRUE(byPath) << size;
    EXPECT_EQ(byPath->size, size);
    EXPECT_EQ(byPath->crc32, Crc32(bytes)) << size;
    EXPECT_EQ(byPath->sha256, Sha256Hex(bytes)) << size;
    // The same file held open must give the same digest as the read by path. Without SHA-256, only
    // that field is left empty.
    ReceivedFile held;
    ASSERT_TRUE(held.Open(path));
    const std::optional<FileDigest> byFile = DigestFile(held, true);
    ASSERT_TRUE(byFile) << size;
    EXPECT_EQ(byFile->sha256, byPath->sha256) << size;
    EXPECT_EQ(byFile->crc32, byPath->crc32) << size;
    EXPECT_TRUE(DigestFile(held, false)->sha256.empty());
  }
  // A path that cannot be read gives nullopt, not an empty digest.
  EXPECT_FALSE(DigestFile(dir_.Sub("missing")));
}

TEST_F(FileBaseTest, NotingAgainIsIdempotentAndOtherBytesReplace) {
  // The second note differs only in the letter case of area and name and has the same bytes. It
  // therefore refreshes the one current record, and the arrival 1000 stands.
  ASSERT_TRUE(FileBaseNoteFile(File("NEWS", "NEWS.ZIP", "aa", 1000)));
  ASSERT_TRUE(FileBaseNoteFile(File("news", "news.zip", "aa", 2000)));  // a redo after a kill
  ASSERT_TRUE(FileBaseCommit());
  std::vector<KnownFile> files = FileBaseAreaFiles("News");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].arrived, 1000);  // the first arrival stands

  // Other bytes under the same name mark the old record replaced and start a new current one, so
  // the area still lists one file.
  ASSERT_TRUE(FileBaseNoteFile(File("NEWS", "NEWS.ZIP", "bb", 3000)));
  ASSERT_TRUE(FileBaseCommit());
  files = FileBaseAreaFiles("NEWS");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].sha256, "bb");
  // Recent from time 0 sees only current records, so the replaced one does not show.
  EXPECT_EQ(FileBaseRecent(0, "").size(), 1u);
}

TEST_F(FileBaseTest, FindTakesWordsAsTextNewestFirst) {
  KnownFile older = File("NEWS", "OLD.ZIP", "01", 1000);
  older.description = "weekly nodelist 100%";
  KnownFile newer = File("TOOLS", "NEW.ZIP", "02", 2000);
  newer.description = "Nodelist tools";
  ASSERT_TRUE(FileBaseNoteFile(older));
  ASSERT_TRUE(FileBaseNoteFile(newer));
  ASSERT_TRUE(FileBaseCommit());
  // Words match in any letter case; NEW.ZIP (arrived 2000) comes before OLD.ZIP (1000).
  const std::vector<KnownFile> both = FileBaseFind({"NODELIST"}, 10);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].name, "NEW.ZIP");
  // % and _ are matched as plain characters, not as wildcards. % finds only the description
  // holding "100%", and no text holds _.
  EXPECT_EQ(FileBaseFind({"nodelist", "%"}, 10).size(), 1u);
  EXPECT_EQ(FileBaseFind({"_"}, 10).size(), 0u);
  // The limit caps the answer even though two files match.
  EXPECT_EQ(FileBaseFind({"nodelist"}, 1).size(), 1u);
}

TEST_F(FileBaseTest, ContentFoundInTheGivenAreasOnlyAndNotItself) {
  ASSERT_TRUE(FileBaseNoteFile(File("NEWS", "A.ZIP", "cc", 1000)));
  ASSERT_TRUE(FileBaseCommit());
  // Each of these finds nothing: an area with no such file, the only record itself (named in other
  // letter case), and a size one byte off.
  EXPECT_FALSE(FileBaseFindContent({"TOOLS"}, 100, "cc", "TOOLS", "B.ZIP"));
  EXPECT_FALSE(FileBaseFindContent({"NEWS"}, 100, "cc", "news", "a.zip"));
  EXPECT_FALSE(FileBaseFindContent({"NEWS"}, 101, "cc", "NEWS", "B.ZIP"));
  // Area tags match in any letter case, and an exceptName that is not A.ZIP leaves A.ZIP to be
  // found.
  const std::optional<KnownFile> hit = FileBaseFindContent({"news"}, 100, "cc", "NEWS", "B.ZIP");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->name, "A.ZIP");
}

TEST_F(FileBaseTest, GoneFilesLeaveListsButCountInTraffic) {
  // Arrival notes 2:1/1 as the uplink it was received from, and 2:1/2 and 2:1/3 as sent at
  // arrival.
  KnownFile file = File("NEWS", "A.ZIP", "dd", 100000);
  file.uplink = "2:1/1";
  file.downlinks = {"2:1/2", "2:1/3"};
  ASSERT_TRUE(FileBaseNoteFile(file));
  // The name a.zip matches the known A.ZIP in any letter case, so this send joins that record even
  // though /nowhere holds no file.
  ASSERT_TRUE(FileBaseNoteSent("NEWS", "/nowhere/a.zip", "2:1/4", 100100));
  ASSERT_TRUE(FileBaseNoteGone("NEWS", "A.ZIP", "removed", 100200));
  ASSERT_TRUE(FileBaseCommit());
  // A removed file leaves the area's list.
  EXPECT_TRUE(FileBaseAreaFiles("NEWS").empty());
  // Four nodes in address order: the uplink with 100 bytes received, then 2:1/2, 2:1/3 and 2:1/4
  // with one send each. The removed file still counts.
  const std::vector<DailyTraffic> nodes = FileBaseNodeTotals(3, 100300);
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].key, "2:1/1");
  EXPECT_EQ(nodes[0].receivedBytes, 100u);
  EXPECT_EQ(nodes[3].key, "2:1/4");
  EXPECT_EQ(nodes[3].sentFiles, 1u);
  // One area row: one file received, and three sends of 100 bytes each, 300 bytes.
  const std::vector<DailyTraffic> areas = FileBaseTraffic(TrafficBy::Area, 3, 100300);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].receivedFiles, 1u);
  EXPECT_EQ(areas[0].sentFiles, 3u);
  EXPECT_EQ(areas[0].sentBytes, 300u);
}

// A file's downlinks: those of its arrival (kept in its record) and later
// sends (rows of their own), each node once, by time of sending.
TEST_F(FileBaseTest, DownlinksAreNotedOnceWhereverTheyCameFrom) {
  KnownFile file = File("NEWS", "A.ZIP", "aa", 100000);
  // 2:1/3.0 names the same node as 2:1/3 and must not count twice. The last downlink, with quotes,
  // a backslash and a control character, must come back byte for byte.
  file.downlinks = {"2:1/3", "2:1/2", "2:1/3.0", "odd \"node\" \\ \x01"};
  ASSERT_TRUE(FileBaseNoteFile(file));
  // 2:1/2 was already sent at arrival, so this later send adds nothing; 2:1/4 is new.
  ASSERT_TRUE(FileBaseNoteSent("NEWS", "/nowhere/A.ZIP", "2:1/2", 100100));
  ASSERT_TRUE(FileBaseNoteSent("NEWS", "/nowhere/A.ZIP", "2:1/4", 100100));
  file.arrived = 100200;  // noted again: only the new downlink counts
  file.downlinks = {"2:1/4", "2:1/3", "2:1/5"};
  // Same bytes again, so the record keeps its arrival of 100000. Of these downlinks, only 2:1/5 is
  // new.
  ASSERT_TRUE(FileBaseNoteFile(file));
  ASSERT_TRUE(FileBaseCommit());
  const std::vector<KnownFile> files = FileBaseAreaFiles("NEWS");
  ASSERT_EQ(files.size(), 1u);
  // The arrival's downlinks come first, given as 3, 2, 3.0 and the odd one but returned with 2:1/2
  // ahead of 2:1/3. The later sends 2:1/4 and 2:1/5 follow.
  EXPECT_EQ(files[0].downlinks, (std::vector<std::string>{"2:1/2", "2:1/3", "odd \"node\" \\ \x01",
                                                           "2:1/4", "2:1/5"}));
  // Five distinct nodes, each with one file of 100 bytes; the area row counts the same five sends.
  const std::vector<DailyTraffic> nodes = FileBaseNodeTotals(3, 100300);
  ASSERT_EQ(nodes.size(), 5u);
  for (const DailyTraffic& node : nodes) {
    EXPECT_EQ(node.sentFiles, 1u) << node.key;
    EXPECT_EQ(node.sentBytes, 100u) << node.key;
  }
  const std::vector<DailyTraffic> areas = FileBaseTraffic(TrafficBy::Area, 3, 100300);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].sentFiles, 5u);
}

// The first schema, as its program wrote it, with one file.
constexpr char kFirstVersion[] =
    "CREATE TABLE schema_version(version INTEGER NOT NULL);"
    "INSERT INTO schema_version VALUES(1);"
    "CREATE TABLE files(id INTEGER PRIMARY KEY, area TEXT NOT NULL, area_key TEXT NOT NULL,"
    " name TEXT NOT NULL, name_key TEXT NOT NULL, long_name TEXT NOT NULL DEFAULT '',"
    " size INTEGER NOT NULL, crc32 INTEGER NOT NULL, sha256 TEXT NOT NULL,"
    " description TEXT NOT NULL DEFAULT '', origin TEXT NOT NULL DEFAULT '',"
    " uplink TEXT NOT NULL DEFAULT '', arrived INTEGER NOT NULL, gone INTEGER, gone_how TEXT);"
    "CREATE UNIQUE INDEX files_current ON files(area_key, name_key) WHERE gone IS NULL;"
    "CREATE INDEX files_content ON files(size, sha256) WHERE gone IS NULL;"
    "CREATE INDEX files_arrived ON files(arrived);"
    "CREATE TABLE sends(file_id INTEGER NOT NULL REFERENCES files(id),"
    " downlink TEXT NOT NULL, sent INTEGER NOT NULL, PRIMARY KEY(file_id, downlink));"
    "CREATE INDEX sends_sent ON sends(sent);"
    "INSERT INTO files(area, area_key, name, name_key, size, crc32, sha256, description,"
    " arrived) VALUES('NEWS', 'news', 'OLD.ZIP', 'old.zip', 5, 0, 'ee', 'Kept from before', 9);"
    "INSERT INTO sends VALUES(1, '2:1/2', 9);";

// What the second version added: the text index, kept by triggers on
// every insert and change; and one more file, indexed by them.
constexpr char kSecondVersion[] =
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
    " DELETE FROM files_text WHERE rowid = old.id; END;"
    "UPDATE schema_version SET version = 2;"
    "INSERT INTO files(area, area_key, name, name_key, size, crc32, sha256, description,"
    " arrived) VALUES('NEWS', 'news', 'MID.ZIP', 'mid.zip', 6, 0, 'e2', 'Second release', 9);";

// What the third version changed: new files indexed at commit (no insert
// trigger), the sends a table of keys, a changed text indexed again only
// when it was indexed; and one more send, of the second file.
constexpr char kThirdVersion[] =
    "DROP TRIGGER files_text_insert;"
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
    " VALUES(new.id, new.name || ' ' || new.long_name || ' ' || new.description); END;"
    "UPDATE schema_version SET version = 3;"
    "INSERT INTO sends VALUES(2, '2:1/3', 9);";

// Each round builds a base of version 1, 2 or 3 by running the old scripts in order, so version 3
// holds all three. The base must then migrate it on the first call.
TEST_F(FileBaseTest, OlderBasesAreMigratedInPlace) {
  for (const int version : {1, 2, 3}) {
    SCOPED_TRACE(version);
    // Closed first, so that the next call opens the new path.
    FileBaseClose();
    const std::string path = dir_.path() + "/v" + std::to_string(version) + ".db";
    ProfileLoadFromText("[MAIN]\nFileBase " + path + "\n");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, kFirstVersion, nullptr, nullptr, nullptr), SQLITE_OK);
    if (version >= 2) {
      ASSERT_EQ(sqlite3_exec(db, kSecondVersion, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    if (version >= 3) {
      ASSERT_EQ(sqlite3_exec(db, kThirdVersion, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(db);

    // Version 1 had no text index, so finding the old description shows that the migration indexes
    // rows that were already there.
    const std::vector<KnownFile> found = FileBaseFind({"from BEFORE"}, 10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "OLD.ZIP");
    // MID.ZIP exists only from the second script on.
    EXPECT_EQ(FileBaseFind({"release"}, 10).size(), version >= 2 ? 1u : 0u);
    const std::vector<KnownFile> listed = FileBaseAreaFiles("NEWS");
    ASSERT_FALSE(listed.empty());
    // Listed by name, MID.ZIP sorts before OLD.ZIP, so the old file is last in every version. Its
    // send row from the first schema is kept.
    EXPECT_EQ(listed.back().name, "OLD.ZIP");
    EXPECT_EQ(listed.back().downlinks, std::vector<std::string>{"2:1/2"});
    if (version >= 3) {
      // The third script's send of MID.ZIP, the first file listed, survives as well.
      EXPECT_EQ(listed.front().downlinks, std::vector<std::string>{"2:1/3"});
    }
    // A file noted after the migration must reach the index at commit.
    ASSERT_TRUE(FileBaseNoteFile(File("NEWS", "NEW.ZIP", "ff", 10)));
    ASSERT_TRUE(FileBaseCommit());
    EXPECT_EQ(FileBaseFind({"called new"}, 10).size(), 1u);
    // A changed description of a file indexed before the migration.
    KnownFile old = File("NEWS", "OLD.ZIP", "ee", 9);
    // The same size 5 and SHA-256 ee as the stored OLD.ZIP, so this note refreshes that record
    // rather than replacing it; 2:1/2 is already known from the old sends row.
    old.size = 5;
    old.description = "Renewed text";
    old.downlinks = {"2:1/2", "2:1/4"};  // the send kept from before is not doubled
    ASSERT_TRUE(FileBaseNoteFile(old));
    ASSERT_TRUE(FileBaseCommit());
    // The old words no longer match once the new description is committed.
    EXPECT_TRUE(FileBaseFind({"from before"}, 10).empty());
    // The old text left the index itself, not only find's answers.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // A second connection reads the index directly, which WAL allows while the base is open. "bef"
    // and "for" are trigrams of "before", so no row may still hold that word.
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM files_text WHERE files_text MATCH"
                                     " '\"bef\" AND \"for\"'", -1, &stmt, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW) << sqlite3_errmsg(db);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    const std::vector<KnownFile> renewed = FileBaseFind({"renewed"}, 10);
    ASSERT_EQ(renewed.size(), 1u);
    EXPECT_EQ(renewed[0].downlinks, (std::vector<std::string>{"2:1/2", "2:1/4"}));
    // Nothing failed during the migration, so no work is kept for the next run.
    EXPECT_FALSE(WorkKeptForNextRun());
  }
}

// New files enter the text index when their transaction commits; find
// in the middle of one (the robot notes sends, then answers) sees them.
TEST_F(FileBaseTest, TextOfNewFilesIsIndexedOnceAndFoundBeforeTheCommit) {
  KnownFile file = File("NEWS", "A.ZIP", "aa", 1000);
  file.description = "first words";
  // The same file is noted twice in one batch with a new description. Find before the commit must
  // see only the second text.
  ASSERT_TRUE(FileBaseNoteFile(file));
  file.description = "second words";  // noted again in the same batch
  ASSERT_TRUE(FileBaseNoteFile(file));
  ASSERT_TRUE(FileBaseNoteFile(File("NEWS", "B.ZIP", "bb", 1001)));
  // Find runs inside the open transaction and must already see the new files.
  EXPECT_EQ(FileBaseFind({"second"}, 10).size(), 1u);
  EXPECT_TRUE(FileBaseFind({"first"}, 10).empty());
  // Noted after find indexed the others, within the same transaction.
  ASSERT_TRUE(FileBaseNoteMoved("NEWS", "B.ZIP", "TOOLS", "/tools/B.ZIP", 1002));
  ASSERT_TRUE(FileBaseNoteFile(File("NEWS", "C.ZIP", "cc", 1003)));
  ASSERT_TRUE(FileBaseCommit());
  // The next find reopens the base, so these answers come from what was committed.
  FileBaseClose();
  const std::vector<KnownFile> called = FileBaseFind({"file called"}, 10);
  // The answers are C.ZIP (1003) and the moved B.ZIP (arrived 1002 in TOOLS). A.ZIP's description
  // no longer says "called", and B.ZIP's NEWS record is gone.
  ASSERT_EQ(called.size(), 2u);
  EXPECT_EQ(called[0].name, "C.ZIP");
  EXPECT_EQ(called[1].area, "TOOLS");
  // Only A.ZIP holds "words", and it appears once.
  EXPECT_EQ(FileBaseFind({"words"}, 10).size(), 1u);
  EXPECT_FALSE(WorkKeptForNextRun());
}

TEST_F(FileBaseTest, OffKeepsNoBaseAndReportsNothing) {
  // Extra blanks and lower case still turn the base off.
  ProfileLoadFromText("[MAIN]\nFileBase  off \n");
  EXPECT_TRUE(FileBaseIsOff());
  // Off: notes are refused and commit has nothing to fail. Find answers nothing, no warning is
  // kept, and no database file appears in the directory.
  EXPECT_FALSE(FileBaseNoteFile(File("NEWS", "A.ZIP", "aa", 1000)));
  EXPECT_TRUE(FileBaseCommit());
  EXPECT_TRUE(FileBaseFind({"called"}, 10).empty());
  EXPECT_FALSE(WorkKeptForNextRun());
  EXPECT_TRUE(test::ListDir(dir_.path()).empty());
}

TEST_F(FileBaseTest, NewerSchemaIsRefused) {
  // Opening once creates base.db with the current schema at the fixture's path.
  ASSERT_TRUE(FileBaseOpen());
  FileBaseClose();
  const std::string path = dir_.path() + "/base.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // A schema version above kFileBaseSchemaVersion, written by a direct connection.
  EXPECT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // The newer schema is refused on open, and the refusal is kept for the next run.
  EXPECT_FALSE(FileBaseOpen());
  EXPECT_TRUE(WorkKeptForNextRun());
}

}  // namespace
}  // namespace zorvik
