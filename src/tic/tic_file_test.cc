/*
 * Exercises the TIC reader, writer and name helpers through their public functions, mostly with
 * case tables whose rows name themselves through SCOPED_TRACE or a streamed message. Parsing tests
 * hand text straight to TicParse. Only the disk test goes through TicRead and the shared
 * CurrentTic, and the clear test leaves CurrentTic emptied. Writing tests use TicWriteTest, which
 * pins TZ to UTC for each test and restores it afterwards, because the own Path line shows local
 * time and zone. Round-trip tests parse kCompleteTic, write it and parse the result again to see
 * which fields survive.
 */
#include "tic/tic_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "test_util.h"

namespace zorvik {
namespace {

// Holds all six required items and every optional field TicWrite emits, with CR LF line ends, so
// reads of it also show the CR before each LF being dropped. Magic is included to show that it is
// neither kept in a field nor in otherLines.
constexpr char kCompleteTic[] =
    "Created by SomeTosser 2.0\r\n"
    "Area NEWFILES\r\n"
    "Areadesc New files of the net\r\n"
    "File NEWS0596.ZIP\r\n"
    "Desc News of May\r\n"
    "Ldesc first long line\r\n"
    "Ldesc second long line\r\n"
    "Replaces NEWS0496.ZIP\r\n"
    "Size 12345\r\n"
    "Crc 1A2B3C4D\r\n"
    "Origin 2:2476/7.0@fidonet\r\n"
    "From 2:2476/7.0@fidonet\r\n"
    "Path 2:2476/7 817000000 Tue Nov 21 01:20:00 1995 UTC+0100\r\n"
    "Path 2:2476/8 817000100 Tue Nov 21 01:21:40 1995 UTC+0100\r\n"
    "Seenby 2:2476/7\r\n"
    "Seenby 2:240/1000\r\n"
    "Magic NEWS\r\n"
    "Pw SECRET\r\n";

TEST(TicParse, ReadsEveryFieldOfACompleteTic) {
  TicRecord tic;
  // ASSERT stops the test here, since every check below describes a complete read.
  ASSERT_TRUE(TicParse(kCompleteTic, &tic));
  EXPECT_EQ(tic.area, "NEWFILES");
  EXPECT_EQ(tic.areaDesc, "New files of the net");
  EXPECT_EQ(tic.file, "NEWS0596.ZIP");
  EXPECT_EQ(tic.desc, "News of May");
  // Unlike single-valued fields, which keep only the value, Ldesc lines keep their keyword and end
  // with LF, the CR removed.
  EXPECT_EQ(tic.longDescLines, "Ldesc first long line\nLdesc second long line\n");
  EXPECT_EQ(tic.replaces, "NEWS0496.ZIP");
  EXPECT_EQ(tic.size, "12345");
  EXPECT_EQ(tic.crc, "1A2B3C4D");
  EXPECT_EQ(tic.origin, "2:2476/7.0@fidonet");  // passed on as written
  // The "@fidonet" domain is cut off, but the ".0" point part stays as written.
  EXPECT_EQ(tic.from, "2:2476/7.0");
  EXPECT_EQ(tic.otherLines, "");  // Magic is not passed on
  EXPECT_EQ(tic.pathLines,
            "Path 2:2476/7 817000000 Tue Nov 21 01:20:00 1995 UTC+0100\n"
            "Path 2:2476/8 817000100 Tue Nov 21 01:21:40 1995 UTC+0100\n");
  EXPECT_EQ(tic.seenbyLines, "Seenby 2:2476/7\nSeenby 2:240/1000\n");
  EXPECT_EQ(tic.password, "SECRET");
  // longDescription is a working field of the tick run, so parsing leaves it absent.
  EXPECT_FALSE(tic.longDescription);
}

TEST(TicParse, LineRules) {
  // The five required items other than File, with placeholder Path and Seenby values, since
  // completeness only checks that the items are present. Each case puts its File lines in front,
  // so a row is complete exactly when its File value is accepted.
  const std::string required = "Area A\nFrom 2:2/2\nPw P\nPath p\nSeenby s\n";
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> file;
    bool complete;
  };
  // A rejected File line leaves file nullopt and the TIC incomplete. Worked case: "file  NAME.ZIP"
  // matches "File " regardless of case, and the value starts after that one blank, giving "
  // NAME.ZIP". The NUL row is built with an explicit length of 14 because the literal holds a
  // '\0'. NUL and Ctrl-Z both turn into blanks, giving "N M.ZIP ". Only a CR directly before the
  // LF is dropped, so a lone CR stays in the value.
  const Case cases[] = {
      {"first File line wins", "File ONE.ZIP\nFile TWO.ZIP\n" + required, "ONE.ZIP", true},
      {"lower-case keyword, second blank kept", "file  NAME.ZIP\n" + required, " NAME.ZIP", true},
      {"trailing blanks kept", "File NAME.ZIP  \n" + required, "NAME.ZIP  ", true},
      {"blank before keyword", " File NAME.ZIP\n" + required, std::nullopt, false},
      {"keyword without blank", "FileNAME.ZIP\n" + required, std::nullopt, false},
      {"empty value", "File \n" + required, std::nullopt, false},
      {"backslash", "File DIR\\NAME.ZIP\n" + required, std::nullopt, false},
      {"slash", "File ../NAME.ZIP\n" + required, std::nullopt, false},
      {"colon", "File C:NAME.ZIP\n" + required, std::nullopt, false},
      {"dot-dot", "File ..\n" + required, std::nullopt, false},
      {"LF only, NUL and Ctrl-Z", std::string("File N\0M.ZIP\x1a\n", 14) + required, "N M.ZIP ",
       true},
      {"empty lines skipped", "\r\n\nFile NAME.ZIP\r\n\r\n" + required, "NAME.ZIP", true},
      {"lone CR stays in the value", "File NAME\rX\n" + required, "NAME\rX", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each row, so no value carries over from the row before.
    TicRecord tic;
    EXPECT_EQ(TicParse(c.text, &tic), c.complete);
    EXPECT_EQ(tic.file, c.file);
  }
}

TEST(TicParse, KeywordsAreExactPrefixes) {
  TicRecord tic;
  (void)TicParse("Areadesc Only a description\nLdesc long\n", &tic);
  EXPECT_FALSE(tic.area);
  EXPECT_FALSE(tic.desc);
  EXPECT_EQ(tic.areaDesc, "Only a description");
  EXPECT_EQ(tic.longDescLines, "Ldesc long\n");
}

TEST(TicParse, FromLosesItsDomainOriginKeepsIt) {
  // The record is reused across three parses. Because TicParse empties it first, "From @fidonet"
  // leaves from absent instead of keeping the earlier value.
  TicRecord tic;
  (void)TicParse("From 2:2476/7.0@fidonet\nOrigin 2:2476/1@fidonet\n", &tic);
  EXPECT_EQ(tic.from, "2:2476/7.0");
  // Origin is passed on as written.
  EXPECT_EQ(tic.origin, "2:2476/1@fidonet");
  (void)TicParse("From fidonet#2:2476/7\n", &tic);
  // The FQFA prefix "fidonet#" is cut off just as an "@domain" suffix is.
  EXPECT_EQ(tic.from, "2:2476/7");
  // An empty From counts as absent.
  (void)TicParse("From @fidonet\n", &tic);
  EXPECT_FALSE(tic.from);
}

// A TIC as a modern processor writes it: the keywords this program does not
// act on go on unchanged and in order; Magic, To, Created and the names it
// writes itself do not.
constexpr char kModernTic[] =
    "Created by ModernTick 3.1\r\n"
    "Area NEWFILES\r\n"
    "File NEWS~1.ZIP\r\n"
    "Fullname news of the week.zip\r\n"
    "Lfile News Of The Week.zip\r\n"
    "Desc News\r\n"
    "Date 1772870000\r\n"
    "Sha256 E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855\r\n"
    "Magic NEWS\r\n"
    "App ModernTick extra data\r\n"
    "X-Unknown-Thing a value\r\n"
    "To 2:240/1000@fidonet\r\n"
    " indented garbage\r\n"
    "Crc 00000000\r\n"
    "Origin 2:2476/1\r\n"
    "From 2:2476/7\r\n"
    "Path 2:2476/7 1772870000 Sat Mar 07 08:00:00 2026 UTC+0100\r\n"
    "Seenby 2:2476/7@fidonet\r\n"
    "Via 2:2476/7 ModernTick\r\n"
    "Pw SECRET\r\n";

TEST(TicParse, KeepsTheKeywordsItDoesNotActOn) {
  TicRecord tic;
  // Date, Sha256, App, the unknown keyword and Via go to otherLines in file order without their
  // CR. Magic, To, the Created line and the indented line (no keyword at the start) do not. Sha256
  // is stored in its own field and also kept in otherLines.
  ASSERT_TRUE(TicParse(kModernTic, &tic));
  EXPECT_EQ(tic.otherLines,
            "Date 1772870000\n"
            "Sha256 E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855\n"
            "App ModernTick extra data\n"
            "X-Unknown-Thing a value\n"
            "Via 2:2476/7 ModernTick\n");
  // The header's rule reads Lfile before Fullname, so Lfile wins although Fullname appears first.
  EXPECT_EQ(tic.lfile, "News Of The Week.zip");  // Lfile before Fullname
  EXPECT_EQ(tic.to, "2:240/1000@fidonet");
  EXPECT_EQ(tic.sha256, "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
  TicRecord fullname;
  (void)TicParse("Fullname long name.zip\nLfile ../x\n", &fullname);
  EXPECT_FALSE(fullname.lfile);  // a name with a directory part is no name
  (void)TicParse("Fullname long name.zip\n", &fullname);
  EXPECT_EQ(fullname.lfile, "long name.zip");
}

TEST(TicAddress, FormsOfOneNode) {
  struct Case {
    const char* text;
    bool ok;
    FidoAddress address;
    const char* domain;
  };
  // The ".0" point reads the same as no point. The domain output is empty when none is written. An
  // FQFA prefix combined with an "@domain" suffix is refused, as are an address without a zone and
  // a domain alone.
  const Case cases[] = {
      {"2:240/2000", true, {2, 240, 2000, 0}, ""},
      {"2:240/2000.0", true, {2, 240, 2000, 0}, ""},
      {"2:240/2000.5@fidonet", true, {2, 240, 2000, 5}, "fidonet"},
      {"fidonet#2:240/2000", true, {2, 240, 2000, 0}, "fidonet"},
      {"fidonet#2:240/2000@othernet", false, {}, ""},
      {"240/2000", false, {}, ""},
      {"@fidonet", false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FidoAddress address;
    std::string domain;
    ASSERT_EQ(ParseTicAddress(c.text, &address, &domain), c.ok);
    // Failed rows skip the output checks, since no output is promised for a refused text.
    if (!c.ok) continue;
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(domain, c.domain);
  }
  // The second line holds two address words in different forms, showing that every word behind the
  // keyword counts.
  const std::string seenby = "Seenby 2:240/2000@fidonet\nSeenby 2:240/100 fidonet#1:1/1.2\n";
  EXPECT_TRUE(TicSeenbyHolds(seenby, "2:240/2000.0"));
  EXPECT_TRUE(TicSeenbyHolds(seenby, "2:240/100"));
  EXPECT_TRUE(TicSeenbyHolds(seenby, "1:1/1.2"));
  EXPECT_FALSE(TicSeenbyHolds(seenby, "2:240/1000"));  // 2:240/100 is another node
  // The point counts: 1:1/1 is a different node from the listed 1:1/1.2.
  EXPECT_FALSE(TicSeenbyHolds(seenby, "1:1/1"));
  // Only the first address of each Path line is taken. "Path junk" yields nothing, the domain is
  // dropped and the point is kept.
  EXPECT_EQ(TicPathAddresses("Path 2:240/1@fidonet 1 x\nPath junk\nPath 3:3/3.3 2\n"),
            (std::vector<FidoAddress>{{2, 240, 1, 0}, {3, 3, 3, 3}}));
}

TEST(TicReplaces, Wildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // '*' may match an empty run ("FNEWS*.*" matches "FNEWS.ZIP"), '?' matches exactly one
  // character, case is ignored, and the whole name must match ("OLD.ZIPX"). "*a*b" against
  // "xaxbxab" needs the second '*' to run past the first "b" so the pattern can end on the last
  // one.
  const Case cases[] = {
      {"FNEWS*.*", "fnews4711.zip", true},   {"FNEWS*.*", "FNEWS.ZIP", true},
      {"FNEWS*.*", "NEWS.ZIP", false},       {"NODEDIFF.*", "NODEDIFF.123", true},
      {"NODEDIFF.???", "NODEDIFF.A12", true}, {"NODEDIFF.???", "NODEDIFF.A1", false},
      {"*DIFF.Z*", "NODEDIFF.Z12", true},    {"OLD.ZIP", "old.zip", true},
      {"OLD.ZIP", "OLD.ZIPX", false},        {"*a*b", "xaxbxab", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TicNameMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
  EXPECT_TRUE(TicPatternTooWide("*.*"));
  EXPECT_TRUE(TicPatternTooWide("?*"));
  // A letter in the pattern narrows it, so "*.ZIP" is not too wide.
  EXPECT_FALSE(TicPatternTooWide("*.ZIP"));
}

TEST(TicParse, BadReplacesIsIgnoredWithoutMakingTheTicIncomplete) {
  TicRecord tic;
  // Replaces is not a required item, so dropping a value with a directory part leaves the TIC
  // complete.
  EXPECT_TRUE(TicParse(
      "File A.ZIP\nReplaces OLD\\A.ZIP\nArea A\nFrom 2:2/2\nPw P\nPath p\nSeenby s\n", &tic));
  EXPECT_FALSE(tic.replaces);
}

TEST(TicParse, MissingItemsAreNamedInOrder) {
  TicRecord tic;
  // Everything but Seenby is present, so only SEENBY is named.
  EXPECT_FALSE(TicParse("File A.ZIP\nArea A\nFrom 2:2/2\nPw P\nPath p\n", &tic));
  EXPECT_EQ(TicMissingItems(tic), std::vector<std::string_view>{"SEENBY"});
  EXPECT_FALSE(TicParse("Desc nothing else\n", &tic));
  // Only Desc is present, so all six items are named, in the fixed order of TicMissingItems and
  // not in any line order.
  EXPECT_EQ(TicMissingItems(tic),
            (std::vector<std::string_view>{"PW", "FILE", "FROM", "SEENBY", "AREA", "PATH"}));
  // After a read, longDescLines is an empty text even without Ldesc lines, not absent.
  EXPECT_EQ(tic.longDescLines, "");
}

TEST(TicRead, ReadsFromDiskAndRefusesWhatCannotBeLoaded) {
  test::TempDir dir;
  const std::string good = dir.Sub("GOOD.TIC");
  test::WriteFile(good, kCompleteTic);
  // The one-argument TicRead fills CurrentTic.
  ASSERT_TRUE(TicRead(good));
  EXPECT_EQ(CurrentTic.file, "NEWS0596.ZIP");

  test::WriteFile(dir.Sub("EMPTY.TIC"), "");
  // CurrentTic still held GOOD.TIC's record, so an absent file proves that the empty file cleared
  // it.
  EXPECT_FALSE(TicRead(dir.Sub("EMPTY.TIC")));
  EXPECT_FALSE(CurrentTic.file);  // starts from an empty record
  EXPECT_FALSE(TicRead(dir.Sub("MISSING.TIC")));

  // Huge Seenby lists are read whole...
  std::string big(kCompleteTic);
  // Twenty thousand lines come to roughly 400 KB, under kTicMaxFileBytes, so the whole list must
  // be kept.
  for (int i = 0; i < 20000; ++i)
    big += "Seenby 2:240/" + std::to_string(i) + "\r\n";
  test::WriteFile(dir.Sub("BIG.TIC"), big);
  TicRecord tic;
  ASSERT_TRUE(TicRead(dir.Sub("BIG.TIC"), &tic));
  EXPECT_GT(tic.seenbyLines->size(), 16000u);
  // Finding the last line shows that the list was not cut short.
  EXPECT_NE(tic.seenbyLines->find("Seenby 2:240/19999\n"), std::string::npos);

  // ...but a file above the limit is refused without being loaded.
  std::string huge(kCompleteTic);
  // Appending the full limit in blanks to the TIC text puts the file past kTicMaxFileBytes,
  // however long kCompleteTic is.
  huge.append(kTicMaxFileBytes, ' ');
  test::WriteFile(dir.Sub("HUGE.TIC"), huge);
  EXPECT_FALSE(TicRead(dir.Sub("HUGE.TIC"), &tic));
  // The record still held BIG.TIC's fields, so an absent file shows that it was emptied and not
  // left as it was.
  EXPECT_FALSE(tic.file);
}

class TicWriteTest : public ::testing::Test {
 protected:
  // hadTz_ separates an unset TZ from an empty one, so TearDown can unset it again instead of
  // setting it to "".
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz)
      savedTz_ = tz;
    hadTz_ = tz != nullptr;
    // tzset is needed after setenv so that local-time conversion uses the new zone. UTC makes the
    // own Path line read "UTC+0000".
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", savedTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string savedTz_;
  bool hadTz_ = false;
};

// 1995-03-07 09:05:02 UTC, a Tuesday with a one-digit day.
constexpr std::time_t kMarch7 = 794567102;

TEST_F(TicWriteTest, WritesTheLayoutInOrder) {
  TicRecord tic;
  ASSERT_TRUE(TicParse(kCompleteTic, &tic));
  // Here the received Created line and Magic are gone and the CR LF input comes out as LF. From is
  // the given node, not the received From. The own Path line follows the received ones, and the
  // added Seenby follows the record's. The one-digit day is padded with a blank, giving "Mar  7".
  std::string text = TicWrite(tic, FidoAddress{2, 240, 1000, 0}, "Seenby 2:240/2000\n", "DOWNPW",
                              false, false, kMarch7);
  EXPECT_EQ(text,
            "Created by Zorvik/2, 1.07 beta.2k\n"
            "File NEWS0596.ZIP\n"
            "Replaces NEWS0496.ZIP\n"
            "Desc News of May\n"
            "Ldesc first long line\n"
            "Ldesc second long line\n"
            "Area NEWFILES\n"
            "Areadesc New files of the net\n"
            "Size 12345\n"
            "Crc 1A2B3C4D\n"
            "Origin 2:2476/7.0@fidonet\n"
            "From 2:240/1000\n"
            "Path 2:2476/7 817000000 Tue Nov 21 01:20:00 1995 UTC+0100\n"
            "Path 2:2476/8 817000100 Tue Nov 21 01:21:40 1995 UTC+0100\n"
            "Path 2:240/1000 794567102 Tue Mar  7 09:05:02 1995 UTC+0000\n"
            "Seenby 2:2476/7\n"
            "Seenby 2:240/1000\n"
            "Seenby 2:240/2000\n"
            "Pw DOWNPW\n");
}

TEST(TicReceived, MailerRenames) {
  struct Case {
    const char* original;
    const char* candidate;
    bool rename;
  };
  // Postfix style needs digits after ".", so ".X" is no rename. Extension style replaces one or
  // two characters with digits or letters: "NEWS.001" replaces three, and '_' is no counter
  // character. The stem must match ("NEWX"), and a shorter name ("NEWS.ZI") or an identical one is
  // no rename. A one-character extension may be replaced whole ("A.B" to "A.0").
  const Case cases[] = {
      {"NEWS.ZIP", "NEWS.ZIP.1", true},   {"NEWS.ZIP", "news.zip.12", true},
      {"NEWS.ZIP", "NEWS.ZI0", true},     {"NEWS.ZIP", "NEWS.ZIa", true},
      {"NEWS.ZIP", "NEWS.Z10", true},     {"NEWS.ZIP", "NEWS.ZIP", false},
      {"NEWS.ZIP", "NEWS.ZIP.X", false},  {"NEWS.ZIP", "NEWS.001", false},
      {"NEWS.ZIP", "NEWX.ZI0", false},    {"NEWS.ZIP", "NEWS.ZI", false},
      {"NEWS", "NEWS.1", true},           {"NEWS", "NEWT", false},
      {"A.B", "A.0", true},               {"NEWS.ZIP", "NEWS.ZI_", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsMailerRename(c.original, c.candidate), c.rename) << c.original << " " << c.candidate;
  }
}

TEST(TicNames, ShortNamesForLongOnes) {
  EXPECT_TRUE(TicIs83Name("NEWS0596.ZIP"));
  EXPECT_TRUE(TicIs83Name("news"));
  // A trailing dot with no extension and a leading dot with no stem are both refused.
  for (const char* longName : {"NEWS05961.ZIP", "NEWS.ZIPX", "A B.ZIP", "a.b.c", "NEWS.", ".ZIP"}) {
    EXPECT_FALSE(TicIs83Name(longName)) << longName;
  }
  const std::string shortName = TicShortName("News of the week.zip");
  EXPECT_TRUE(TicIs83Name(shortName)) << shortName;
  EXPECT_EQ(shortName.substr(0, 4), "NEWS");
  // An extension starting at index 8 means the stem is exactly eight characters: four from the
  // name and four hex digits.
  EXPECT_EQ(shortName.substr(8), ".ZIP");
  // Stable, and two long names that share a start still differ.
  EXPECT_EQ(TicShortName("News of the week.zip"), shortName);
  // Both names share their first four letters, so only the CRC-32 part can tell them apart.
  EXPECT_NE(TicShortName("News of the month.zip"), shortName);
  EXPECT_EQ(TicShortName("NEWS.ZIP"), "NEWS.ZIP");
  // Even a name with an empty stem and a long extension gives a valid 8.3 result.
  EXPECT_TRUE(TicIs83Name(TicShortName(".profile")));
  EXPECT_TRUE(TicUsableLongName("News-of-the-week.zip"));
  // Refused in turn: a blank, a hidden (leading-dot) name, a directory part and a control
  // character.
  for (const char* bad : {"News of.zip", ".hidden", "a/b", "x\ty"}) {
    EXPECT_FALSE(TicUsableLongName(bad)) << bad;
  }
}

TEST_F(TicWriteTest, PassesOtherLinesAndNamesTheRecipient) {
  TicRecord tic;
  ASSERT_TRUE(TicParse(kModernTic, &tic));
  TicWriteExtras extras;
  extras.to = FidoAddress{2, 240, 2000, 3};
  const std::string text = TicWrite(tic, FidoAddress{2, 240, 1000, 0}, "", "DOWNPW", false, false,
                                    kMarch7, extras);
  // Lfile comes straight after File. The received Fullname is not written, since the long name
  // goes out as Lfile.
  EXPECT_NE(text.find("File NEWS~1.ZIP\nLfile News Of The Week.zip\n"), std::string::npos);
  // otherLines sit between Crc and Origin. The To line names extras.to with its point as ".3", and
  // the received To is not passed on.
  EXPECT_NE(text.find("Crc 00000000\n"
                      "Date 1772870000\n"
                      "Sha256 E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855\n"
                      "App ModernTick extra data\n"
                      "X-Unknown-Thing a value\n"
                      "Via 2:2476/7 ModernTick\n"
                      "Origin 2:2476/1\n"
                      "From 2:240/1000\n"
                      "To 2:240/2000.3\n"
                      "Path 2:2476/7 "),
            std::string::npos)
      << text;
  for (const char* gone : {"Magic", "Fullname", "ModernTick 3.1", "To 2:240/1000", "indented"}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  }
  // Dropping otherLines keeps the To and Lfile lines, which come from extras and the record, not
  // from otherLines.
  extras.passOtherLines = false;
  const std::string plain = TicWrite(tic, FidoAddress{2, 240, 1000, 0}, "", "DOWNPW", false,
                                     false, kMarch7, extras);
  EXPECT_EQ(plain.find("Date"), std::string::npos);
  EXPECT_EQ(plain.find("X-Unknown"), std::string::npos);
  EXPECT_NE(plain.find("To 2:240/2000.3\n"), std::string::npos);
  EXPECT_NE(plain.find("Lfile News Of The Week.zip\n"), std::string::npos);
}

TEST_F(TicWriteTest, OmitsAndEmptyFields) {
  TicRecord tic;
  ASSERT_TRUE(TicParse(kCompleteTic, &tic));
  std::string text =
      TicWrite(tic, FidoAddress{2, 2476, 7, 3}, "Seenby 2:240/2000\n", "", true, true, kMarch7);
  EXPECT_EQ(text.find("Ldesc"), std::string::npos);
  EXPECT_EQ(text.find("Areadesc"), std::string::npos);
  EXPECT_NE(text.find("\nDesc News of May\n"), std::string::npos);
  EXPECT_EQ(text.find("Seenby 2:2476/7\n"), std::string::npos);
  EXPECT_NE(text.find("\nSeenby 2:240/2000\nPw \n"), std::string::npos);
  EXPECT_NE(text.find("\nFrom 2:2476/7.3\n"), std::string::npos);
  EXPECT_NE(text.find("\nPath 2:2476/7.3 794567102 "), std::string::npos);
  EXPECT_EQ(text.find("Magic"), std::string::npos);
  EXPECT_EQ(text.find("SomeTosser"), std::string::npos);

  TicRecord bare;
  bare.file = "A.ZIP";
  bare.area = "AREA1";
  // Absent Desc and Origin are written as keyword and blank; absent Replaces gives no line at all.
  text = TicWrite(bare, FidoAddress{2, 240, 1000, 0}, "", "PW", false, false, kMarch7);
  EXPECT_NE(text.find("\nFile A.ZIP\nDesc \nArea AREA1\nOrigin \nFrom 2:240/1000\nPath "),
            std::string::npos);
  EXPECT_EQ(text.find("Replaces"), std::string::npos);
}

// No Crc line without a checksum to give, no Size line without a size; the
// size the tick run stores ends with a line end, which stays out.
TEST_F(TicWriteTest, SizeAndCrcOnlyWithAValue) {
  struct Case {
    std::optional<std::string> size;
    std::optional<std::string> crc;
    const char* expected;  // between the Area and the Origin line
  };
  // Empty or blanks-only values give no line, the line end in the stored size is dropped, and
  // blanks around the Crc value are trimmed while its letter case is kept. The bare record has no
  // Areadesc or otherLines, which is why the expected text sits directly between Area and Origin.
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"", "", ""},
      {" \n", "  ", ""},
      {"4711\n", std::nullopt, "Size 4711\n"},
      {std::nullopt, "0BADF00D", "Crc 0BADF00D\n"},
      {"12", " 1a2b3c4d ", "Size 12\nCrc 1a2b3c4d\n"},
  };
  for (const Case& c : cases) {
    TicRecord tic;
    tic.file = "A.ZIP";
    tic.area = "AREA1";
    tic.size = c.size;
    tic.crc = c.crc;
    const std::string text = TicWrite(tic, FidoAddress{2, 240, 1000, 0}, "", "PW", false, false, 0);
    EXPECT_NE(text.find(std::string("\nArea AREA1\n") + c.expected + "Origin \n"),
              std::string::npos)
        << c.expected << "\n"
        << text;
  }
}

// The own Path line names the zone of the local time it shows.
TEST_F(TicWriteTest, OwnPathLineCarriesTheLocalZone) {
  const struct {
    const char* tz;  // POSIX form: the offset is west-positive there
    const char* expected;
  } cases[] = {
      {"UTC0", "Tue Mar  7 09:05:02 1995 UTC+0000"},
      {"CET-1", "Tue Mar  7 10:05:02 1995 UTC+0100"},
      {"EST5", "Tue Mar  7 04:05:02 1995 UTC-0500"},
      {"IST-5:30", "Tue Mar  7 14:35:02 1995 UTC+0530"},
      {"NST3:30", "Tue Mar  7 05:35:02 1995 UTC-0330"},
  };
  for (const auto& c : cases) {
    // Changing TZ inside the loop is undone by the fixture's TearDown.
    setenv("TZ", c.tz, 1);
    tzset();
    EXPECT_EQ(TicOwnPathLine({2, 240, 1000, 0}, kMarch7),
              std::string("Path 2:240/1000 794567102 ") + c.expected)
        << c.tz;
  }
}

TEST_F(TicWriteTest, WrittenTicReadsBackWithTheSameFields) {
  TicRecord tic;
  ASSERT_TRUE(TicParse(kCompleteTic, &tic));
  std::string text = TicWrite(tic, FidoAddress{2, 240, 1000, 0}, "Seenby 2:240/2000\n", "DOWNPW",
                              false, false, kMarch7);
  TicRecord back;
  ASSERT_TRUE(TicParse(text, &back));
  EXPECT_EQ(back.file, tic.file);
  EXPECT_EQ(back.replaces, tic.replaces);
  EXPECT_EQ(back.desc, tic.desc);
  EXPECT_EQ(back.longDescLines, tic.longDescLines);
  EXPECT_EQ(back.area, tic.area);
  EXPECT_EQ(back.areaDesc, tic.areaDesc);
  EXPECT_EQ(back.crc, tic.crc);
  EXPECT_EQ(back.origin, tic.origin);
  EXPECT_EQ(back.from, "2:240/1000");
  // The written text gains this node's own Path line, whose LF must be added back for the
  // comparison.
  EXPECT_EQ(back.pathLines, *tic.pathLines + TicOwnPathLine({2, 240, 1000, 0}, kMarch7) + "\n");
  EXPECT_EQ(back.seenbyLines, *tic.seenbyLines + "Seenby 2:240/2000\n");
  EXPECT_EQ(back.password, "DOWNPW");
  // The size read back is the written Size line, which matched the received one here.
  EXPECT_EQ(back.size, "12345");
}

TEST(TicClear, LeavesEveryFieldAbsent) {
  // This writes into the process-wide CurrentTic, so the test leaves it cleared for whatever runs
  // next.
  ASSERT_TRUE(TicParse(kCompleteTic, &CurrentTic));
  // Set by hand, since parsing never fills this field; it shows that TicClear empties working
  // fields too.
  CurrentTic.longDescription = "gathered";
  TicClear();
  EXPECT_FALSE(CurrentTic.file);
  // After a clear, longDescLines is absent, not the empty text a read leaves.
  EXPECT_FALSE(CurrentTic.longDescLines);
  EXPECT_FALSE(CurrentTic.longDescription);
  EXPECT_FALSE(CurrentTic.seenbyLines);
}

}  // namespace
}  // namespace zorvik
