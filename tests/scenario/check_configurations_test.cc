// Broken configurations, one small fixture each: what `zorvik check` says
// about it (file, line, what it means, error or warning), and what a tick
// run then does. A configuration the check calls wrong makes the run refuse
// with the same text and touch nothing; one it calls clean or only warns
// about is run, and no received file, area or node is dropped without a
// message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;

// The node's clean sections: one group, one downlink, one area fed by the
// uplink of kTickNodeUplink.
constexpr char kSections[] =
    "[GROUP FILES]\n"
    "DupeGroups     FILES\n"
    "[DOWNLINK 2:240/2.0]\n"
    "Password       PW\n"
    "[AREA FILES]\n"
    "Group          FILES\n"
    "Path           areas/files\n"
    "Uplinks        2:2476/7.0\n"
    "Downlinks      2:240/2.0\n";

// kTickNodeMain with the keys of change replaced or appended ("Key value"
// lines; "Key -" removes the key).
std::string MainWith(const std::string& change) {
  // The key is the text before the first space, so "HoldDir -" and "HoldDir hold" share the key
  // "HoldDir"; a line without a space is its own key, and keys compare case-sensitively.
  auto keyOf = [](const std::string& line) { return line.substr(0, line.find(' ')); };
  std::vector<std::string> lines;
  const std::string base = kTickNodeMain;
  // Splits the base text at each '\n' into lines without their line ends, so keys can be matched
  // line by line.
  for (std::size_t start = 0, end; start < base.size(); start = end + 1) {
    end = base.find('\n', start);
    lines.push_back(base.substr(start, end - start));
  }
  for (std::size_t start = 0, end; start < change.size(); start = end + 1) {
    end = change.find('\n', start);
    // The last change line may lack its '\n'; clamping end to the size keeps it from being lost.
    if (end == std::string::npos)
      end = change.size();
    const std::string line = change.substr(start, end - start);
    bool replaced = false;
    // Every base line with the same key is replaced, not only the first; empty lines are skipped
    // so an empty key never matches them.
    for (std::string& old : lines) {
      if (!old.empty() && keyOf(old) == keyOf(line)) {
        old = line;
        replaced = true;
      }
    }
    // A key not in the base is appended after its last line, so it still lands in the [MAIN] text
    // that Config puts before the uplink.
    if (!replaced)
      lines.push_back(line);
  }
  std::string main;
  for (const std::string& line : lines) {
    // Lines ending in " -" are removal markers: "SYSOP -" has replaced the SYSOP line above and is
    // now dropped, so the key is gone entirely.
    if (line.size() < 2 || line.substr(line.size() - 2) != " -")
      main += line + "\n";
  }
  return main;
}

// Order matters: uplinkExtra directly follows kTickNodeUplink so its keys (Autocreate,
// AutoCreateDir) belong to the uplink section, and sections come after [AREA FILES] so each added
// section starts after the clean ones.
std::string Config(const std::string& mainChange, const std::string& sections = "",
                   const std::string& uplinkExtra = "") {
  return MainWith(mainChange) + kTickNodeUplink + uplinkExtra + kSections + sections;
}

// The 1-based line of the first line of text holding needle (0: none).
std::size_t LineOf(const std::string& text, const std::string& needle) {
  std::size_t pos = text.find(needle);
  if (pos == std::string::npos)
    return 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < pos; ++i)
    line += text[i] == '\n';
  return line;
}

// The line of output holding what, or "" when none does.
std::string LineWith(const std::string& output, const std::string& what) {
  // Unlike LineOf, this returns the whole first output line containing what, so its prefix (file,
  // line, error or warning) can be checked.
  for (std::size_t start = 0, end; start < output.size(); start = end + 1) {
    end = output.find('\n', start);
    if (end == std::string::npos)
      end = output.size();
    const std::string line = output.substr(start, end - start);
    if (line.find(what) != std::string::npos)
      return line;
  }
  return "";
}

// One configuration and the finding it must produce; an empty says means the check must find
// nothing at all.
struct Case {
  const char* what;
  std::string config;  // LF line ends; written with CR LF
  bool error;          // else a warning
  std::string at;      // the finding's line is the first that holds this ("" = none named)
  std::string says;    // part of the finding's text, in check and in the run
  // Checked only for warnings, and only on the tick run's output and log.
  bool runSays = false;  // a warning the tick run reports too
  // Matched only against the check's line; the empty default matches any line.
  std::string detail = "";  // more of the check's line, where the run says less
};

std::vector<Case> Cases() {
  // A mailer's configuration has no [section] header at all, so the check cannot find [MAIN] in
  // it.
  const std::string binkd =
      "domain fidonet /var/spool/ftn/outbound 2\n"
      "address 2:240/1000@fidonet\n"
      "sysname \"Scenario node\"\n"
      "inbound /var/spool/ftn/inbound\n";
  // A complete downlink for 2:240/3.0, so that cases which list that node fail only on the point
  // they test.
  const std::string delivered = "[DOWNLINK 2:240/3.0]\nPassword P3\n";
  // Errors come first, then warnings; the case with an empty says must pass the check cleanly.
  return {
      // The run cannot start.
      {"empty file", "", true, "", "[MAIN] Section in CFG missing", false,
       "the file holds no configuration at all"},
      {"a mailer's configuration", binkd, true, "", "[MAIN] Section in CFG missing", false,
       "no [section] header, it is no ZORVIK.CFG"},
      {"main address with a dash", Config("ADDRESS 2:240-1"), true, "ADDRESS",
       "Illegal MainAka in CFG !"},
      {"main address with a letter O", Config("ADDRESS 2:24O/1000"), true, "ADDRESS",
       "Illegal MainAka in CFG !"},
      {"no SYSOP", Config("SYSOP -"), true, "[MAIN]", "Missing SysOp-Name in ZORVIK.CFG !"},
      {"no HoldDir", Config("HoldDir -"), true, "[MAIN]", "HoldDir entry missing in CFG !"},
      {"no INBOUND", Config("INBOUND -"), true, "[MAIN]",
       "Inbound(s) in CFG illegal or missing !"},
      {"no DEFAULTORIGIN", Config("DEFAULTORIGIN -"), true, "[MAIN]",
       "Missing default Origin-Line"},
      {"odd DOMAIN", Config("DOMAIN out2"), true, "DOMAIN", "Illegal Domain in CFG !"},
      {"counter column", Config("DownLoadCounter 2 [ ] 26"), true, "DownLoadCounter",
       "Download-counter tabsize out of range"},
      {"log in a missing directory", Config("LOGFILE nolog/zorvik.log"), true, "LOGFILE",
       "Cannot open/create Logfile !"},
      {"comment after HoldDir", Config("HoldDir hold ; the hold"), true, "HoldDir",
       "';' starts a comment only at the start of a line"},
      {"comment after an area's Path", Config("", "[AREA MORE]\nPath areas/more ; more\n"), true,
       "Path areas/more", "';' starts a comment only at the start of a line"},
      {"HoldDir is a file", Config("HoldDir ZORVIK.CFG"), true, "HoldDir",
       "is not a directory; every command stops"},
      {"area in the inbound", Config("", "[AREA MORE]\nPath in\n"), true, "Path in",
       "the area's directory is the INBOUND directory"},
      {"area in HoldDir", Config("", "[AREA MORE]\nPath ./hold/\n"), true, "Path ./hold/",
       "the area's directory is the HoldDir directory"},
      {"area in the outbound", Config("", "[AREA MORE]\nPath out\n"), true, "Path out",
       "the area's directory is the MailerBase directory"},
      {"area in TempDir", Config("", "[AREA MORE]\nPath temp\n"), true, "Path temp",
       "the area's directory is the TempDir directory"},
      {"area in Passthru", Config("", "[AREA MORE]\nPath pass\n"), true, "Path pass",
       "the area's directory is the Passthru directory"},
      {"area in DupeDir", Config("", "[AREA MORE]\nPath dupe\n"), true, "Path dupe",
       "the area's directory is the DupeDir directory"},

      // The run goes on, and says what it passes over.
      {"byte-order mark", "\xEF\xBB\xBF" + Config(""), false, "[MAIN]",
       "byte-order mark before the first line"},
      {"downlink section without its .0",
       Config("", "[DOWNLINK 2:240/3]\nPassword P3\n[AREA MORE]\nPath areas/more\n"
                  "Downlinks 2:240/3.0\n"),
       false, "", ""},
      {"list address with a letter O",
       Config("", delivered + "[AREA MORE]\nPath areas/more\nDownlinks 2:24O/3.0\n"), false,
       "Downlinks 2:24O", "no node address: no file is sent to it", true},
      {"listed node without section",
       Config("", "[AREA MORE]\nPath areas/more\nDownlinks 2:240/99.0\n"), false,
       "Downlinks 2:240/99", "no [DOWNLINK 2:240/99.0] section", true},
      {"misspelt section name",
       Config("", "[DOWNLNK 2:240/3.0]\nPassword P3\n"), false, "[DOWNLNK",
       "unknown kind of section", true},
      {"section named twice", Config("", "[Area Files]\nPath areas/other\n"), false,
       "[Area Files]", "second section of this name", true},
      {"two spellings of one node", Config("", "[DOWNLINK 2:240/2]\nPassword PW\n"), false,
       "[DOWNLINK 2:240/2]", "second section of this name", true},
      {"key twice", Config("", "[AREA MORE]\nPath areas/more\nPath areas/other\n"), false,
       "Path areas/other", "second line of this key"},
      {"misspelt key", Config("Inbond in"), false, "Inbond", "unknown key: read by nothing"},
      {"unknown area flag", Config("", "[AREA MORE]\nPath areas/more\nFlags Crc32 Fancy\n"),
       false, "Flags Crc32", "unknown word: it means nothing here"},
      {"flag inside a longer word", Config("", "[AREA MORE]\nPath areas/more\nFlags Dizzy\n"),
       false, "Flags Dizzy", "it holds 'Diz', which takes effect"},
      {"unknown MISC word", Config("MISC AutoResume Foo"), false, "MISC", "unknown word"},
      {"KILLONERROR word inside a longer one", Config("KILLONERROR Dupes"), false, "KILLONERROR",
       "it holds 'Dupe', which takes effect"},
      {"number that is none", Config("DEFAULTMSGLEN lots"), false, "DEFAULTMSGLEN",
       "not a number: 8000 is used"},
      {"number out of range", Config("RESCANOLDEST 0"), false, "RESCANOLDEST",
       "out of its range 1..9999: 30 is used"},
      {"missing help file", Config("HELPFILE help.txt"), false, "HELPFILE",
       "help requests are answered without help text"},
      {"missing header file", Config("DEFAULTHEADER head.txt"), false, "DEFAULTHEADER",
       "announcements go without a header"},
      {"uplink without password",
       MainWith("") + "[UPLINK 2:2476/7.0]\nGroups FILES\n" + kSections, false,
       "[UPLINK 2:2476/7.0]", "every TIC from it is refused", true},
      {"downlink without password", Config("", "[DOWNLINK 2:240/3.0]\nGroups FILES\n"), false,
       "[DOWNLINK 2:240/3.0]", "downlink without Password", true},
      {"tab-indented continuation",
       Config("", delivered + "[AREA MORE]\nPath areas/more\nDownlinks 2:240/2.0\n\t2:240/3.0\n"),
       false, "\t2:240/3.0", "line indented with a tab"},
      {"announcement that does not exist",
       Config("", "[AREA MORE]\nPath areas/more\nAnnounce NOSUCH\n"), false, "Announce NOSUCH",
       "no [Announce NOSUCH] section"},
      {"outdated files moved nowhere",
       Config("", "[AREA MORE]\nPath areas/more\nOutdated 30 Move NOSUCH\n"), false,
       "Outdated 30", "no area of this tag with a Path"},
      {"autocreate group that does not exist", Config("", "", "Autocreate NOGROUP\n"), false,
       "Autocreate", "group 'NOGROUP' does not exist"},
      {"autocreate directory that does not exist", Config("", "", "AutoCreateDir auto\n"), false,
       "AutoCreateDir", "directory auto does not exist"},
      {"area inside the inbound", Config("", "[AREA MORE]\nPath in/more\n"), false,
       "Path in/more", "lies inside the INBOUND directory"},
      {"two areas in one directory", Config("", "[AREA MORE]\nPath ./areas/files/\n"), false,
       "Path ./areas", "also the one of [AREA FILES]"},
      {"archiver not found", Config("ZIP nosuchunzip -o"), false, "ZIP",
       "program 'nosuchunzip' not found", true},
      {"Via that is no address", Config("", "[DOWNLINK 2:240/3.0]\nPassword P\nVia 2:240-5\n"),
       false, "Via", "files for this node are not routed", true},
      {"UseAka not ours", Config("", "[AREA MORE]\nPath areas/more\nUseAka 9:9/9\n"), false,
       "UseAka", "not an address of ours", true},
      {"ZoneInfo without an address of ours", Config("", "[GROUP MORE]\nZoneInfo 7\n"), false,
       "ZoneInfo", "no address of ours (ADDRESS or AKA) in zone 7"},
      {"AKA word that is no address", Config("AKA 2:240/5 junk"), false, "AKA",
       "no node address: this AKA is skipped", true},
      {"Uplinks word that is no address",
       Config("", "[AREA MORE]\nPath areas/more\nUplinks 2:2476/7.0 x:y\n"), false,
       "Uplinks 2:2476/7.0 x", "no TIC from it is accepted for this area", true},
      {"key before the first header", "Foo bar\n" + Config(""), false, "Foo bar",
       "key before the first [section] header"},
      {"line of one word", Config("", "[AREA MORE]\nPath areas/more\nJustAWord\n"), false,
       "JustAWord", "line of one word without a value"},
      {"downlink nobody lists", Config("", "[DOWNLINK 2:240/4.0]\nPassword P4\n"), false,
       "[DOWNLINK 2:240/4.0]", "it receives nothing"},
      {"area of a group that does not exist",
       Config("", "[AREA MORE]\nPath areas/more\nGroup NOSUCH\n"), false, "Group NOSUCH",
       "group 'NOSUCH' does not exist"},
  };
}

// The fixture's node: its directories, and one file received for FILES.
void Prepare(TickNode& node, const std::string& config) {
  // areas/more must exist so that cases adding [AREA MORE] with Path areas/more point at a real
  // directory.
  for (const char* dir : {"new", "areas/files", "areas/more"})
    MakeDirs(node.Sub(dir));
  // Cases hold LF line ends; the file on disk gets CR LF, as the Case field notes.
  WriteFile(node.Sub("ZORVIK.CFG"), Crlf(config));
  // One received file with its TIC for FILES, so every run has something to import or to leave in
  // place.
  node.Receive("news.txt", "news of the day\n", TicText({{"File", "NEWS.TXT"}, {"Area", "FILES"}}));
}

TEST(ConfigCheck, EachBrokenConfigurationIsNamedAndTheRunAgrees) {
  const std::vector<Case> cases = Cases();
  // Keeps the table from losing cases unnoticed.
  ASSERT_GE(cases.size(), 40u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TickNode node;
    Prepare(node, c.config);
    // Snapshot of the file's bytes: neither the check nor a refused run may change them.
    const std::string config = node.Config();

    RunResult check = RunZorvik(node.root(), {"-q", "check"}, {}, true);
    // The finding must appear in the regular output, not as an error, and the check must leave the
    // file as it was.
    EXPECT_EQ(check.errors, "");
    EXPECT_EQ(node.Config(), config);
    if (c.says.empty()) {
      EXPECT_EQ(check.exitCode, 0) << check.output;
      EXPECT_THAT(check.output, HasSubstr(": no problems found\n"));
    } else {
      const std::string line = LineWith(check.output, c.says);
      ASSERT_NE(line, "") << check.output;
      EXPECT_THAT(line, HasSubstr(c.detail));
      // Expected prefix, e.g. for "odd DOMAIN" it is "ZORVIK.CFG line N: error: " with N the line
      // of DOMAIN; with no at it is "ZORVIK.CFG: error: ".
      std::string where = "ZORVIK.CFG";
      if (!c.at.empty())
        where += " line " + std::to_string(LineOf(c.config, c.at));
      where += c.error ? ": error: " : ": warning: ";
      // rfind(where, 0) is 0 only when the line starts with where.
      EXPECT_EQ(line.rfind(where, 0), 0u) << line;
      EXPECT_EQ(check.exitCode, c.error ? 1 : 0) << check.output;
      // A warning alone leaves the exit code 0, but --strict must turn it into 1.
      if (!c.error) {
        RunResult strict = RunZorvik(node.root(), {"-q", "check", "--strict"}, {}, true);
        EXPECT_EQ(strict.exitCode, 1);
      }
    }

    // The tick run is tried for every case, errors included, to compare what it does with what the
    // check said.
    RunResult tick = node.Run({"-q", "tick"});
    if (c.error) {
      // Refused with the check's text, nothing touched.
      EXPECT_EQ(tick.exitCode, 1) << tick.output;
      EXPECT_THAT(tick.output, HasSubstr(c.says));
      EXPECT_EQ(node.Config(), config);
      // The received file and its TIC still sit in the inbound: a refused run touches nothing.
      EXPECT_TRUE(FileExists(node.Sub("in/news.txt")));
      EXPECT_TRUE(FileExists(node.Sub("in/news.tic")));
      // An edit of the file is refused alike, though it reads only the
      // sections it changes.
      RunResult link = node.Run({"-q", "link", "FILES", "2"});
      EXPECT_EQ(link.exitCode, 1) << link.output;
      EXPECT_THAT(link.output, HasSubstr(c.says));
      EXPECT_EQ(node.Config(), config);
      continue;
    }
    // Any exit code but 1 counts as having run.
    EXPECT_NE(tick.exitCode, 1) << tick.output;
    if (c.runSays) {
      // A warning the run reports starts its output line with "Warning: " and is also written to
      // the log.
      EXPECT_EQ(LineWith(tick.output, c.says).rfind("Warning: ", 0), 0u) << tick.output;
      EXPECT_THAT(node.Log(), HasSubstr(c.says));
    }
    // The received file reached its area, or the run said why not.
    const bool imported = FileExists(node.Sub("areas/files/NEWS.TXT"));
    // With -q, empty output means the run had nothing to say, so then the file must have been
    // imported.
    EXPECT_TRUE(imported || !tick.output.empty()) << tick.output;
  }
}

// Node addresses mean their value: a section, a list word and a TIC line
// written without ".0" or with a domain all name one node, and the file is
// sent to it.
TEST(ConfigCheck, EverySpellingOfANodeGetsItsFile) {
  // Each pair spells node 2:240/3.0 differently in the section header and in the Downlinks word;
  // both must resolve to that one node.
  const std::string spellings[][2] = {
      {"[DOWNLINK 2:240/3]", "2:240/3.0"},
      {"[DOWNLINK 2:240/3.0]", "2:240/3"},
      {"[DOWNLINK 2:240/3.0@fidonet]", "2:240/3@fidonet"},
      {"[downlink 2:240/3.0]", "2:240/3.0@FidoNet"},
  };
  for (const auto& [section, word] : spellings) {
    SCOPED_TRACE(section + " " + word);
    TickNode node;
    // The configuration carries no kSections, so the only downlink is the spelled one and any flow
    // file is for it.
    Prepare(node, MainWith("") + kTickNodeUplink +
                      "[GROUP FILES]\n[AREA FILES]\nGroup FILES\nPath areas/files\n"
                      "Uplinks 2:2476/7\nDownlinks " + word + "\n" + section + "\nPassword P3\n");
    RunResult check = RunZorvik(node.root(), {"-q", "check"}, {}, true);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    RunResult tick = node.Run({"-q", "tick"});
    // A quiet tick with empty output means no warning about an unmatched node.
    EXPECT_EQ(tick.output, "");
    EXPECT_TRUE(FileExists(node.Sub("areas/files/NEWS.TXT")));
    const std::vector<std::string> flow = ListDir(node.Sub("out"));
    ASSERT_EQ(flow.size(), 1u);
    // The flow file name is the node in hex: net 240 is 0x00f0 and node 3 is 0x0003, giving
    // "00f00003."; the extension is not checked.
    EXPECT_EQ(flow[0].substr(0, 9), "00f00003.");
  }
}

// A node directory a sysop formatted by hand: linking and unlinking change
// the Downlinks lines only, every other byte stays.
TEST(ConfigCheck, LinkAndUnlinkChangeOnlyTheEditedLines) {
  // Hand formatting the edits must not touch: comment lines, tab and space separators, a key
  // joined by '=', lowercase section names, an indented comment and a trailing ';' inside a value.
  const std::string given =
      "; Scenario node, kept in version control\r\n"
      "[MAIN]\r\n"
      "ADDRESS\t2:240/1000\r\n"
      "SYSOP   Sys Op\r\n"
      "RAIDALIAS=Zorvik\r\n"
      "DEFAULTORIGIN  Scenario node\r\n"
      "DEFAULTSUBJECT New files\r\n"
      "HoldDir hold\r\n"
      "DupeDir dupe\r\n"
      "INBOUND in\r\n"
      "NETMAIL netmail\r\n"
      "MailerBase out\r\n"
      "\r\n"
      ";;;; nodes ;;;;\r\n"
      "[downlink 2:240/2]\r\n"
      "  ; the old point\r\n"
      "password   PW\r\n"
      "groups     FILES\r\n"
      "[Downlink 2:240/3.0]\r\n"
      "Password\tP3\r\n"
      "Groups\tFILES\r\n"
      "\r\n"
      "[Area FILES]\r\n"
      "Group      FILES\r\n"
      "Path       areas/files\r\n"
      "Downlinks  2:240/2\r\n"
      "Desc       Files, all of them   ; really all\r\n"
      "; end of file\r\n";
  TempDir node;
  for (const char* dir : {"hold", "dupe", "in", "netmail", "out", "areas/files"})
    MakeDirs(node.Sub(dir));
  // Written as given, already with CR LF, so every byte can be compared after each edit.
  WriteFile(node.Sub("ZORVIK.CFG"), given);

  // The command names the node without ".0"; the new list word is written as "2:240/3.0", while
  // "2:240/2" and the two-space gap keep their spelling.
  RunResult link = RunZorvik(node.path(), {"-q", "link", "FILES", "2:240/3"});
  EXPECT_EQ(link.exitCode, 0) << link.output;
  std::string linked = given;
  const std::string before = "Downlinks  2:240/2\r\n";
  linked.replace(linked.find(before), before.size(), "Downlinks  2:240/2 2:240/3.0\r\n");
  EXPECT_EQ(ReadFile(node.Sub("ZORVIK.CFG")), linked);

  // "2:240/2" in the list is the node 2:240/2.0 the command names.
  RunResult unlink = RunZorvik(node.path(), {"-q", "unlink", "FILES", "2:240/2.0"});
  EXPECT_EQ(unlink.exitCode, 0) << unlink.output;
  std::string unlinked = given;
  // Only the unlinked word goes; the line keeps its key, gap and CR LF.
  unlinked.replace(unlinked.find(before), before.size(), "Downlinks  2:240/3.0\r\n");
  EXPECT_EQ(ReadFile(node.Sub("ZORVIK.CFG")), unlinked);

  // The last link gone, the entry goes; its neighbours keep their bytes.
  RunResult last = RunZorvik(node.path(), {"-q", "unlink", "FILES", "2:240/3"});
  EXPECT_EQ(last.exitCode, 0) << last.output;
  std::string empty = given;
  // The whole line with its CR LF is removed; the Desc line after it keeps its spacing and
  // trailing comment.
  empty.erase(empty.find(before), before.size());
  EXPECT_EQ(ReadFile(node.Sub("ZORVIK.CFG")), empty);
}

}  // namespace
}  // namespace zorvik::test
