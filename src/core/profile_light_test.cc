// The light load against the full one: the same file read either way must
// write back the same bytes, after no change and after the changes the edit
// commands make, and a look at a section's lines must find what reading it
// finds.
#include <functional>
#include <string>
#include <vector>

#include "core/address_list.h"
#include "core/profile.h"
#include "gtest/gtest.h"
#include "test_util.h"

namespace zorvik {
namespace {

// Every oddity the reader settles: a byte-order mark, a key before the
// first header, tabs, "=" as separator, blanks around values, a lone CR,
// an LF-only line, a control
// character, a line of one word, a second section of a name, a second line
// of a key with a continuation, comment lines before headers and at the end.
constexpr char kOddFile[] =
    "\xEF\xBB\xBF; head comment\r\n"
    "Stray value before the headers\r\n"
    "[MAIN]\r\n"
    "ADDRESS\t2:240/1\r\n"
    "  \r\n"
    "[AREA ONE]\r\n"
    "Path   /srv/one  \r\n"
    "Group=G\r\n"
    "; the list\r\n"
    "Downlinks 2:240/5.0\r\n"
    "          2:240/6.0\r\n"
    "\t2:240/7.0\r\n"
    "[AREA TWO]\r\n"
    "Desc x\x1ay\r\n"
    "Group G\r"
    "Lonely\r\n"
    "Path /srv/two\r\n"
    "[AREA ONE]\r\n"
    "Path /elsewhere\r\n"
    "[AREA THREE]\n"
    "Group   G   \r\n"
    "; about the second Group\r\n"
    "Group OTHER\r\n"
    " continued\r\n"
    "Downlinks   2:240/5.0 2:240/8.0  \r\n"
    "            2:240/11.0\r\n"
    "; before the group\r\n"
    "\r\n"
    "[GROUP G]\r\n"
    "Desc last\r\n"
    "; the end\r\n";

std::string Lf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r')
      out += c;
  }
  return out;
}

class ProfileLightTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProfile(); }
  void TearDown() override { ResetProfile(); }
};

TEST_F(ProfileLightTest, UnchangedFileComesBackByteForByte) {
  for (const std::string& text :
       {std::string(kOddFile), Lf(kOddFile), std::string("[MAIN]\r\nADDRESS 2:240/1"),
        std::string("no header at all\n  more\n"), std::string()}) {
    ProfileLoadLightFromText(text);
    EXPECT_EQ(ProfileToText(), text);
    ProfileParseAll();
    EXPECT_EQ(ProfileToText(), text);
    ProfileLoadFromText(text);
    const std::string full = ProfileToText();
    ProfileLoadLightFromText(text);
    EXPECT_EQ(ProfileToText(), full);
  }
}

// A comment line between an entry's lines moves after the entry when its
// section is read and written back; a section never read keeps it in place.
// A change of that entry is made as a full load makes it.
TEST_F(ProfileLightTest, CommentBetweenAnEntrysLines) {
  const std::string text =
      "[AREA A]\r\nDownlinks 2:240/5.0\r\n; between\r\n  2:240/6.0\r\n[AREA B]\r\nGroup G\r\n";
  ProfileLoadLightFromText(text);
  EXPECT_EQ(ProfileToText(), text);
  ProfileLoadFromText(text);
  ASSERT_TRUE(ProfileSelectSection("AREA A"));
  ASSERT_TRUE(ProfileAppendWrapped("Downlinks", " 2:240/7.0", 60));
  const std::string full = ProfileToText();
  ProfileLoadLightFromText(text);
  ASSERT_TRUE(ProfileSelectFirstSection("AREA "));
  ASSERT_TRUE(ProfileAppendWrapped("Downlinks", " 2:240/7.0", 60));
  EXPECT_EQ(ProfileToText(), full);
  EXPECT_NE(full.find("2:240/7.0"), std::string::npos);
}

TEST_F(ProfileLightTest, LooksUpValuesAsReadingFindsThem) {
  ProfileLoadFromText(kOddFile);
  const ProfileStore full = Profile;
  ProfileLoadLightFromText(kOddFile);
  ASSERT_EQ(Profile.sections.size(), full.sections.size());
  for (std::size_t i = 1; i < full.sections.size(); ++i) {
    const ProfileSection& section = full.sections[i];
    SCOPED_TRACE(section.name);
    EXPECT_EQ(Profile.sections[i].name, section.name);
    std::string value;
    EXPECT_NE(ProfileLookUpUnparsed(i, "NoSuchKey", &value), ProfileLookup::Found);
    for (const ProfileEntry& entry : section.entries) {
      value.clear();
      const ProfileLookup found = ProfileLookUpUnparsed(i, entry.key, &value);
      if (found == ProfileLookup::Unclear)
        continue;  // read instead: nothing to compare
      EXPECT_EQ(found, ProfileLookup::Found) << entry.key;
      EXPECT_EQ(value, entry.value.value_or("")) << entry.key;
    }
  }
  // Once read, the section's notes are those of a full load, in line order.
  ProfileParseAll();
  ASSERT_EQ(Profile.readNotes.size(), full.readNotes.size());
  for (std::size_t i = 0; i < full.readNotes.size(); ++i) {
    EXPECT_EQ(Profile.readNotes[i].line, full.readNotes[i].line);
    EXPECT_EQ(Profile.readNotes[i].kind, full.readNotes[i].kind);
  }
}

// Each edit, run on a full and on a light load of the same file, writes the
// same text.
TEST_F(ProfileLightTest, EditsWriteWhatAFullLoadWrites) {
  struct Case {
    const char* what;
    std::function<void()> edit;
  } cases[] = {
      {"link every area of a group, as link does",
       [] {
         for (bool ok = ProfileSelectFirstSection("AREA "); ok;
              ok = ProfileSelectNextSection("AREA ")) {
           std::optional<std::string> group = ProfileGetValue("Group");
           if (!group || *group != "G")
             continue;
           if (!ProfileEntryExists("Downlinks")) {
             ASSERT_TRUE(ProfileAddEntry("Downlinks"));
           }
           ASSERT_TRUE(ProfileAppendWrapped("Downlinks", " 2:240/9.0", 60));
         }
       }},
      {"delete the last entry of sections reached by a walk",
       [] {
         for (bool ok = ProfileSelectFirstSection("AREA "); ok;
              ok = ProfileSelectNextSection("AREA "))
           (void)ProfileDeleteEntry("Downlinks");
       }},
      {"a value without key after a look at a key, and the first entry",
       [] {
         ASSERT_TRUE(ProfileSelectFirstSection("AREA TH"));
         ASSERT_TRUE(ProfileGetValue("Downlinks"));
         ASSERT_TRUE(ProfileAppendValue(std::nullopt, " 2:240/10.0"));
         ASSERT_TRUE(ProfileSelectFirstSection("AREA O"));
         EXPECT_EQ(ProfileGetValue(std::nullopt), "/srv/one");
         ASSERT_TRUE(ProfileSetValue(std::nullopt, "/srv/new"));
       }},
      {"a section added after the comment lines that end the file",
       [] {
         ASSERT_TRUE(ProfileAddSection("AREA NEW"));
         ASSERT_TRUE(ProfileSetValue("Path", "/srv/new"));
       }},
      {"one entry changed twice, after a look at another section",
       [] {
         ASSERT_TRUE(ProfileSelectFirstSection("AREA ONE"));
         ASSERT_TRUE(ProfileGetValue("Downlinks"));
         ASSERT_TRUE(ProfileSelectFirstSection("AREA THREE"));
         ASSERT_TRUE(ProfileAppendWrapped("Downlinks", " 2:240/12.0", 60));
         ASSERT_TRUE(ProfileAppendWrapped("Downlinks", " 2:240/13.0", 20));
         ASSERT_TRUE(ProfileSetValue("Downlinks", "2:240/14.0"));
       }},
      {"comments set on a section and an entry",
       [] {
         ASSERT_TRUE(ProfileSelectFirstSection("GROUP "));
         ASSERT_TRUE(ProfileSetSectionComment("; the group\n"));
         ASSERT_TRUE(ProfileSelectSection("AREA THREE"));
         ASSERT_TRUE(ProfileGetValue("Downlinks"));
         ASSERT_TRUE(ProfileSetEntryComment("; changed"));
       }},
  };
  for (const Case& c : cases) {
    for (const std::string& text : {std::string(kOddFile), Lf(kOddFile)}) {
      SCOPED_TRACE(c.what);
      ProfileLoadFromText(text);
      c.edit();
      const std::string full = ProfileToText();
      ProfileLoadLightFromText(text);
      c.edit();
      EXPECT_EQ(ProfileToText(), full);
      EXPECT_NE(full, text);
    }
  }
}

// Thousands of sections, named in any letter case, a node section by
// another spelling of its address, a second header of a name: each is found
// by name, a second header stays among the lines before it, and a walk's
// changes come back as a full load writes them.
TEST_F(ProfileLightTest, ManySectionsAreFoundByAnySpelling) {
  std::string text = "[MAIN]\nADDRESS 2:240/1\n[DOWNLINK 2:240/5]\nGroups G\n";
  for (int i = 0; i < 3000; ++i) {
    text += (i % 2 ? "[Area Files." : "[AREA FILES.") + std::to_string(i) + "]\nGroup " +
            (i % 3 ? "G" : "H") + "\nDownlinks 2:240/7.0\n";
  }
  text += "[area files.17]\nGroup X\n[GROUP G]\n";
  ProfileLoadLightFromText(text);
  for (int i = 0; i < 3000; i += 7) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(ProfileSelectSection("area FILES." + std::to_string(i)));
    EXPECT_EQ(ProfileGetValue("Group"), i % 3 ? "G" : "H");
  }
  EXPECT_FALSE(ProfileSelectSection("AREA FILES.3000"));
  ASSERT_TRUE(ProfileSelectSection("downlink 2:240/5.0@fidonet"));
  EXPECT_EQ(ProfileGetValue("Groups"), "G");
  ASSERT_TRUE(ProfileSelectSection("GROUP g"));
  EXPECT_EQ(ProfileToText(), text);
  auto walk = [] {
    for (bool ok = ProfileSelectFirstSection("AREA "); ok;
         ok = ProfileSelectNextSection("AREA ")) {
      if (ProfileGetValue("Group") == "G") {
        ASSERT_TRUE(ProfileAppendWrapped("Downlinks", " 2:240/8.0", 60));
      }
    }
  };
  ProfileLoadFromText(text);
  walk();
  const std::string full = ProfileToText();
  ProfileLoadLightFromText(text);
  walk();
  EXPECT_EQ(ProfileToText(), full);
  ASSERT_TRUE(ProfileSelectSection("AREA FILES.17"));
  EXPECT_EQ(ProfileGetValue("Group"), "G");
}

// A look at one setting before the load finds what a load finds: the first
// section of the name, a node by any spelling, lines that only reading
// settles (a control character), and nothing where there is nothing.
TEST_F(ProfileLightTest, PeekFindsWhatALoadFinds) {
  const test::TempDir dir;
  const std::string path = dir.Sub("ZORVIK.CFG");
  struct Case {
    const char* text;
    const char* section;
    const char* key;
  } cases[] = {
      {"\xEF\xBB\xBF[MAIN]\r\nLOGFILE zv.log\r\n", "MAIN", "LogFile"},
      {"; head\n[AREA A]\nPath /a\n[ main ]\nLogFile  a b  \n  c\n[MAIN]\nLOGFILE second\n", "MAIN",
       "LOGFILE"},
      {"[MAIN]\nADDRESS 2:240/1\nLOGFILE x\x01y\n", "MAIN", "LOGFILE"},
      {"[MAIN]\nADDRESS 2:240/1\n[AREA A]\nLOGFILE area\n", "MAIN", "LOGFILE"},
      {"[AREA A]\nLOGFILE area\n", "MAIN", "LOGFILE"},
      {"[DOWNLINK 2:240/5]\nGroups G\n", "DOWNLINK 2:240/5.0@fidonet", "Groups"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::WriteFile(path, c.text);
    ProfileLoadFromText(c.text);
    std::optional<std::string> loaded;
    if (ProfileSelectSection(c.section))
      loaded = ProfileGetValue(c.key);
    ResetProfile();
    EXPECT_EQ(ProfilePeekValue(path, c.section, c.key), loaded);
    EXPECT_TRUE(Profile.sections.empty());
  }
  EXPECT_EQ(ProfilePeekValue(dir.Sub("missing"), "MAIN", "LOGFILE"), std::nullopt);
}

// A walk like link's reads no section: the entries it changes are written
// anew in their lines, and every other line stays the bytes it was.
TEST_F(ProfileLightTest, AWalkRewritesOnlyTheEntriesItChanges) {
  std::string text = "[MAIN]\r\nADDRESS 2:240/1\r\n";
  for (int i = 0; i < 6; ++i) {
    text += "[AREA A" + std::to_string(i) + "]\r\nGroup " + (i % 2 ? "G" : "H") +
            "\r\nDownlinks   2:240/5.0  \r\n";
  }
  ProfileLoadLightFromText(text);
  for (bool ok = ProfileSelectFirstSection("AREA "); ok; ok = ProfileSelectNextSection("AREA ")) {
    if (ProfileGetValue("Group") == "G") {
      ASSERT_TRUE(ProfileAppendWrapped("Downlinks", " 2:240/6.0", 60));
    }
  }
  for (std::size_t i = 2; i < Profile.sections.size(); ++i) {
    EXPECT_FALSE(Profile.sections.slots[i].parsed) << i;
    EXPECT_EQ(Profile.sections.slots[i].edited, i % 2 == 1) << i;
  }
  std::string expected = text;
  for (std::size_t at = 0; (at = expected.find("Group G\r\nDownlinks   2:240/5.0  ", at)) !=
                           std::string::npos;) {
    expected.replace(at, 32, "Group G\r\nDownlinks   2:240/5.0 2:240/6.0");
  }
  EXPECT_EQ(ProfileToText(), expected);
}

// Files without tab or control character, whose lines a look walks once
// for several keys and whose first change of a section is kept as a
// splice: every shape of entry a look must tell apart, then link's walk
// (the list found with the group, appended to, an entry added where there
// is none), a second walk over the spliced sections, and an unlink that
// shortens or removes the lists. Each step writes what a full load writes,
// and each look finds what reading finds.
TEST_F(ProfileLightTest, PlainFilesChangeAsAFullLoadChangesThem) {
  const std::string text =
      "[MAIN]\r\nADDRESS 2:240/1\r\n"
      "[AREA A]\r\nGroupX H\r\nGroup G\r\nDownlinks   2:240/5.0  \r\n"
      "[AREA B]\r\nDownlinks 2:240/5.0\r\n; between\r\n  2:240/6.0\r\nGroup=G\r\n"
      "[AREA C]\r\nGroup G\r\nDownlinks 2:240/10.0 2:240/11.0 2:240/12.0 2:240/13.0 2:240/14\r\n"
      "         2:240/15.0\r\n\r\n; the end of C\r\n"
      "[AREA D]\r\nGroup G\r\nLonely\r\nDownlinks 2:240/7.0\r\n    [not a header\r\n"
      "[AREA E]\r\nGroup G\r\nDesc no list\r\n"
      "[AREA F]\r\nGroup H\r\nDownlinks 2:240/7.0\r\n"
      "[AREA G]\r\nGroup G\r\nDownlinks 2:240/8.0\r\nDownlinks 2:240/9.0\r\n"
      "[AREA B]\r\nGroup OTHER\r\n"
      "[AREA H]\r\nGroup G\r\nDownlinks \r\n"
      "[AREA I]\r\nGroup G\r\nDownlinks 2:240/16.0\r\n  2:240/17.0\r\nPath /srv/i";
  const auto walk = [](const std::string& node, bool link) {
    for (bool ok = ProfileSelectFirstSection("AREA "); ok;
         ok = ProfileSelectNextSection("AREA ")) {
      // The views last until the next look: copies are compared with what
      // ProfileGetValue finds, and the change follows a look of its own.
      std::optional<std::string_view> values[2];
      ProfileViewValues({"Group", "Downlinks"}, values);
      const std::optional<std::string> group(values[0]);
      const std::optional<std::string> list(values[1]);
      EXPECT_EQ(group, ProfileGetValue("Group"));
      EXPECT_EQ(list, ProfileGetValue("Downlinks"));
      ProfileViewValues({"Group", "Downlinks"}, values);
      if (values[0] != "G")
        continue;
      if (link) {
        if (!values[1] && !ProfileEntryExists("Downlinks")) {
          ASSERT_TRUE(ProfileAddEntry("Downlinks"));
        }
        ASSERT_TRUE(ProfileAppendWrapped("Downlinks", " " + node, 60));
      } else if (values[1]) {
        std::string rest = RemoveAddressFromList(*values[1], node);
        if (rest.empty()) {
          ASSERT_TRUE(ProfileDeleteEntry("Downlinks"));
        } else {
          ASSERT_TRUE(ProfileSetValue("Downlinks", rest));
        }
      }
    }
  };
  const std::vector<std::function<void()>> steps = {
      [&] { walk("2:240/20.0", true); },
      [&] { walk("2:240/21.0", true); },
      [&] { walk("2:240/5.0", false); },
      [&] { walk("2:240/20.0", false); },
  };
  for (const std::string& file : {text, Lf(text)}) {
    for (std::size_t upTo = 1; upTo <= steps.size(); ++upTo) {
      SCOPED_TRACE(testing::Message() << "steps " << upTo << (file == text ? " CR LF" : " LF"));
      ProfileLoadFromText(file);
      for (std::size_t i = 0; i < upTo; ++i)
        steps[i]();
      const std::string full = ProfileToText();
      ProfileLoadLightFromText(file);
      ASSERT_TRUE(Profile.plainText);
      for (std::size_t i = 0; i < upTo; ++i)
        steps[i]();
      EXPECT_EQ(ProfileToText(), full);
    }
  }
}

// A save of many spliced sections goes out in several batches of pieces,
// with the byte-order mark first: the file holds what the text shows.
TEST_F(ProfileLightTest, ASaveInBatchesWritesTheWholeText) {
  const test::TempDir dir;
  const std::string path = dir.Sub("ZORVIK.CFG");
  std::string text = "\xEF\xBB\xBF[MAIN]\nADDRESS 2:240/1\n";
  for (int i = 0; i < 3000; ++i) {
    text += "[AREA A" + std::to_string(i) + "]\nGroup G\nDownlinks 2:240/5.0\nPath /srv/area" +
            std::to_string(i) + "/with/a/path/long/enough/to/be/written/as/a/view\n";
  }
  test::WriteFile(path, text);
  ASSERT_TRUE(ProfileLoadLight(path));
  for (bool ok = ProfileSelectFirstSection("AREA "); ok; ok = ProfileSelectNextSection("AREA "))
    ASSERT_TRUE(ProfileAppendWrapped("Downlinks", " 2:240/6.0", 60));
  const std::string expected = ProfileToText();
  ASSERT_TRUE(ProfileSave(path));
  EXPECT_EQ(test::ReadFile(path), expected);
  ProfileLoadFromText(text);
  for (bool ok = ProfileSelectFirstSection("AREA "); ok; ok = ProfileSelectNextSection("AREA "))
    ASSERT_TRUE(ProfileAppendWrapped("Downlinks", " 2:240/6.0", 60));
  EXPECT_EQ(ProfileToText(), expected);
  EXPECT_EQ(expected.substr(0, 3), "\xEF\xBB\xBF");
}

}  // namespace
}  // namespace zorvik
