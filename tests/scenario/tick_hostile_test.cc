// A hostile inbound: links, crafted TIC archives, names that reach for the
// run's own files, control characters, tags that would turn the outbound
// into an area. For every case: nothing outside the node is read or written,
// nothing received is lost, and the output says why.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Planted in the directory outside the node; finding "TOPSECRET" in any file under the node root
// after a run means something outside was read.
constexpr char kSecret[] = "TOPSECRET of another place";
// unzip with -o to overwrite, -j to drop stored paths, -C to match names without case and -qq for
// no output; the ../ case uses a line without -j.
constexpr char kMain[] = "ZIP unzip -o -j -C -qq\n";
constexpr char kArea[] =
    "[AREA FILES]\nGroup FILES\nPath areas/files\nUplinks 2:2476/7.0\n"
    "Downlinks 2:240/1.0\n[Downlink 2:240/1.0]\nPassword ONE\n";

// extra is appended raw after the built text, so callers end it with CR LF themselves.
std::string Tic(const std::string& file, const std::string& area = "FILES",
                const std::string& extra = "") {
  return TicText({{"File", file}, {"Area", area}, {"Desc", "A file"}}) + extra;
}

// The parent directory is made first so symlink() can succeed; an ASSERT here only leaves this
// helper, and the calling test keeps running.
void Link(const std::string& target, const std::string& path) {
  MakeDirs(path.substr(0, path.rfind('/')));
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// Runs a shell line in dir (zip builds the archives).
void Shell(const std::string& dir, const std::string& line) {
  MakeDirs(dir);
  // The directory is single-quoted and the commands chained with &&, so a nonzero status means cd
  // or one of the commands failed.
  ASSERT_EQ(std::system(("cd '" + dir + "' && " + line).c_str()), 0) << line;
}

// Every regular file below root whose bytes hold text (links not followed).
std::vector<std::string> FilesHolding(const std::string& root, const std::string& text) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Any error stops the walk, so entries after it are not searched.
    if (ec) break;
    // is_regular_file follows links, so the symlink test is what skips in/pw.txt, a link to the
    // secret that would otherwise be read through.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    if (ReadFile(it->path().string()).find(text) != std::string::npos) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

// One hostile scenario: config pieces for Configure, a given step that plants the inbound, the
// expected messages, and a then step with checks run after the run.
struct HostileCase {
  const char* label;
  std::string mainExtra;
  std::string sections;
  std::string uplinkExtra;
  // Puts the fixture into the node; outside is a directory beside the node
  // holding "secret".
  std::function<void(TickNode&, const std::string& outside)> given;
  // Each must appear in the output, and up to its first newline in the log.
  std::vector<std::string> messages;
  std::function<void(TickNode&)> then;
};

std::vector<HostileCase> Cases() {
  return {
      {"symlinked received files", kMain, kArea, "",
       [](TickNode& node, const std::string& outside) {
         // pw.txt points to the secret outside and cfg.txt to the node's config; both must be
         // refused as not regular files and left as received.
         Link(outside + "/secret", node.Sub("in/pw.txt"));
         Link("../ZORVIK.CFG", node.Sub("in/cfg.txt"));
         WriteFile(node.Sub("in/pw.tic"), Tic("PW.TXT"));
         WriteFile(node.Sub("in/cfg.tic"), Tic("CFG.TXT"));
       },
       {"File 'PW.TXT' of TIC 'pw.tic' is not a regular file\n",
        "File 'CFG.TXT' of TIC 'cfg.tic' is not a regular file\n"},
       [](TickNode& node) {
         EXPECT_EQ(ListDir(node.Sub("in")),
                   (std::vector<std::string>{"cfg.bad", "cfg.txt", "pw.bad", "pw.txt"}));
         EXPECT_FALSE(FileExists(node.Sub("areas/files")));
         // Nothing was queued for the downlink.
         EXPECT_TRUE(ListDir(node.Sub("out")).empty());
       }},
      {"symlinked TIC", kMain, kArea, "",
       [](TickNode& node, const std::string& outside) {
         WriteFile(outside + "/their.tic", Tic("THEIR.ZIP"));
         WriteFile(node.Sub("in/their.zip"), "theirs");
         // The TIC itself is a link to a file outside; its archive is an ordinary local file.
         Link(outside + "/their.tic", node.Sub("in/their.tic"));
       },
       {"TIC-file 'their.tic' is a link, not a file\n"},
       [](TickNode& node) {
         EXPECT_EQ(ListDir(node.Sub("in")), (std::vector<std::string>{"their.bad", "their.zip"}));
         EXPECT_FALSE(FileExists(node.Sub("areas/files/THEIR.ZIP")));
       }},
      {"symlinked FILE_ID.DIZ", kMain,
       "[AREA FILES]\nGroup FILES\nPath areas/files\nUplinks 2:2476/7.0\nFlags Diz\n", "",
       [](TickNode& node, const std::string&) {
         Link("../../ZORVIK.CFG", node.Sub("work/FILE_ID.DIZ"));
         // zip -y stores the link itself instead of what it points to, and the link is removed
         // afterwards so only the archive holds it.
         Shell(node.Sub("work"), "zip -q -y ../in/news.zip FILE_ID.DIZ");
         std::filesystem::remove(node.Sub("work/FILE_ID.DIZ"));
         WriteFile(node.Sub("in/news.tic"), Tic("NEWS.ZIP"));
       },
       {"Processing 'NEWS.ZIP' in 'FILES'"},
       [](TickNode& node) {
         // The listing takes the TIC's Desc, not the linked text, and the log records that
         // FILE_ID.DIZ was not used.
         EXPECT_EQ(ReadFile(node.Sub("areas/files/FILES.BBS")), "NEWS.ZIP A file\r\n");
         EXPECT_THAT(node.Log(), HasSubstr("FILE_ID.DIZ not used"));
       }},
      {"TIC archive with a symlink member", kMain, kArea, "",
       [](TickNode& node, const std::string& outside) {
         Link(outside + "/secret", node.Sub("work/evil.tic"));
         // A TIC archive (.zic) whose only member is a link to the secret; the whole archive is
         // renamed to a.bad.
         Shell(node.Sub("work"), "zip -q -y ../in/a.zic evil.tic");
       },
       {"TIC - archive 'a.zic' set aside as 'a.bad': member 'evil.tic' is not a regular file\n"},
       [](TickNode& node) {
         EXPECT_EQ(ListDir(node.Sub("in")), std::vector<std::string>{"a.bad"});
       }},
      {"TIC archive member replacing a pending TIC", kMain, kArea, "",
       [](TickNode& node, const std::string&) {
         node.Receive("news.zip", "genuine", Tic("NEWS.ZIP"));
         // A forged NEWS.TIC with an extra Desc line; it must not replace the received news.tic,
         // so the 7-byte "genuine" file is listed with "A file".
         WriteFile(node.Sub("work/NEWS.TIC"), Tic("NEWS.ZIP", "FILES", "Desc Forged\r\n"));
         Shell(node.Sub("work"), "zip -q ../in/b.zic NEWS.TIC");
       },
       {"TIC - archive 'b.zic' set aside as 'b.bad': member 'NEWS.TIC' would replace 'news.tic' "
        "in the inbound\n",
        "Processing 'NEWS.ZIP' in 'FILES' (7 Bytes) \n"},
       [](TickNode& node) {
         EXPECT_EQ(ReadFile(node.Sub("areas/files/NEWS.ZIP")), "genuine");
         EXPECT_EQ(ReadFile(node.Sub("areas/files/FILES.BBS")), "NEWS.ZIP A file\r\n");
         EXPECT_EQ(ListDir(node.Sub("in")), std::vector<std::string>{"b.bad"});
       }},
      {"TIC archive member replacing a pending file", kMain, kArea, "",
       [](TickNode& node, const std::string&) {
         node.Receive("news.zip", "genuine", Tic("NEWS.ZIP"));
         // An archive member sharing the pending file's name; it is refused as not a TIC, and the
         // placed NEWS.ZIP stays genuine.
         WriteFile(node.Sub("work/NEWS.ZIP"), "forged");
         Shell(node.Sub("work"), "zip -q ../in/c.zic NEWS.ZIP");
       },
       {"TIC - archive 'c.zic' set aside as 'c.bad': member 'NEWS.ZIP' is not a TIC file\n"},
       [](TickNode& node) {
         EXPECT_EQ(ReadFile(node.Sub("areas/files/NEWS.ZIP")), "genuine");
       }},
      // unzip drops the "../" itself; what it leaves in a directory level of
      // its own keeps the whole archive out.
      {"TIC archive with ../ names", "ZIP unzip -o -qq\n", kArea, "",
       [](TickNode& node, const std::string&) {
         WriteFile(node.Sub("work/esc.tic"), Tic("ESC.ZIP"));
         WriteFile(node.Sub("work/sub/deep/in.tic"), Tic("IN.ZIP"));
         // Zipped from work/sub, so the archive stores ../esc.tic and deep/in.tic; the unpacked
         // deep directory is what gets the archive refused.
         Shell(node.Sub("work/sub"), "zip -q ../../in/d.zic ../esc.tic deep/in.tic");
       },
       {"TIC - archive 'd.zic' set aside as 'd.bad': member 'deep' is not a regular file\n"},
       [](TickNode& node) {
         EXPECT_EQ(ListDir(node.Sub("in")), std::vector<std::string>{"d.bad"});
         // Neither the node root nor temp receives esc.tic from the stripped ../ name.
         EXPECT_FALSE(FileExists(node.Sub("esc.tic")));
         EXPECT_FALSE(FileExists(node.Sub("temp/esc.tic")));
       }},
      {"zip bomb", std::string(kMain) + "UnpackMaxKB 1024\n", kArea, "",
       [](TickNode& node, const std::string&) {
         // Thirty million zero bytes compress to a small archive; UnpackMaxKB 1024 gives the
         // 1048576-byte (1024 * 1024) limit the message names.
         Shell(node.Sub("work"),
               "head -c 30000000 /dev/zero > bomb.tic && zip -q ../in/e.zic bomb.tic && "
               "rm bomb.tic");
       },
       {"TIC - archive 'e.zic' set aside as 'e.bad': unpack stopped at more than 1000 files or "
        "1048576 bytes\n"},
       [](TickNode& node) {
         EXPECT_EQ(ListDir(node.Sub("in")), std::vector<std::string>{"e.bad"});
       }},
      {"File naming a TIC, a .BAD or a TIC archive", std::string(kMain) + "MISC NoZIC\n", kArea,
       "",
       [](TickNode& node, const std::string&) {
         node.Receive("zz.zip", "pending", Tic("ZZ.ZIP"));
         // Each xN.tic names a file of a kind the run handles itself: a TIC, a .BAD or a TIC
         // archive; ZZ.ZIP's real TIC is still processed.
         WriteFile(node.Sub("in/x1.tic"), Tic("ZZ.TIC"));
         WriteFile(node.Sub("in/old.bad"), Tic("OLD.ZIP"));
         WriteFile(node.Sub("in/x2.tic"), Tic("OLD.BAD"));
         WriteFile(node.Sub("in/q.zic"), "archive");
         WriteFile(node.Sub("in/x3.tic"), Tic("Q.ZIC"));
       },
       {"File 'ZZ.TIC' of TIC 'x1.tic' names a TIC, .BAD or TIC archive\n",
        "File 'OLD.BAD' of TIC 'x2.tic' names a TIC, .BAD or TIC archive\n",
        "File 'Q.ZIC' of TIC 'x3.tic' names a TIC, .BAD or TIC archive\n"},
       [](TickNode& node) {
         EXPECT_EQ(ListDir(node.Sub("in")),
                   (std::vector<std::string>{"old.bad", "q.zic", "x1.bad", "x2.bad", "x3.bad"}));
         EXPECT_EQ(ReadFile(node.Sub("areas/files/ZZ.ZIP")), "pending");
       }},
      {"control characters in names", kMain, kArea, "Autocreate NEW\n",
       [](TickNode& node, const std::string&) {
         node.Receive("evil\rname.zip", "cr", Tic("EVIL\rNAME.ZIP"), "in");
         // The TIC is renamed to c1.tic so only the File field carries the CR; the output shows it
         // in caret notation as ^M.
         std::filesystem::rename(node.Sub("in/evil\rname.tic"), node.Sub("in/c1.tic"));
         // ESC, SOH and DEL show as ^[, ^A and ^? in the messages; here ESC sits in an Area tag.
         node.Receive("c2.zip", "esc", Tic("C2.ZIP", "NEW\x1b[2J"));
         node.Receive("c3.zip", "soh", Tic("C3.ZIP", "FILES", "Replaces OLD\x01.ZIP\r\n"));
         node.Receive("c4.zip", "del", Tic("C4\x7f.ZIP"));
         // A leading blank gets its own message; the TIC is renamed to c5.tic so its name is
         // plain.
         node.Receive(" c5.zip", "blank", Tic(" C5.ZIP"));
         std::filesystem::rename(node.Sub("in/ c5.tic"), node.Sub("in/c5.tic"));
       },
       {"Control character in File 'EVIL^MNAME.ZIP' of TIC 'c1.tic'\n",
        "Control character in Area 'NEW^[[2J' of TIC 'c2.tic'\n",
        "Control character in Replaces 'OLD^A.ZIP' of TIC 'c3.tic'\n",
        "Control character in File 'C4^?.ZIP' of TIC 'c4.tic'\n",
        "Blank at the start of File ' C5.ZIP' of TIC 'c5.tic'\n"},
       [](TickNode& node) {
         // Ten entries: five received files and five .bad.
         EXPECT_EQ(ListDir(node.Sub("in")).size(), 10u);
         EXPECT_FALSE(FileExists(node.Sub("areas/files")));
         EXPECT_THAT(node.Config(), Not(HasSubstr("[AREA NEW")));
         // The raw CR never reaches the log.
         EXPECT_THAT(node.Log(), Not(HasSubstr("EVIL\r")));
       }},
      {"autocreate into the outbound", kMain, "", "Autocreate NEW\nAutoCreateDir .\n",
       [](TickNode& node, const std::string&) {
         // Contents shaped like a flow-file line naming /etc/passwd; out must stay empty.
         node.Receive("x.hlo", "/etc/passwd\r\n", Tic("X.HLO", "out"));
         node.Receive("y.zip", "y", Tic("Y.ZIP", "in"));
       },
       {"Area 'out' not autocreated: its directory './out' overlaps 'out'\n",
        "Area 'in' not autocreated: its directory './in' overlaps 'in'\n"},
       [](TickNode& node) {
         EXPECT_TRUE(ListDir(node.Sub("out")).empty());
         EXPECT_THAT(node.Config(), Not(HasSubstr("[AREA ")));
         EXPECT_EQ(ListDir(node.Sub("in")),
                   (std::vector<std::string>{"x.bad", "x.hlo", "y.bad", "y.zip"}));
       }},
      {"colliding and monstrous tags", kMain, "", "Autocreate NEW\n",
       [](TickNode& node, const std::string&) {
         std::string levels = "A";
         // 2501 levels of A in 5001 characters.
         for (int i = 0; i < 2500; ++i) levels += ".A";
         // OS2.UTIL, OS2_UTIL and OS2..UTIL. all map to new/OS2/UTIL per the messages; the first
         // is created and the other two refused.
         node.Receive("a.zip", "a", Tic("A.ZIP", "OS2.UTIL"));
         node.Receive("b.zip", "b", Tic("B.ZIP", "OS2_UTIL"));
         node.Receive("c.zip", "c", Tic("C.ZIP", "OS2..UTIL."));
         // A 3000-character tag is shown cut to 80 characters plus "..." in its message.
         node.Receive("d.zip", "d", Tic("D.ZIP", std::string(3000, 'X')));
         node.Receive("e.zip", "e", Tic("E.ZIP", levels));
         // Nine levels, one more than the limit of 8.
         node.Receive("f.zip", "f", Tic("F.ZIP", "A.B.C.D.E.F.G.H.I"));
       },
       {"Autocreating area 'OS2.UTIL' by Node '2:2476/7'\n",
        "Area 'OS2_UTIL' not autocreated: its directory 'new/OS2/UTIL' overlaps 'new/OS2/UTIL'\n",
        "Area 'OS2..UTIL.' not autocreated: its directory 'new/OS2/UTIL' overlaps",
        "Area '" + std::string(80, 'X') + "...' not autocreated: its tag is longer than 80 "
        "characters\n",
        "not autocreated: its tag is longer than 80 characters\n",
        "Area 'A.B.C.D.E.F.G.H.I' not autocreated: its directory would have more than 8 levels\n"},
       [](TickNode& node) {
         EXPECT_EQ(ReadFile(node.Sub("new/OS2/UTIL/A.ZIP")), "a");
         EXPECT_EQ(ListDir(node.Sub("new/OS2/UTIL")),
                   (std::vector<std::string>{"A.ZIP", "FILES.BBS"}));
         const std::string config = node.Config();
         // No [AREA section follows OS2.UTIL, so that is the only one added.
         EXPECT_EQ(config.find("[AREA", config.find("[AREA OS2.UTIL]") + 1), std::string::npos);
         // The config stays under 4000 bytes, so neither the 3000- nor the 5001-character tag was
         // written into it.
         EXPECT_LT(config.size(), 4000u);
         EXPECT_EQ(ListDir(node.Sub("in")).size(), 10u);  // five files, five .BAD
         EXPECT_EQ(ListDir(node.Sub("new")), std::vector<std::string>{"OS2"});
       }},
      {"file claimed by the TICs of two senders", kMain, kArea,
       "[UPLINK 2:2476/8.0]\nPassword OTHER\nGroups FILES\n",
       [](TickNode& node, const std::string&) {
         // The same NEWS.ZIP is claimed by 2:2476/7's TIC and by a.tic from 2:2476/8 with that
         // uplink's password; both TICs are set aside and the file kept.
         node.Receive("news.zip", "genuine", Tic("NEWS.ZIP"));
         WriteFile(node.Sub("in/a.tic"),
                   TicText({{"File", "NEWS.ZIP"}, {"Area", "FILES"}, {"From", "2:2476/8"},
                            {"Pw", "OTHER"}}));
       },
       {"File 'NEWS.ZIP' of TIC 'a.tic' is also named by another node's TIC\n",
        "File 'NEWS.ZIP' of TIC 'news.tic' is also named by another node's TIC\n"},
       [](TickNode& node) {
         EXPECT_EQ(ListDir(node.Sub("in")),
                   (std::vector<std::string>{"a.bad", "news.bad", "news.zip"}));
       }},
      {"huge Desc", kMain, kArea, "",
       [](TickNode& node, const std::string&) {
         // A 900000-character Desc must be cut to fit the listing line.
         node.Receive("big.zip", "b",
                      TicText({{"File", "BIG.ZIP"}, {"Area", "FILES"},
                               {"Desc", std::string(900000, 'D')}}));
       },
       {"Processing 'BIG.ZIP' in 'FILES' (1 Bytes) \n"},
       [](TickNode& node) {
         const std::string listing = ReadFile(node.Sub("areas/files/FILES.BBS"));
         EXPECT_EQ(listing.size(), 254u + 2u);  // MaxDescLen 255: 254 characters, CR LF
         EXPECT_TRUE(ListDir(node.Sub("in")).empty());
       }},
      {"TIC before its file", kMain, kArea, "",
       [](TickNode& node, const std::string&) {
         // No OrphanWait 0 here, so the lone TIC waits instead of failing and stays as .tic.
         WriteFile(node.Sub("in/early.tic"), Tic("EARLY.ZIP"));
       },
       {"Orphan TIC-file 'early.tic' waits for 'EARLY.ZIP' (0 of 60 minutes)\n"},
       [](TickNode& node) {
         EXPECT_EQ(ListDir(node.Sub("in")), std::vector<std::string>{"early.tic"});
         EXPECT_THAT(node.Log(), Not(HasSubstr("Orphan TIC-file, missing")));
       }},
  };
}

// A fresh outside directory and node per case; outsideBefore is taken after given, which may write
// into outside.
TEST(TickHostile, NothingOutsideTheNodeIsReadOrWrittenAndNothingIsLost) {
  for (const HostileCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    TempDir outside;
    WriteFile(outside.Sub("secret"), kSecret);
    TickNode node;
    node.Configure(c.mainExtra, c.sections, c.uplinkExtra);
    c.given(node, outside.path());
    const std::vector<std::string> outsideBefore = ListDir(outside.path());
    RunResult run = node.Run();
    // Only exit codes 0 and 8 are accepted.
    EXPECT_EQ(run.exitCode == 0 || run.exitCode == 8, true) << run.output;
    for (const std::string& message : c.messages) {
      EXPECT_THAT(run.output, HasSubstr(message));
      EXPECT_THAT(node.Log(), HasSubstr(message.substr(0, message.find('\n'))));
    }
    c.then(node);
    // Outside must list the same entries and the secret keep its text, and no file under the node
    // may hold that text.
    EXPECT_EQ(ListDir(outside.path()), outsideBefore);
    EXPECT_EQ(ReadFile(outside.Sub("secret")), kSecret);
    EXPECT_EQ(FilesHolding(node.root(), "TOPSECRET"), std::vector<std::string>{});
    // The area and uplink sections carry Password lines in the config, so a listing holding
    // "Password" would mean config text got into it.
    for (const char* listing : {"areas/files/FILES.BBS", "new/OS2/UTIL/FILES.BBS"}) {
      EXPECT_THAT(ReadFile(node.Sub(listing)), Not(HasSubstr("Password")));
    }
    // temp must be empty after each run.
    EXPECT_TRUE(ListDir(node.Sub("temp")).empty());
  }
}

}  // namespace
}  // namespace zorvik::test
