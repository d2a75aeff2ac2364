// The file base beside the areas: the tick run, hatch, Replaces and chkold
// keep it current, DupeCheck Content finds the same bytes under another
// name, reindex rebuilds it, and a run killed at any step boundary leaves
// base and areas agreeing once the next run is through.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"
#include "tic/sha256.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

// Seconds handed to each run as ZORVIK_NOW, so arrival times are fixed and the arrived column can
// be compared with this very text.
constexpr char kPinnedNow[] = "1772874302";

// NEWS and MIRROR share group FILES, whose DupeGroups line lets content checks match across both
// areas. PLAIN sits in group OTHER with no DupeCheck, so it compares by name. All three areas take
// uplink 2:2476/7, and only NEWS has a downlink, 2:240/1, which has its own [Downlink] section.
constexpr char kSections[] =
    "[GROUP FILES]\nDupeGroups FILES\n"
    "[AREA NEWS]\nGroup FILES\nPath areas/news\nUplinks 2:2476/7.0\nDownlinks 2:240/1.0\n"
    "DupeCheck Content\n"
    "[AREA MIRROR]\nGroup FILES\nPath areas/mirror\nUplinks 2:2476/7.0\nDupeCheck Content\n"
    "[AREA PLAIN]\nGroup OTHER\nPath areas/plain\nUplinks 2:2476/7.0\n"
    "[GROUP OTHER]\nDesc other files\n"
    "[Downlink 2:240/1.0]\nPassword ONE\n";

// Rows of a query on the node's base, each row's columns joined by "|".
std::vector<std::string> Query(const TickNode& node, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  // The base is opened read-only, so a query cannot alter what the node wrote. A failed open can
  // still leave a handle, so it is closed before the test is marked failed and an empty result is
  // returned.
  if (sqlite3_open_v2(node.Sub("hold/zorvik.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "no file base";
    return rows;
  }
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
  // A failed prepare leaves stmt null, so the loop is skipped and the result stays empty beside
  // the failed expectation.
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* text = sqlite3_column_text(stmt, i);
      // SQL NULL reads as the word NULL while an empty string stays empty. So 'TOOLS.ZIP|Handy
      // tools||' shows an empty origin, and 'V2.ZIP|NULL' shows a row with no gone_how.
      row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// What the base holds as current: "AREA|NAME|size|sha256", sorted.
std::vector<std::string> CurrentInBase(const TickNode& node) {
  // Rows with gone set are left out. upper() brings the tag to the uppercase keys that
  // CurrentInAreas prints, so the two sorted lists can be compared as wholes.
  return Query(node,
               "SELECT upper(area), name, size, sha256 FROM files WHERE gone IS NULL"
               " ORDER BY 1, 2");
}

// What the areas hold: every file their FILES.BBS lists and that lies there.
std::vector<std::string> CurrentInAreas(const TickNode& node,
                                        const std::map<std::string, std::string>& areas) {
  std::vector<std::string> rows;
  for (const auto& [tag, dir] : areas) {
    // Only lines that start with a name count. Empty lines and the space-indented continuation
    // lines of a long description are skipped, and the name ends at the first space.
    for (const std::string& line : CrlfLines(ReadFile(node.Sub(dir + "/FILES.BBS")))) {
      if (line.empty() || line[0] == ' ') continue;
      const std::string name = line.substr(0, line.find(' '));
      const std::string path = node.Sub(dir + "/" + name);
      // A listed name without its file is left out, so only files both listed and present are
      // compared with the base.
      if (!FileExists(path)) continue;
      const std::string bytes = ReadFile(path);
      // Built in the same shape as a CurrentInBase row, so a file only matches when tag, name,
      // size and hash all agree.
      rows.push_back(tag + "|" + name + "|" + std::to_string(bytes.size()) + "|" +
                     Sha256Hex(bytes));
    }
  }
  // Sorted so the order matches the base's ORDER BY for these tags.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Tag and directory, relative to the node root, of the three areas in kSections.
const std::map<std::string, std::string> kAreaDirs = {
    {"MIRROR", "areas/mirror"}, {"NEWS", "areas/news"}, {"PLAIN", "areas/plain"}};

// Runs the node with its clock moved laterSeconds past the pinned time; 40 * 86400, for example,
// puts chkold forty days on, past an Outdated 30 limit. TZ is fixed so printed times do not depend
// on the host.
RunResult RunAt(const TickNode& node, const std::vector<std::string>& args, long laterSeconds) {
  return RunZorvik(node.root(), args,
                   {{"ZORVIK_NOW", std::to_string(std::stoll(kPinnedNow) + laterSeconds)},
                    {"TZ", "UTC"}});
}

TEST(FileBase, TickRunFillsTheBaseAndTheCommandsReadIt) {
  TickNode node;
  node.Configure("", kSections);
  node.Receive("NEWS.ZIP", "the news of today",
               TicText({{"File", "NEWS.ZIP"}, {"Area", "NEWS"}, {"Desc", "Daily news"},
                        {"Origin", "2:2476/7"}}));
  node.Receive("TOOLS.ZIP", "some tools",
               TicText({{"File", "TOOLS.ZIP"}, {"Area", "PLAIN"}, {"Desc", "Handy tools"}}));
  const RunResult run = node.Run();
  // 8 is the exit code of a run that imported files.
  ASSERT_EQ(run.exitCode, 8) << run.output;
  EXPECT_EQ(CurrentInBase(node), CurrentInAreas(node, kAreaDirs));
  // NEWS.ZIP keeps the Origin of its TIC, while TOOLS.ZIP, whose TIC has no Origin line, stores an
  // empty one. Both take the area's uplink 2:2476/7 and the pinned time as arrival.
  EXPECT_EQ(Query(node, "SELECT name, description, origin, uplink, arrived, crc32 FROM files"
                        " ORDER BY name"),
            (std::vector<std::string>{
                "NEWS.ZIP|Daily news|2:2476/7|2:2476/7|" + std::string(kPinnedNow) + "|" +
                    "3076071649",
                "TOOLS.ZIP|Handy tools||2:2476/7|" + std::string(kPinnedNow) + "|" +
                    "3292193516"}));
  // Only NEWS has a downlink, so a single send row exists, for 2:240/1.
  EXPECT_EQ(Query(node, "SELECT f.name, s.downlink FROM all_sends s JOIN files f ON f.id = s.file_id"),
            std::vector<std::string>{"NEWS.ZIP|2:240/1"});

  // Area and pattern match regardless of case: 'news' finds area NEWS and 'DAILY' the description
  // Daily news.
  RunResult find = node.Run({"find", "news", "DAILY"});
  EXPECT_EQ(find.exitCode, 0) << find.output;
  // 17 is the byte size of 'the news of today'.
  EXPECT_NE(find.output.find("NEWS.ZIP             NEWS                           17  2026-03-07"
                             "  Daily news\n"),
            std::string::npos)
      << find.output;
  EXPECT_EQ(find.output.find("TOOLS.ZIP"), std::string::npos);
  // Files of the last day in area PLAIN only.
  RunResult recent = node.Run({"recent", "1", "plain"});
  EXPECT_NE(recent.output.find("TOOLS.ZIP"), std::string::npos) << recent.output;
  EXPECT_EQ(recent.output.find("NEWS.ZIP"), std::string::npos);
  // Over 7 days, 2:240/1 received one file of 17 bytes, and 2:2476/7 delivered two files of 27
  // bytes, that is 17 plus 10 for 'some tools'.
  RunResult stats = node.Run({"stats", "7"});
  EXPECT_NE(stats.output.find("2:240/1                     0                0          1"
                              "               17\n"),
            std::string::npos)
      << stats.output;
  EXPECT_NE(stats.output.find("2:2476/7                    2               27"), std::string::npos)
      << stats.output;

  // Each of these is refused with exit code 1: no search words, a span of zero days, an area that
  // does not exist, and a span that is not a number.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"find"}, {"recent", "0"}, {"recent", "7", "NOAREA"},
        {"stats", "x"}}) {
    const RunResult refused = node.Run(bad);
    EXPECT_EQ(refused.exitCode, 1) << bad[0] << ": " << refused.output;
  }
}

// The same bytes come again under other names: where the area asks for
// content checks they are duplicates, with a duplicate's outcomes.
TEST(FileBase, SameBytesUnderAnotherNameAreDuplicatesWhereAsked) {
  // One row per way a second copy of FIRST.ZIP's bytes can arrive. An empty whereItGoes means no
  // place is checked for the copy.
  struct Case {
    const char* name;
    const char* mainExtra;
    const char* area;       // where the second copy is sent
    const char* dupeFlags;  // Flags of that area
    bool duplicate;
    const char* whereItGoes;  // the second file afterwards: area, inbound or dupe dir
  };
  const Case cases[] = {
      {"same area, kept for the sysop", "", "NEWS", "", true, "in/AGAIN.ZIP"},
      {"same area, KILLONERROR Dupe", "KILLONERROR Dupe\n", "NEWS", "", true, ""},
      {"area of the dupe group", "KILLONERROR Dupe\n", "MIRROR", "", true, ""},
      {"MoveDup", "", "MIRROR", "MoveDup", true, "dupe/AGAIN.ZIP"},
      {"area comparing names", "KILLONERROR Dupe\n", "PLAIN", "", false, "areas/plain/AGAIN.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TickNode node;
    std::string sections = kSections;
    // The Flags line goes right after the [AREA MIRROR] header, so it applies to MIRROR only.
    if (*c.dupeFlags) {
      const std::string mirror = "[AREA MIRROR]\n";
      sections.insert(sections.find(mirror) + mirror.size(), std::string("Flags ") + c.dupeFlags + "\n");
    }
    node.Configure(c.mainExtra, sections);
    node.Receive("FIRST.ZIP", "one and the same bytes",
                 TicText({{"File", "FIRST.ZIP"}, {"Area", "NEWS"}, {"Desc", "First"}}));
    // The first copy is imported in its own run, so it is already known when AGAIN.ZIP arrives.
    ASSERT_EQ(node.Run().exitCode, 8);
    node.Receive("AGAIN.ZIP", "one and the same bytes",
                 TicText({{"File", "AGAIN.ZIP"}, {"Area", c.area}, {"Desc", "Again"}}));
    const RunResult run = node.Run();
    // The same line must be in the console output and in the log file exactly when a duplicate is
    // expected.
    const std::string logLine = std::string("Duplicate file 'AGAIN.ZIP' in area ") + c.area +
                                ": same bytes as 'FIRST.ZIP' in area NEWS";
    EXPECT_EQ(run.output.find(logLine) != std::string::npos, c.duplicate) << run.output;
    EXPECT_EQ(node.Log().find(logLine) != std::string::npos, c.duplicate);
    if (*c.whereItGoes) {
      EXPECT_EQ(ReadFile(node.Sub(c.whereItGoes)), "one and the same bytes");
    }
    if (c.duplicate) {
      // A duplicate does not land in its area. In these cases duplicates only go to NEWS or
      // MIRROR, told apart by the tag's first letter.
      EXPECT_FALSE(FileExists(node.Sub(std::string("areas/") + (c.area[0] == 'N' ? "news" : "mirror") +
                                       "/AGAIN.ZIP")));
    }
    // Whatever became of the copy, the base lists exactly what the areas hold.
    EXPECT_EQ(CurrentInBase(node), CurrentInAreas(node, kAreaDirs));
  }
}

// FileBase Off: no base is made, no file is a duplicate by its bytes, the
// commands that read the base refuse and check says why content checks
// find nothing.
TEST(FileBase, OffKeepsNoBaseAndSaysSo) {
  TickNode node;
  node.Configure("FileBase Off\nKILLONERROR Dupe\n", kSections);
  node.Receive("FIRST.ZIP", "one and the same bytes",
               TicText({{"File", "FIRST.ZIP"}, {"Area", "NEWS"}, {"Desc", "First"}}));
  ASSERT_EQ(node.Run().exitCode, 8);
  node.Receive("AGAIN.ZIP", "one and the same bytes",
               TicText({{"File", "AGAIN.ZIP"}, {"Area", "NEWS"}, {"Desc", "Again"}}));
  const RunResult run = node.Run();
  EXPECT_EQ(run.exitCode, 8) << run.output;
  // With no base to compare against, identical bytes under a new name are imported even with
  // KILLONERROR Dupe set.
  EXPECT_EQ(ReadFile(node.Sub("areas/news/AGAIN.ZIP")), "one and the same bytes");
  EXPECT_FALSE(FileExists(node.Sub("hold/zorvik.db")));
  // Each command that needs the base exits 1 and names itself in the message.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"find", "first"}, {"recent"}, {"stats"}, {"reindex"}}) {
    const RunResult refused = node.Run(command);
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find(command[0] + ": the file base is off ([MAIN] FileBase Off)"),
              std::string::npos)
        << refused.output;
  }
  // The refused reindex did not create a base either.
  EXPECT_FALSE(FileExists(node.Sub("hold/zorvik.db")));
  const RunResult check = node.Run({"check"});
  // Both areas with DupeCheck Content get the explanation.
  for (const char* area : {"NEWS", "MIRROR"}) {
    EXPECT_NE(check.output.find(std::string("[AREA ") + area +
                                "] DupeCheck 'Content': the file base is off ([MAIN] FileBase "
                                "Off): no file is found a duplicate by its content"),
              std::string::npos)
        << check.output;
  }
}

TEST(FileBase, ReplacesChkoldAndHatchUpdateTheBase) {
  TickNode node;
  // OLD kills files older than 30 days, KEEP moves them into ARCHIVE, and ARCHIVE has no uplink of
  // its own.
  node.Configure("", std::string(kSections) +
                         "[AREA OLD]\nGroup OTHER\nPath areas/old\nOutdated 30 Kill\n"
                         "Uplinks 2:2476/7.0\n"
                         "[AREA KEEP]\nGroup OTHER\nPath areas/keep\nOutdated 30 Move ARCHIVE\n"
                         "Uplinks 2:2476/7.0\n"
                         "[AREA ARCHIVE]\nGroup OTHER\nPath areas/archive\n");
  node.Receive("V1.ZIP", "version one",
               TicText({{"File", "V1.ZIP"}, {"Area", "NEWS"}, {"Desc", "Version 1"}}));
  node.Receive("GONE.ZIP", "soon gone",
               TicText({{"File", "GONE.ZIP"}, {"Area", "OLD"}, {"Desc", "Old"}}));
  node.Receive("KEPT.ZIP", "kept elsewhere",
               TicText({{"File", "KEPT.ZIP"}, {"Area", "KEEP"}, {"Desc", "Kept"}}));
  ASSERT_EQ(node.Run().exitCode, 8);
  node.Receive("V2.ZIP", "version two",
               TicText({{"File", "V2.ZIP"}, {"Area", "NEWS"}, {"Desc", "Version 2"},
                        {"Replaces", "V1.ZIP"}}));
  ASSERT_EQ(node.Run().exitCode, 8);
  // V1.ZIP stays in the base as a row marked replaced, and V2.ZIP is current.
  EXPECT_EQ(Query(node, "SELECT name, gone_how FROM files WHERE area = 'NEWS' ORDER BY name"),
            (std::vector<std::string>{"V1.ZIP|replaced", "V2.ZIP|NULL"}));

  // Forty days on, both GONE.ZIP and KEPT.ZIP are past Outdated 30.
  const RunResult chkold = RunAt(node, {"chkold"}, 40 * 86400);
  ASSERT_EQ(chkold.exitCode, 8) << chkold.output;
  // The move marks the KEEP row moved and adds a new ARCHIVE row with a larger id. The killed
  // GONE.ZIP is marked removed.
  EXPECT_EQ(Query(node, "SELECT area, name, gone_how FROM files WHERE name IN"
                        " ('GONE.ZIP', 'KEPT.ZIP') ORDER BY id"),
            (std::vector<std::string>{"OLD|GONE.ZIP|removed", "KEEP|KEPT.ZIP|moved",
                                      "ARCHIVE|KEPT.ZIP|NULL"}));
  // The new ARCHIVE row carries over the uplink and description of the moved one.
  EXPECT_EQ(Query(node, "SELECT uplink, description FROM files WHERE area = 'ARCHIVE'"),
            std::vector<std::string>{"2:2476/7|Kept"});

  WriteFile(node.Sub("hatch/own.zip"), "made here");
  WriteFile(node.Sub("hatch/FILES.BBS"), "OWN.ZIP Made here\r\n");
  const RunResult hatch = RunAt(node, {"hatchtick", "own.zip", "news"}, 40 * 86400);
  ASSERT_EQ(hatch.exitCode, 8) << hatch.output;
  // A file hatched here has no uplink, and its description comes from the pool's FILES.BBS.
  EXPECT_EQ(Query(node, "SELECT name, uplink, description FROM files WHERE name = 'OWN.ZIP'"),
            std::vector<std::string>{"OWN.ZIP||Made here"});
  EXPECT_EQ(CurrentInBase(node),
            CurrentInAreas(node, {{"ARCHIVE", "areas/archive"}, {"KEEP", "areas/keep"},
                                  {"NEWS", "areas/news"}, {"OLD", "areas/old"}}));
}

TEST(FileBase, ReindexRebuildsADeletedBaseEqualToTheKeptOne) {
  TickNode node;
  node.Configure("", kSections);
  // Odd numbers go to PLAIN (F1, F3) and even ones to NEWS (F0, F2, F4).
  for (int i = 0; i < 5; ++i) {
    const std::string name = "F" + std::to_string(i) + ".ZIP";
    node.Receive(name, "contents " + std::to_string(i),
                 TicText({{"File", name}, {"Area", i % 2 ? "PLAIN" : "NEWS"},
                          {"Desc", "File number " + std::to_string(i)}}));
  }
  ASSERT_EQ(node.Run().exitCode, 8);
  const std::string columns =
      "SELECT area, name, size, crc32, sha256, description, arrived FROM files"
      " WHERE gone IS NULL ORDER BY area, name";
  const std::vector<std::string> kept = Query(node, columns);
  ASSERT_EQ(kept.size(), 5u);

  // Run again over the kept base: it changes nothing of what it knew.
  RunResult again = node.Run({"reindex"});
  ASSERT_EQ(again.exitCode, 0) << again.output;
  EXPECT_EQ(Query(node, columns), kept);
  // The uplink, which is not among the compared columns, survives reindex too.
  EXPECT_EQ(Query(node, "SELECT uplink FROM files WHERE name = 'F0.ZIP'"),
            std::vector<std::string>{"2:2476/7"});

  // The WAL and shared-memory files go with the database, so SQLite starts from nothing and has no
  // journal left to read.
  for (const char* file : {"hold/zorvik.db", "hold/zorvik.db-wal", "hold/zorvik.db-shm"}) {
    std::remove(node.Sub(file).c_str());
  }
  const RunResult rebuilt = node.Run({"reindex"});
  ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.output;
  // Three areas are configured, and MIRROR holds none of the five files.
  EXPECT_NE(rebuilt.output.find("Reindexed 5 file(s) of 3 area(s)"), std::string::npos)
      << rebuilt.output;
  // The rebuilt rows equal the kept ones in every compared column, arrival time included.
  EXPECT_EQ(Query(node, columns), kept);

  // A file gone behind the base's back is noted as removed.
  std::remove(node.Sub("areas/news/F2.ZIP").c_str());
  ASSERT_EQ(node.Run({"reindex"}).exitCode, 0);
  // The row of a file deleted outside the node stays in the base, marked removed.
  EXPECT_EQ(Query(node, "SELECT gone_how FROM files WHERE name = 'F2.ZIP'"),
            std::vector<std::string>{"removed"});
}

// A received file, once plain and once replacing an earlier one, killed at
// the n-th step boundary for n = 1, 2, ... until a run gets through.
TEST(FileBase, KillAtEveryStepBoundaryThenACleanRunLeavesBaseAndAreasAgreeing) {
  // Once as a plain arrival, once with Replaces OLD.ZIP.
  for (const bool replaces : {false, true}) {
    int boundaries = 0;
    // n is the boundary to kill at. 40 is only a cap; the loop ends at the first n the run
    // survives.
    for (int n = 1; n < 40; ++n) {
      SCOPED_TRACE(std::string(replaces ? "replacing" : "plain") + " killed at boundary " +
                   std::to_string(n));
      // A fresh node per n, so each kill starts from the same state.
      TickNode node;
      node.Configure("", kSections);
      if (replaces) {
        node.Receive("OLD.ZIP", "yesterday's news",
                     TicText({{"File", "OLD.ZIP"}, {"Area", "NEWS"}, {"Desc", "Old news"}}));
        ASSERT_EQ(node.Run().exitCode, 8);
      }
      std::vector<std::pair<std::string, std::string>> tic = {
          {"File", "NEWS.ZIP"}, {"Area", "NEWS"}, {"Desc", "Daily news"}};
      if (replaces) tic.emplace_back("Replaces", "OLD.ZIP");
      node.Receive("NEWS.ZIP", "the news of today", TicText(tic));
      // ZORVIK_KILL_AT asks for the kill at the n-th boundary. With n past the last boundary, the
      // run ends normally.
      const RunResult killed = RunZorvik(
          node.root(), {"tick"},
          {{"ZORVIK_KILL_AT", std::to_string(n)}, {"ZORVIK_NOW", kPinnedNow}, {"TZ", "UTC"}});
      // An exit code under 128 means the run finished, so every boundary has been tried.
      if (killed.exitCode < 128) break;
      // 128 + 9 is the status of a process ended by signal 9, SIGKILL.
      ASSERT_EQ(killed.exitCode, 128 + 9) << killed.output;
      ++boundaries;
      const RunResult clean = node.Run();
      // Bit 8 may or may not be set, depending on whether the killed run had already imported the
      // file. No other bit may be set.
      EXPECT_EQ(clean.exitCode & ~8, 0) << clean.output;
      EXPECT_EQ(ListDir(node.Sub("in")), std::vector<std::string>{}) << clean.output;
      const std::vector<std::string> inAreas = CurrentInAreas(node, kAreaDirs);
      // Only NEWS.ZIP is left; in the replacing variant, OLD.ZIP is gone from NEWS.
      EXPECT_EQ(inAreas.size(), 1u);
      EXPECT_EQ(CurrentInBase(node), inAreas);
      // Plain: one send, NEWS.ZIP to 2:240/1. Replacing: OLD.ZIP's send as well. A rerun after a
      // kill must not record a send twice.
      EXPECT_EQ(Query(node, "SELECT count(*) FROM all_sends"), std::vector<std::string>{
                                                               replaces ? "2" : "1"});
    }
    // Each variant must have at least six boundaries, or the kills have not reached enough steps.
    EXPECT_GE(boundaries, 6);
  }
}

}  // namespace
}  // namespace zorvik::test
