/*
 * Tests RemoveFlagWord on its own, and ChangeTicMode and ChangePassword against a Profile with one
 * DOWNLINK section whose password is Secret and whose Flags line is optional. Each handler test
 * checks the single reply posted, which ends with a blank line and the tear line. It also checks
 * the values left in the section and which request slots were emptied.
 */
#include "requests/link_mode.h"

#include <string>
#include <vector>

#include "requests/request_test_fixture.h"

namespace zorvik {
namespace {

// Matching is by substring in any case: "NoFileOnlyX" becomes "NoX". With the word at the start
// there is no blank in front, so the blank after it is dropped as a leading blank: "FileOnly
// TinySeen Crash" gives "TinySeen Crash".
TEST(RemoveFlagWord, RemovesTheFirstOccurrenceAndItsBlank) {
  struct Case {
    const char* list;
    const char* word;
    const char* result;
  } cases[] = {
      {"Crash FileOnly", "FileOnly", "Crash"},
      {"FileOnly TinySeen Crash", "fileonly", "TinySeen Crash"},
      {"Crash TinySeen Hold", "TinySeen", "Crash Hold"},
      {"Crash", "FileOnly", "Crash"},
      {"", "FileOnly", ""},
      {"NoFileOnlyX", "FileOnly", "NoX"},  // a substring, as the flags are tested
  };
  for (const Case& c : cases)
    EXPECT_EQ(RemoveFlagWord(c.list, c.word), c.result) << c.list << " - " << c.word;
}

// The two blanks before "\r\r" come from the mode text's own trailing blank plus the blank of the
// mode line format.
constexpr char kModeNormal[] = "Files are sent to you now with long TIC's (mode = \"normal\")  \r\r";
constexpr char kModeShort[] = "Files are sent to you now with short TIC's (mode = \"short\")  \r\r";
constexpr char kModeNone[] = "Files are sent to you now w/o TIC's (mode = \"none\")  \r\r";
constexpr char kTicHeader[] = "Command %tic : \r\r";

class LinkMode : public RequestTest {
 protected:
  // An empty flagsLine gives a section without a Flags entry.
  void LoadFlags(const std::string& flagsLine) {
    Load("[DOWNLINK 2:240/5.0]\nPassword Secret\n" + flagsLine);
  }
};

// A bare "%TIC" only reports the mode. In "NONE SHORT" the Short mode wins, since it is tested
// last. "LONG" is refused and Flags stay unchanged. Without a Flags entry none is created, and the
// reply reports the normal mode.
TEST_F(LinkMode, TicModeChangesFlagsAndReportsTheModeInForce) {
  struct Case {
    const char* flags;
    std::vector<std::string> lines;
    std::string reply;
    const char* flagsAfter;
  } cases[] = {
      {"Flags Crash FileOnly\n", {"%TIC"}, std::string(kTicHeader) + kModeNone, "Crash FileOnly"},
      {"Flags Crash FileOnly\n", {"%TIC SHORT"}, std::string(kTicHeader) + kModeShort,
       "Crash TinySeen"},
      {"Flags FileOnly TinySeen Crash\n", {"%TIC  normal"}, std::string(kTicHeader) + kModeNormal,
       "Crash"},
      {"Flags Crash\n", {"%TIC NONE SHORT"}, std::string(kTicHeader) + kModeShort,
       "Crash TinySeen"},
      {"Flags Crash\n", {"%TIC NONE", "%TIC"},
       std::string(kTicHeader) + kModeNone + kTicHeader + kModeNone, "Crash FileOnly"},
      {"Flags Crash\n", {"%TIC LONG"},
       std::string(kTicHeader) + "Illegal parameter 'LONG' ignored !\r", "Crash"},
      // Without Flags nothing can be set; the reply tells the truth.
      {"", {"%TIC NONE"}, std::string(kTicHeader) + kModeNormal, "<none>"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.flags + c.lines[0]);
    // replies_ collects every post, so it is cleared for each case to check that each run posts
    // exactly one reply.
    replies_.clear();
    LoadFlags(c.flags);
    ChangeTicMode(ctx_, c.lines);
    ASSERT_EQ(replies_.size(), 1u);
    EXPECT_EQ(replies_[0], c.reply + "\r" + kTear);
    EXPECT_EQ(Value("DOWNLINK 2:240/5.0", "Flags"), c.flagsAfter);
    for (const std::string& line : c.lines)
      EXPECT_EQ(line, "");
  }
}

TEST_F(LinkMode, PasswordIsChangedWithACommentOrReported) {
  LoadFlags("");
  // "NEWS" does not hold "%pwd" and stays in its slot. The blank and tab after NEWWORD are
  // dropped. The final "%PWD" already reports NEWWORD, so a change is seen by later lines of the
  // same batch.
  std::vector<std::string> lines = {"%PWD", "NEWS", "%PWD  NEWWORD \t", "%PWD"};
  ChangePassword(ctx_, lines);
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(replies_[0],
            std::string("Command %pwd : \r\rYour current password : 'Secret' \r"
                        "Command %pwd : \r\rYour old password : 'Secret' \r"
                        "Your new password : 'NEWWORD' \r"
                        "Command %pwd : \r\rYour current password : 'NEWWORD' \r\r") +
                kTear);
  EXPECT_EQ(lines, (std::vector<std::string>{"", "NEWS", "", ""}));
  // The saved file shows the comment line placed directly above the Password entry.
  ASSERT_TRUE(ProfileSave(ConfigPath));
  EXPECT_NE(test::ReadFile(ConfigPath)
                .find("\n; password remotely changed by downlink !\nPassword NEWWORD\n"),
            std::string::npos)
      << test::ReadFile(ConfigPath);

  // Without a Password entry only the command header goes into the reply, and the slot is not
  // emptied.
  Load("[DOWNLINK 2:240/5.0]\nGroups X\n");
  replies_.clear();
  lines = {"%PWD NEW"};
  ChangePassword(ctx_, lines);
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(replies_[0], std::string("Command %pwd : \r\r\r") + kTear);
  EXPECT_EQ(lines[0], "%PWD NEW");
}

// A password ends up in every TIC's Pw line and must match the first word of
// the subject: what would lock the downlink out is refused, the password
// stays and the reply says so.
TEST_F(LinkMode, PasswordThatWouldLockTheDownlinkOutIsRefused) {
  // The cases cover a blank inside the word, nine characters, 5000 characters, a control byte and
  // DEL (each shown as '?'), and a byte above 0x7e, which is refused but shown as given. The reply
  // must stay under 600 bytes, so the long text is shown cut.
  struct Case {
    std::string parameter;
    const char* shown;
  } cases[] = {
      {"NEW WORD", "NEW WORD"},
      {"NINECHARS", "NINECHARS"},
      {std::string(5000, 'X'), nullptr},
      {"AB\x01" "CD", "AB?CD"},
      {"AB\x7f", "AB?"},
      {"\xe4RGER", "\xe4RGER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter.substr(0, 20));
    LoadFlags("");
    replies_.clear();
    std::vector<std::string> lines = {"%PWD " + c.parameter};
    ChangePassword(ctx_, lines);
    EXPECT_EQ(Value("DOWNLINK 2:240/5.0", "Password"), "Secret");
    EXPECT_FALSE(ctx_.configChanged);
    ASSERT_EQ(replies_.size(), 1u);
    EXPECT_NE(replies_[0].find("refused: one word of at most 8 printable characters"),
              std::string::npos)
        << replies_[0];
    EXPECT_NE(replies_[0].find("Your current password : 'Secret'"), std::string::npos);
    if (c.shown != nullptr) {
      EXPECT_NE(replies_[0].find(std::string("'") + c.shown + "'"), std::string::npos);
    }
    EXPECT_LT(replies_[0].size(), 600u);
  }
  // Exactly eight printable characters, punctuation included, are accepted and stored.
  LoadFlags("");
  std::vector<std::string> lines = {"%PWD 8CHARS!!"};
  ChangePassword(ctx_, lines);
  EXPECT_EQ(Value("DOWNLINK 2:240/5.0", "Password"), "8CHARS!!");
}

}  // namespace
}  // namespace zorvik
