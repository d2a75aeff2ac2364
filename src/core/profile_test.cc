/*
 * Tests the configuration store against real files: text is written to a temporary directory,
 * loaded with ProfileLoad, changed through the select, set, append and delete calls, saved with
 * ProfileSave, and the saved bytes or the values read back are compared with what is expected.
 * Every test starts from an empty global store, and each fixture gets its own temporary directory
 * holding ZORVIK.CFG. Entry calls act on the current section, so the edit tests always select or
 * add a section before they change entries. The later tests cover saving through symbolic links,
 * keeping the file mode, a rename that fails, and a process killed in the middle of a save.
 */
#include "core/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "child_process.h"
#include "gtest/gtest.h"
#include "platform/fs.h"
#include "platform/hooks.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::Crlf;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The fixture gives every test a fresh store and its own directory with the configuration path
// cfg_.
class ProfileTest : public ::testing::Test {
 protected:
  // Profile is global state that every test changes, so it is emptied before each test; no
  // TearDown resets it afterwards.
  void SetUp() override { ResetProfile(); }

  // Loads text as a configuration file and returns what saving it writes.
  std::string RoundTrip(const std::string& text) {
    // EXPECT rather than ASSERT is used here because gtest's ASSERT macros can only be used in
    // functions returning void, and this one returns the saved text.
    WriteFile(cfg_, text);
    EXPECT_TRUE(ProfileLoad(cfg_));
    EXPECT_TRUE(ProfileSave(cfg_));
    return ReadFile(cfg_);
  }

  TempDir dir_;
  // cfg_ is declared after dir_ because members are initialized in declaration order, and Sub
  // needs the directory to exist already.
  std::string cfg_ = dir_.Sub("ZORVIK.CFG");
};

TEST_F(ProfileTest, UntouchedFileIsWrittenBackByteForByte) {
  // The input mixes a byte-order mark, a key before any header, CR LF, LF and a lone CR, tabs,
  // blank lines and a last line without a line end; none of it may change on a save without edits.
  const std::string given =
      "\xEF\xBB\xBF"
      "LooseKey  before any header\r\n"
      "; node configuration\r\n"
      "\r\n"
      "[Main]\r\n"
      "HoldDir=/var/spool/hold\r\n"
      "  ; indented comment before SYSOP\r\n"
      " \t \r\n"
      "SYSOP\tJohn Doe\r\n"
      "[ Area Foo ]\n"
      "Downlinks 2:240/1.0\n"
      "   2:240/2.0   \n"
      "\t2:240/3.0\n"
      "Desc = spaced\n"
      "AVeryLongKeyNameHere value\r"
      "Empty=\n"
      "; closing comment\n"
      "\n"
      "no line end";
  EXPECT_EQ(RoundTrip(given), given);
  EXPECT_TRUE(Profile.byteOrderMark);

  // What was read is what the reading rules say, the mark passed over and
  // the tab-indented line a continuation.
  ASSERT_TRUE(ProfileSelectSection(" "));
  // The key before the first header is read into the pseudo-section named " ".
  EXPECT_EQ(ProfileGetValue("LooseKey"), "before any header");
  ASSERT_TRUE(ProfileSelectSection(" area foo "));
  // The continuation lines lose their leading blanks and tab and are joined to the first line with
  // "\n".
  EXPECT_EQ(ProfileGetValue("DOWNLINKS"), "2:240/1.0\n2:240/2.0\n2:240/3.0");
  // The blank after "Desc" already ends the key, so the "=" belongs to the value.
  EXPECT_EQ(ProfileGetValue("Desc"), "= spaced");
  EXPECT_EQ(ProfileGetValue("empty"), "");
  EXPECT_EQ(Profile.sections[2].entries[0].source.line, 10u);
  // The last line has no line end and is still read as key "no" with value "line end".
  EXPECT_EQ(ProfileGetValue("no"), "line end");
  ASSERT_EQ(Profile.readNotes.size(), 1u);
  EXPECT_EQ(Profile.readNotes[0].kind, ProfileReadNote::Kind::TabContinuation);
  EXPECT_EQ(Profile.readNotes[0].line, 12u);
}

// An edit writes anew only the lines it changes; everything else keeps its
// bytes. What the program adds is written in its own layout.
TEST_F(ProfileTest, EditRewritesOnlyTheChangedLines) {
  // A CR LF file with spacing of its own: the expected output below shows which lines keep their
  // bytes and which are written anew.
  const std::string given =
      "; my node\r\n"
      "[MAIN]\r\n"
      "HoldDir  /hold/\r\n"
      "SYSOP   John\r\n"
      "[AREA ONE]\r\n"
      ";  linked by hand\r\n"
      "downlinks   2:240/1.0 2:240/2.0\r\n"
      "\t\t2:240/3.0\r\n"
      "     2:240/4.0\r\n"
      "Desc   one  \r\n"
      "[AREA TWO]\r\n"
      "; the only link\r\n"
      "Downlinks 2:240/9.0\r\n"
      "Desc two\r\n";
  WriteFile(cfg_, given);
  ASSERT_TRUE(ProfileLoad(cfg_));
  ASSERT_TRUE(ProfileSelectSection("MAIN"));
  // Only the value changes: "HoldDir  /hold/" becomes "HoldDir  /hold", keeping the two blanks
  // after the key.
  ASSERT_TRUE(ProfileSetValue("HoldDir", "/hold"));
  ASSERT_TRUE(ProfileSelectSection("AREA ONE"));
  // The new value keeps three lines, so each one goes back into its own file line; only the "\t\t"
  // line, which gains " 2:240/5.0", is written anew.
  ASSERT_TRUE(ProfileSetValue("Downlinks", "2:240/1.0 2:240/2.0\n2:240/3.0 2:240/5.0\n2:240/4.0"));
  // A key the section lacks is added after the section's last entry, padded to 16 columns: "Group"
  // plus 11 blanks, then the value.
  ASSERT_TRUE(ProfileSetValue("Group", "FILES"));
  ASSERT_TRUE(ProfileSelectSection("AREA TWO"));
  // Deleting the entry removes only its line; the comment above it stays in the file.
  ASSERT_TRUE(ProfileDeleteEntry("Downlinks"));
  // The new section goes at the end of the file and uses the file's CR LF line ends.
  ASSERT_TRUE(ProfileAddSection("AREA NEW"));
  ASSERT_TRUE(ProfileSetValue("Path", "/new"));
  ASSERT_TRUE(ProfileSave(cfg_));
  EXPECT_EQ(ReadFile(cfg_),
            "; my node\r\n"
            "[MAIN]\r\n"
            "HoldDir  /hold\r\n"
            "SYSOP   John\r\n"
            "[AREA ONE]\r\n"
            ";  linked by hand\r\n"
            "downlinks   2:240/1.0 2:240/2.0\r\n"
            "\t\t2:240/3.0 2:240/5.0\r\n"
            "     2:240/4.0\r\n"
            "Desc   one  \r\n"
            "Group           FILES\r\n"
            "[AREA TWO]\r\n"
            "; the only link\r\n"
            "Desc two\r\n"
            "[AREA NEW]\r\n"
            "Path            /new\r\n");

  // A list that grows by a line, and one that shrinks.
  ASSERT_TRUE(ProfileLoad(cfg_));
  ASSERT_TRUE(ProfileSelectSection("AREA ONE"));
  // The last value line "2:240/4.0" has 9 characters; adding the 10-character " 2:240/6.0" gives
  // 19, which wraps at width 20, so a new line is put in before Desc.
  ASSERT_TRUE(ProfileAppendWrapped("Downlinks", " 2:240/6.0", 20));
  ASSERT_TRUE(ProfileSelectSection("MAIN"));
  ASSERT_TRUE(ProfileSetValue("SYSOP", "Jane"));
  ASSERT_TRUE(ProfileSave(cfg_));
  std::string text = ReadFile(cfg_);
  // The new continuation line is indented with the "\t\t" seen on the earlier continuation line.
  EXPECT_NE(text.find("     2:240/4.0\r\n\t\t2:240/6.0\r\nDesc   one  \r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("SYSOP   Jane\r\n"), std::string::npos) << text;
  ASSERT_TRUE(ProfileLoad(cfg_));
  ASSERT_TRUE(ProfileSelectSection("AREA ONE"));
  // Cutting the list to one line removes its continuation lines, so Desc follows the first line
  // directly.
  ASSERT_TRUE(ProfileSetValue("Downlinks", "2:240/1.0 2:240/2.0"));
  ASSERT_TRUE(ProfileSave(cfg_));
  text = ReadFile(cfg_);
  EXPECT_NE(text.find("2:240/2.0\r\nDesc   one  \r\n"), std::string::npos) << text;
}

// Each case is one line under a header, giving the key and value the reader is expected to take
// from it.
TEST_F(ProfileTest, EntrySeparators) {
  struct Case {
    std::string line;
    std::string key;
    std::string value;
  } cases[] = {
      {"Key Value", "Key", "Value"},
      {"Key\tValue", "Key", "Value"},
      {"Key=Value", "Key", "Value"},
      {"Key = Value", "Key", "= Value"},  // the blank already ends the key
      {"Key   many  words ; not a comment  ", "Key", "many  words ; not a comment"},
      {"\tTabbed text", "", "Tabbed text"},
      {"=", "", ""},
      {"Ke\x01y Va\x1alue", "Key", "Value"},  // control characters are no text
      {"Long " + std::string(5000, 'x'), "Long", std::string(5000, 'x')},  // read whole
  };
  for (const Case& c : cases) {
    WriteFile(cfg_, "[S]\n" + c.line + "\n");
    ASSERT_TRUE(ProfileLoad(cfg_));
    ASSERT_TRUE(ProfileSelectSection("S"));
    // Index 1 is S, because index 0 always holds the pseudo-section for lines before any header.
    ASSERT_EQ(Profile.sections[1].entries.size(), 1u) << c.line;
    EXPECT_EQ(Profile.sections[1].entries[0].key, c.key) << c.line;
    EXPECT_EQ(ProfileGetValue(c.key), c.value) << c.line;
  }
}

// Lines that give no entry are kept on save and reported in readNotes, each with its kind and its
// line number.
TEST_F(ProfileTest, LinesThatBelongToNothingStayInTheFileAsComments) {
  const std::string given =
      "[A]\n"
      "   orphan continuation\n"
      "Path /a\n"
      "JustAWord\n"
      "Path /shadow\n"
      "   shadow continuation\n"
      "Desc first\n"
      "[B]\n"
      "Key b\n"
      "[a]\n"
      "Key duplicate section\n"
      "   its continuation\n"
      "[C]\n"
      "Key c\n";
  // Not read, but kept as they stand.
  EXPECT_EQ(RoundTrip(given), given);
  std::vector<std::pair<ProfileReadNote::Kind, std::size_t>> notes;
  for (const ProfileReadNote& note : Profile.readNotes)
    notes.emplace_back(note.kind, note.line);
  using K = ProfileReadNote::Kind;
  // The continuation of the second Path gets no note of its own, and "[a]" is a duplicate of "[A]"
  // because section names are compared without regard to letter case.
  EXPECT_EQ(notes, (std::vector<std::pair<K, std::size_t>>{{K::OrphanLine, 2},
                                                           {K::WordWithoutValue, 4},
                                                           {K::DuplicateKey, 5},
                                                           {K::DuplicateSection, 10}}));
  ASSERT_TRUE(ProfileSelectSection("A"));
  EXPECT_EQ(ProfileGetValue("Path"), "/a");
  // A word with no value on its line gives no entry.
  EXPECT_EQ(ProfileGetValue("JustAWord"), std::nullopt);
  ASSERT_TRUE(ProfileSelectSection("B"));
  EXPECT_EQ(ProfileGetValue("Key"), "b");
  ASSERT_TRUE(ProfileSelectSection("C"));
  // Reading goes on normally after the duplicate section, so C is read in full.
  EXPECT_EQ(ProfileGetValue("Key"), "c");
}

TEST_F(ProfileTest, ValuesThatCannotStandOnTheirOwnLineStayInTheirEntry) {
  // The pseudo-section is added first so that S is at index 1, as after a load; the save writes no
  // header for it.
  ASSERT_TRUE(ProfileAddSection(std::string(kPseudoSectionName)));
  ASSERT_TRUE(ProfileAddSection("S"));
  // A value line that would read back as a header, a blank line or a comment is joined to the line
  // before it with a blank, and the empty line is dropped.
  ASSERT_TRUE(ProfileSetValue("Desc", "line one\n[not a header]\n\n;not a comment\nlast"));
  // Tab, CR and DEL are dropped from the written value, while the bytes above 0x7F stay.
  ASSERT_TRUE(ProfileSetValue("Ctl",
                              "a\tb\rc\x7f"
                              "d\xe4\xfc"));
  // An empty key is written as "=" followed by the value, so that the line reads back to key "".
  ASSERT_TRUE(ProfileAddEntry(""));
  ASSERT_TRUE(ProfileSetValue(std::nullopt, "no key"));
  // An entry with no value is written as its padded key alone.
  ASSERT_TRUE(ProfileAddEntry("Unset"));
  // Line-end characters are dropped from section names and keys, so they are found again by the
  // joined spelling.
  ASSERT_TRUE(ProfileAddSection("Bad\r\n[MAIN]"));
  EXPECT_TRUE(ProfileSelectSection("bad[main]"));
  ASSERT_TRUE(ProfileAddEntry("Key\n[X]"));
  EXPECT_TRUE(ProfileEntryExists("KEY[X]"));
  ASSERT_TRUE(ProfileSave(cfg_));
  EXPECT_EQ(ReadFile(cfg_), Crlf("[S]\n"
                                 "Desc            line one [not a header] ;not a comment\n"
                                 "                last\n"
                                 "Ctl             abcd\xe4\xfc\n"
                                 "=no key\n"
                                 "Unset           \n"
                                 "[Bad[MAIN]]\n"
                                 "Key[X]          \n"));
  ASSERT_TRUE(ProfileLoad(cfg_));
  ASSERT_TRUE(ProfileSelectSection("S"));
  EXPECT_EQ(ProfileGetValue(""), "no key");
  // Reading the file back gives the joined first line and "last" as a second value line.
  EXPECT_EQ(ProfileGetValue("Desc"), "line one [not a header] ;not a comment\nlast");
}

TEST_F(ProfileTest, SectionSelectionAndPrefixIteration) {
  WriteFile(cfg_,
            "[AREA one]\nPath /1\nDesc d\n[GROUP g]\n[Area two]\n[AREAthree]\n"
            "[AR]\n[area four]\n");
  ASSERT_TRUE(ProfileLoad(cfg_));
  // After a load the current section is the pseudo-section " ".
  EXPECT_EQ(ProfileCurrentSectionName(), " ");

  std::vector<std::string> names;
  // Prefixes are compared without regard to letter case; "AREAthree" has no blank after AREA and
  // "AR" is too short, so neither matches.
  for (bool ok = ProfileSelectFirstSection("area "); ok; ok = ProfileSelectNextSection("AREA ")) {
    std::string name = *ProfileCurrentSectionName();
    names.push_back(name);
    // The walk continues from the section selected last, so selecting GROUP and then going back
    // does not disturb it.
    ASSERT_TRUE(ProfileSelectSection("GROUP G"));  // a lookup in between ...
    ASSERT_TRUE(ProfileSelectSection(name));       // ... and back
  }
  EXPECT_EQ(names, (std::vector<std::string>{"AREA one", "Area two", "area four"}));

  // A failed select keeps both cursors.
  ASSERT_TRUE(ProfileSelectSection("AREA ONE"));
  // Selecting a section points at its first entry; the keyed lookup of Desc moves the current
  // entry to index 1.
  EXPECT_EQ(Profile.currentEntry, 0u);
  ASSERT_TRUE(ProfileGetValue("Desc"));
  EXPECT_FALSE(ProfileSelectSection("AREA"));
  EXPECT_FALSE(ProfileSelectFirstSection("NOPE"));
  EXPECT_FALSE(ProfileSelectNextSection("AR "));
  EXPECT_EQ(ProfileCurrentSectionName(), "AREA one");
  EXPECT_EQ(Profile.currentEntry, 1u);

  // Selecting a section without entries clears the current entry.
  ASSERT_TRUE(ProfileSelectSection("group g"));
  // GROUP g has no entries, so the current entry is empty and a keyless set has nothing to act on.
  EXPECT_FALSE(Profile.currentEntry);
  EXPECT_FALSE(ProfileSetValue(std::nullopt, "x"));
  // Adding a section whose name already exists, in any letter case, fails.
  EXPECT_FALSE(ProfileAddSection("Group G"));
}

// A node section is found by its node, however the address is spelt; a
// second spelling of one node is a second section of the same name.
TEST_F(ProfileTest, NodeSectionsAreFoundByTheirAddress) {
  // The last header spells its address with the letter O, so it names a different node.
  const char* const text =
      "[DOWNLINK 2:240/10]\nPassword A\n"
      "[Uplink 2:2476/7.0@fidonet]\nPassword B\n"
      "[DOWNLINK 2:240/10.0]\nPassword C\n"
      "[DOWNLINK 2:24O/1]\nPassword D\n";
  // A light load indexes the names it finds in the text the same way.
  ProfileLoadLightFromText(text);
  // 2:240/10 and 2:240/10.0 are the same node, and the first section of that node, with password
  // A, is the one found.
  ASSERT_TRUE(ProfileSelectSection("Downlink 2:240/10.0"));
  EXPECT_EQ(ProfileGetValue("Password"), "A");
  ASSERT_TRUE(ProfileSelectSection("UPLINK 2:2476/7"));
  EXPECT_EQ(ProfileGetValue("Password"), "B");
  EXPECT_EQ(ProfileCurrentSectionName(), "Uplink 2:2476/7.0@fidonet");
  ASSERT_TRUE(ProfileSelectSection("downlink 2:24o/1"));
  EXPECT_EQ(ProfileGetValue("Password"), "D");
  // A light load that only selects and reads writes the text back unchanged.
  EXPECT_EQ(ProfileToText(), text);
  ProfileLoadFromText(text);
  ASSERT_TRUE(ProfileSelectSection("Downlink 2:240/10.0"));
  EXPECT_EQ(ProfileGetValue("Password"), "A");
  // The "@fidonet" domain in the lookup still matches the header that has none.
  ASSERT_TRUE(ProfileSelectSection("DOWNLINK 2:240/10@fidonet"));
  EXPECT_EQ(ProfileGetValue("Password"), "A");
  ASSERT_TRUE(ProfileSelectSection("UPLINK 2:2476/7"));
  EXPECT_EQ(ProfileGetValue("Password"), "B");
  EXPECT_FALSE(ProfileSelectSection("DOWNLINK 2:240/1.0"));  // the letter O stays a letter
  ASSERT_TRUE(ProfileSelectSection("downlink 2:24o/1"));
  ASSERT_EQ(Profile.readNotes.size(), 1u);
  EXPECT_EQ(Profile.readNotes[0].kind, ProfileReadNote::Kind::DuplicateSection);
  EXPECT_EQ(Profile.readNotes[0].line, 5u);
  // For an AREA name the address is not rewritten, only lowered in case.
  EXPECT_EQ(ProfileSectionKey("AREA 2:240/10"), "area 2:240/10");  // only node sections
}

// Look-ups are remembered per store: a name missed earlier is found once
// its section is added, and a store loaded again (or put back from a copy)
// answers from its own sections, not from what the one before held.
TEST_F(ProfileTest, RememberedLookupsFollowTheStore) {
  ProfileLoadFromText("[MAIN]\nAddress 2:240/1\n[Downlink 2:240/5]\nPassword A\n");
  // A miss is asked twice, so the second time it may be answered from what is remembered; the
  // section added below must still be found afterwards.
  EXPECT_FALSE(ProfileSelectSection("AREA NEW"));
  EXPECT_FALSE(ProfileSelectSection("AREA NEW"));
  ASSERT_TRUE(ProfileAddSection("Area New"));
  ASSERT_TRUE(ProfileSetValue("Path", "/new"));
  ASSERT_TRUE(ProfileSelectSection("MAIN"));
  ASSERT_TRUE(ProfileSelectSection("AREA NEW"));
  EXPECT_EQ(ProfileGetValue("Path"), "/new");

  // The copy of the store is kept so it can be put back after a load of different text.
  const ProfileStore before = Profile;
  ASSERT_TRUE(ProfileSelectSection("DOWNLINK 2:240/5.0"));
  EXPECT_EQ(ProfileGetValue("Password"), "A");
  // The same names, other places: the downlink first, MAIN gone.
  ProfileLoadFromText("[Downlink 2:240/5]\nPassword B\n[AREA NEW]\nPath /other\n");
  ASSERT_TRUE(ProfileSelectSection("DOWNLINK 2:240/5.0"));
  EXPECT_EQ(ProfileGetValue("Password"), "B");
  EXPECT_FALSE(ProfileSelectSection("MAIN"));
  ASSERT_TRUE(ProfileSelectSection("AREA NEW"));
  EXPECT_EQ(ProfileGetValue("Path"), "/other");

  // Once restored, lookups must answer from the copy's sections, not from the store that was
  // loaded in between.
  Profile = before;
  ASSERT_TRUE(ProfileSelectSection("DOWNLINK 2:240/5.0"));
  EXPECT_EQ(ProfileGetValue("Password"), "A");
  ASSERT_TRUE(ProfileSelectSection("MAIN"));
  EXPECT_EQ(ProfileGetValue("Address"), "2:240/1");
}

TEST_F(ProfileTest, EntryOperationsAndTheirFailures) {
  // Nothing works without a current section.
  EXPECT_FALSE(ProfileAddEntry("Key"));
  EXPECT_FALSE(ProfileSetValue("Key", "v"));
  EXPECT_FALSE(ProfileSetSectionComment(";x\n"));
  // Saving fails for an empty store.
  EXPECT_FALSE(ProfileSave(cfg_));  // empty store
  EXPECT_EQ(ProfileCurrentSectionName(), std::nullopt);

  ASSERT_TRUE(ProfileAddSection("Downlink 2:240/1.0"));
  ASSERT_TRUE(ProfileAddEntry("Password"));
  // An entry added without a value reads as no value at all.
  EXPECT_EQ(ProfileGetValue(std::nullopt), std::nullopt);  // never set
  // Keys are unique regardless of letter case, so a second Password is refused.
  EXPECT_FALSE(ProfileAddEntry("PASSWORD"));
  ASSERT_TRUE(ProfileSetValue("Groups", "A"));
  ASSERT_TRUE(ProfileSetValue("password", "secret"));
  // Setting an existing key makes it the current entry, here index 0.
  EXPECT_EQ(Profile.currentEntry, 0u);

  // A failed keyed lookup leaves the current entry alone.
  EXPECT_EQ(ProfileGetValue("Missing"), std::nullopt);
  EXPECT_EQ(ProfileGetValue(std::nullopt), "secret");
  EXPECT_FALSE(ProfileAppendValue("Missing", "x"));
  EXPECT_FALSE(ProfileEntryExists("Missing"));

  ASSERT_TRUE(ProfileAppendValue("groups", " B"));
  // The format string is filled printf-style and appended to the current entry.
  ASSERT_TRUE(ProfileAppendFormatted(std::nullopt, " %s%d", "C", 1));
  EXPECT_EQ(ProfileGetValue("Groups"), "A B C1");
  ASSERT_TRUE(ProfileSetValueFormatted("Flags", "%s", std::string(300, 'x').c_str()));
  EXPECT_EQ(ProfileGetValue("Flags")->size(), 300u);  // nothing cut
  // Setting no value keeps the entry, which is written as its padded key alone.
  ASSERT_TRUE(ProfileSetValue("Flags", std::nullopt));
  EXPECT_TRUE(ProfileEntryExists("FLAGS"));
  EXPECT_EQ(ProfileGetValue("Flags"), std::nullopt);

  // The entry comment goes on its own line above the current entry, Flags.
  ASSERT_TRUE(ProfileSetEntryComment("; flags"));
  // The section comment is written before the header, as the first lines of the saved file.
  ASSERT_TRUE(ProfileSetSectionComment("\n;Autocreated\n"));
  ASSERT_TRUE(ProfileDeleteEntry("PASSWORD"));
  // Deleting the current entry leaves no current entry, so an entry comment has nothing to attach
  // to.
  EXPECT_FALSE(Profile.currentEntry);
  EXPECT_FALSE(ProfileSetEntryComment(";x"));
  EXPECT_FALSE(ProfileDeleteEntry("Password"));
  // Setting a deleted key adds it again at the end of the section.
  ASSERT_TRUE(ProfileSetValue("Password", "new"));  // re-added at the end

  ASSERT_TRUE(ProfileSave(cfg_));
  EXPECT_EQ(ReadFile(cfg_), Crlf("\n"
                                 ";Autocreated\n"
                                 "[Downlink 2:240/1.0]\n"
                                 "Groups          A B C1\n"
                                 "; flags\n"
                                 "Flags           \n"
                                 "Password        new\n"));
}

TEST_F(ProfileTest, AppendWrappedBreaksBeforeTheWidth) {
  ASSERT_TRUE(ProfileAddSection("AREA X"));
  ASSERT_TRUE(ProfileAddEntry("Downlinks"));
  // No value yet: always on the same line, leading blank kept.
  ASSERT_TRUE(ProfileAppendWrapped(std::nullopt, " 1:2/3", 0));
  EXPECT_EQ(ProfileGetValue(std::nullopt), " 1:2/3");
  // With a width of 60, 52 characters plus the 6 of " 1:2/3" make 58 and stay on the line; 53 plus
  // 6 make 59 and wrap, and the new line drops the leading blank.
  for (std::size_t length : {52u, 53u}) {
    std::string last(length, 'a');
    ASSERT_TRUE(ProfileSetValue("Downlinks", "first line\n" + last));
    ASSERT_TRUE(ProfileAppendWrapped("Downlinks", " 1:2/3", 60));
    std::string expected = "first line\n" + last + (length < 53 ? " 1:2/3" : "\n1:2/3");
    EXPECT_EQ(ProfileGetValue("Downlinks"), expected) << length;
  }
  // The value ends in "\n", so its last line is empty and the appended text keeps its leading
  // blank.
  ASSERT_TRUE(ProfileSetValue("Downlinks", "x\n"));
  ASSERT_TRUE(ProfileAppendWrapped("Downlinks", " 1:2/3", 60));
  EXPECT_EQ(ProfileGetValue("Downlinks"), "x\n 1:2/3");
  EXPECT_FALSE(ProfileAppendWrapped("Uplinks", " 1:2/3", 60));
}

TEST_F(ProfileTest, FileNameLetterCaseIsIgnored) {
  // The file on disk is lower case while the store loads and saves the upper-case name.
  const std::string lower = dir_.Sub("zorvik.cfg");
  WriteFile(lower, "[MAIN]\nSYSOP x\n");
  ASSERT_TRUE(ProfileLoad(cfg_));
  ASSERT_TRUE(ProfileSelectSection("MAIN"));
  ASSERT_TRUE(ProfileSetValue("SYSOP", "y"));
  ASSERT_TRUE(ProfileSave(cfg_));
  // The existing file is updated, not shadowed by a second one.
  EXPECT_EQ(test::ListDir(dir_.path()), std::vector<std::string>{"zorvik.cfg"});
  EXPECT_EQ(ReadFile(lower), "[MAIN]\nSYSOP y\n");

  ResetProfile();
  // Loading a missing file fails and leaves the store empty.
  EXPECT_FALSE(ProfileLoad(dir_.Sub("OTHER.CFG")));
  EXPECT_TRUE(Profile.sections.empty());
}

TEST_F(ProfileTest, RewriteKeepsTheLineEndStyle) {
  struct Case {
    std::string given;
    std::string written;
  } cases[] = {
      {"[M]\r\nK a\r\n; note\r\n", "[M]\r\nK b\r\n; note\r\n"},
      {"[M]\nK a\n; note\n", "[M]\nK b\n; note\n"},
      {"[M]\nK a\r\n", "[M]\nK b\r\n"},  // an edited line keeps its own end
      {"[M]\nL a\r\n", "[M]\nL a\r\nK               b\n"},  // new ones: the first line's
      {"[M]\rK a\r", "[M]\rK b\r"},
      {"[M]", "[M]\r\nK               b\r\n"},  // no line end: the file format's CR LF
  };
  for (const Case& c : cases) {
    WriteFile(cfg_, c.given);
    ASSERT_TRUE(ProfileLoad(cfg_));
    ASSERT_TRUE(ProfileSelectSection("M"));
    ASSERT_TRUE(ProfileSetValue("K", "b"));
    ASSERT_TRUE(ProfileSave(cfg_));
    EXPECT_EQ(ReadFile(cfg_), c.written) << c.given;
  }
}

TEST_F(ProfileTest, RewriteThroughALinkKeepsTheLinkAndTheMode) {
  // ZORVIK.CFG -> etc/link.cfg -> real.cfg (relative links, two levels).
  const std::string real = dir_.Sub("etc/real.cfg");
  WriteFile(real, "[M]\nK a\n");
  // The mode 0640 is checked after the save to show the rewritten file keeps it.
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(::symlink("real.cfg", dir_.Sub("etc/link.cfg").c_str()), 0);
  // Both links are relative, so each is resolved from the directory of the link itself.
  ASSERT_EQ(::symlink("etc/link.cfg", cfg_.c_str()), 0);
  ASSERT_TRUE(ProfileLoad(cfg_));
  ASSERT_TRUE(ProfileSelectSection("M"));
  ASSERT_TRUE(ProfileSetValue("K", "b"));
  ASSERT_TRUE(ProfileSave(cfg_));

  struct stat st;
  ASSERT_EQ(::lstat(cfg_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(dir_.Sub("etc/link.cfg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(real.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(real), "[M]\nK b\n");
  // No temporary file or extra copy is left next to the real file.
  EXPECT_EQ(test::ListDir(dir_.Sub("etc")), (std::vector<std::string>{"link.cfg", "real.cfg"}));

  // A loop of links is refused and changes nothing.
  ASSERT_EQ(::unlink(cfg_.c_str()), 0);
  // The link points at itself, so it cannot be resolved, and the save is refused.
  ASSERT_EQ(::symlink("ZORVIK.CFG", cfg_.c_str()), 0);
  EXPECT_FALSE(ProfileSave(cfg_));
  ASSERT_EQ(::lstat(cfg_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(ProfileTest, FailedSaveLeavesTheOldFile) {
  const std::string old = "[MAIN]\r\nSYSOP old\r\n";
  WriteFile(cfg_, old);
  ASSERT_TRUE(ProfileLoad(cfg_));
  ASSERT_TRUE(ProfileSelectSection("MAIN"));
  ASSERT_TRUE(ProfileSetValue("SYSOP", "new"));
  {
    ScopedHooks hooks;
    // The injected rename fails, so the new text never replaces the file and the save reports
    // failure.
    hooks->renameFile = [](const std::string&, const std::string&, std::string* err) {
      if (err)
        *err = "injected";
      return FsResult::Failed;
    };
    EXPECT_FALSE(ProfileSave(cfg_));
  }
  EXPECT_EQ(ReadFile(cfg_), old);
  // The failed save leaves no temporary file behind.
  EXPECT_EQ(test::ListDir(dir_.path()), std::vector<std::string>{"ZORVIK.CFG"});
}

// Builds a store of `sections` areas whose values all carry `tag`.
void FillProfile(int sections, char tag) {
  // A fatal assertion in this void helper ends only the helper, not the test that calls it.
  ResetProfile();
  ASSERT_TRUE(ProfileAddSection(std::string(kPseudoSectionName)));
  for (int i = 0; i < sections; ++i) {
    ASSERT_TRUE(ProfileAddSection("AREA " + std::to_string(i)));
    ASSERT_TRUE(ProfileSetValue("Path", std::string(40, tag)));
    ASSERT_TRUE(ProfileSetValue("Downlinks", std::string(200, tag)));
  }
}

// A process killed at any moment of a save leaves the old or the new file.
TEST_F(ProfileTest, KilledWhileSavingLeavesOldOrNewFile) {
  // 3000 areas with 240 value bytes each give a large file, so a kill during a save is likely to
  // land while it is being written.
  FillProfile(3000, 'o');
  ASSERT_TRUE(ProfileSave(cfg_));
  const std::string oldText = ReadFile(cfg_);
  FillProfile(3000, 'n');
  // The new text is saved to another path first, so its exact bytes are known for the comparison
  // below.
  ASSERT_TRUE(ProfileSave(dir_.Sub("expected.new")));
  const std::string newText = ReadFile(dir_.Sub("expected.new"));
  ASSERT_NE(oldText, newText);

  // Dies right before the rename: the old file must be intact.
  int exitCode = test::RunInChild([&] {
    Hooks().renameFile = [](const std::string&, const std::string&, std::string*) {
      // The child exits with code 7 when the rename would run, after the new text is written but
      // before it replaces the old file.
      std::_Exit(7);
      return FsResult::Failed;
    };
    (void)ProfileSave(cfg_);
  });
  // Code 7 shows the child really reached the rename hook and did not die earlier.
  ASSERT_EQ(exitCode, 7);
  EXPECT_EQ(ReadFile(cfg_), oldText);

  // Killed at growing delays while saving over and over.
  for (int round = 0; round < 12; ++round) {
    // Each round saves in an endless loop and kills the child after a delay that grows with the
    // round number, so the kill lands at a different point of a save each time.
    test::RunInChildAndKill(
        [&] {
          for (;;)
            (void)ProfileSave(cfg_);
        },
        round * 1500);
    std::string now = ReadFile(cfg_);
    EXPECT_TRUE(now == oldText || now == newText) << "round " << round << ": " << now.size();
  }
}

}  // namespace
}  // namespace zorvik
