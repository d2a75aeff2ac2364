// The robot between a real tosser and the network: crashmail tosses a packet
// holding a request from a point and one from a node into the *.msg netmail
// folder, `zorvik scan` answers, and crashmail exports the replies into
// packets, which are read back here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "request_node.h"

namespace zorvik {
namespace {

using test::kDownlink;
using test::kNodeAka;
using test::kNodeMain;
using test::kPointDownlink;
using test::RequestNode;

// Returns the first directory on PATH that holds an entry named crashmail, using /usr/bin:/bin
// when PATH is unset. It checks only that the entry exists, not that it can run.
std::optional<std::string> FindCrashmail() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/crashmail";
    if (test::FileExists(candidate))
      return candidate;
  }
  return std::nullopt;
}

// Writes the low byte first: 0x0100 becomes the bytes 00 01.
void PutU16(std::string* out, unsigned value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Reads a little-endian word from at and at+1. The caller must keep both inside in.
unsigned GetU16(const std::string& in, std::size_t at) {
  return static_cast<unsigned char>(in[at]) | (static_cast<unsigned char>(in[at + 1]) << 8);
}

// A type 2+ packet header (58 bytes).
std::string PacketHeader(FidoAddress orig, FidoAddress dest) {
  // Twelve words in FTS-0001 order make 24 bytes: the two nodes, the creation time fields, baud,
  // packet type 2 and the two nets.
  std::string h;
  for (unsigned v : {unsigned{orig.node}, unsigned{dest.node}, 2026u, 2u, 7u, 9u, 0u, 0u, 0u, 2u,
                     unsigned{orig.net}, unsigned{dest.net}})
    PutU16(&h, v);
  h += std::string(2, '\0');  // product code, serial
  h += std::string(8, '\0');  // password
  PutU16(&h, orig.zone);
  PutU16(&h, dest.zone);
  PutU16(&h, 0);       // aux net
  // Written little-endian, this gives the bytes 00 01, the reverse of the bytes of the capability
  // word 0x0001 below.
  PutU16(&h, 0x0100);  // capability word, byte-swapped copy
  h += std::string(2, '\0');
  PutU16(&h, 0x0001);  // capability word
  // The zones again and the points take the header to 54 bytes. The 4 closing bytes make 58, where
  // ReadPacket starts.
  PutU16(&h, orig.zone);
  PutU16(&h, dest.zone);
  PutU16(&h, orig.point);
  PutU16(&h, dest.point);
  h += std::string(4, '\0');
  return h;
}

// One packed message with its address kludges before the text.
std::string PackedMessage(FidoAddress orig, FidoAddress dest, const std::string& from,
                          const std::string& to, const std::string& subject,
                          const std::string& text) {
  std::string m;
  // Seven words, 14 bytes: type 2, the nodes and nets, then 1 and 0.
  for (unsigned v : {2u, unsigned{orig.node}, unsigned{dest.node}, unsigned{orig.net},
                     unsigned{dest.net}, 1u, 0u})
    PutU16(&m, v);
  // 19 characters plus the NUL fill the fixed 20-byte date field that ReadPacket skips.
  m += std::string("07 Mar 26  09:00:00") + '\0';
  m += to + '\0' + from + '\0' + subject + '\0';
  // INTL holds zones only, so both addresses get point 0, destination first. The origin's point
  // goes in FMPT, and no TOPT is written.
  m += "\x01INTL " + FormatAddress({dest.zone, dest.net, dest.node, 0}) + " " +
       FormatAddress({orig.zone, orig.net, orig.node, 0}) + "\r";
  if (orig.point != 0)
    m += "\x01" "FMPT " + std::to_string(orig.point) + "\r";
  m += "\x01MSGID: " + FormatAddress(orig) + " 1234abcd\r";
  m += text + '\0';
  return m;
}

// Net and node come from the packed header. Zones and points come only from the kludges in body.
struct PacketMessage {
  FidoAddress orig;
  FidoAddress dest;
  std::string to;
  std::string from;
  std::string subject;
  std::string body;
};

// Reads up to the next NUL and moves at past it. in must hold a NUL at or after at.
std::string CString(const std::string& in, std::size_t* at) {
  const std::size_t end = in.find('\0', *at);
  std::string value = in.substr(*at, end - *at);
  *at = end + 1;
  return value;
}

// The value of a kludge line in body, or "".
std::string Kludge(const std::string& body, const std::string& name) {
  // The trailing blank keeps a name from matching a longer kludge. begin skips the \x01 and the
  // blank, so \x01TOPT 1\r gives 1.
  const std::size_t at = body.find("\x01" + name + " ");
  if (at == std::string::npos)
    return "";
  const std::size_t begin = at + name.size() + 2;
  return body.substr(begin, body.find('\r', begin) - begin);
}

// The messages of a packet, with zones and points from INTL, FMPT and TOPT.
std::vector<PacketMessage> ReadPacket(const std::string& packet) {
  std::vector<PacketMessage> messages;
  // Starts right after the 58-byte header. It stops when under 34 bytes are left, or at a type
  // word other than 2, such as the two zero bytes that close a packet.
  std::size_t at = 58;
  while (at + 34 <= packet.size() && GetU16(packet, at) == 2) {
    PacketMessage m;
    m.orig.node = static_cast<std::uint16_t>(GetU16(packet, at + 2));
    m.dest.node = static_cast<std::uint16_t>(GetU16(packet, at + 4));
    m.orig.net = static_cast<std::uint16_t>(GetU16(packet, at + 6));
    m.dest.net = static_cast<std::uint16_t>(GetU16(packet, at + 8));
    // 14 bytes of words plus the 20-byte date field.
    at += 14 + 20;
    m.to = CString(packet, &at);
    m.from = CString(packet, &at);
    m.subject = CString(packet, &at);
    m.body = CString(packet, &at);
    const std::string intl = Kludge(m.body, "INTL");
    FidoAddress destIntl;
    FidoAddress origIntl;
    const std::size_t blank = intl.find(' ');
    // Without a parsable INTL, the zones keep FidoAddress's defaults.
    if (blank != std::string::npos && ParseAddress(intl.substr(0, blank), &destIntl) &&
        ParseAddress(intl.substr(blank + 1), &origIntl)) {
      m.dest.zone = destIntl.zone;
      m.orig.zone = origIntl.zone;
    }
    // A missing kludge gives an empty string, which atoi turns into point 0.
    m.orig.point = static_cast<std::uint16_t>(std::atoi(Kludge(m.body, "FMPT").c_str()));
    m.dest.point = static_cast<std::uint16_t>(std::atoi(Kludge(m.body, "TOPT").c_str()));
    messages.push_back(std::move(m));
  }
  return messages;
}

// Every path the tosser reads or writes sits under the node's root. The NETMAIL line points it at
// the *.msg folder the robot reads, and both of the node's AKAs are declared.
std::string Prefs(const RequestNode& node) {
  const std::string d = node.root();
  return "SYSOP \"Sys Op\"\n"
         "LOGFILE \"" + d + "/crashmail.log\"\n"
         "LOGLEVEL 6\n"
         "DUPEFILE \"" + d + "/cm/dupes\" 200\n"
         "DUPEMODE IGNORE\n"
         "DEFAULTZONE 2\n"
         "INBOUND \"" + d + "/cm/in\"\n"
         "OUTBOUND \"" + d + "/cm/out\"\n"
         "TEMPDIR \"" + d + "/cm/tmp\"\n"
         "CREATEPKTDIR \"" + d + "/cm/pkt\"\n"
         "PACKETDIR \"" + d + "/cm/out\"\n"
         "STATSFILE \"" + d + "/cm/stats\"\n"
         "FORCEINTL\n"
         "AKA 2:240/1000\nDOMAIN \"FidoNet\"\n"
         "AKA 2:240/1001\nDOMAIN \"FidoNet\"\n"
         "NODE 2:240/5.0 \"\" \"\" PACKNETMAIL\n"
         "NODE 2:240/6.1 \"\" \"\" PACKNETMAIL\n"
         "ROUTE \"2:240/*.*\" \"2:240/*.*\" 2:240/1000\n"
         "NETMAIL \"NETMAIL\" 2:240/1000 MSG \"" + d + "/netmail\"\n"
         "AREA \"BAD\" 2:240/1000 MSG \"" + d + "/cm/bad\"\n";
}

TEST(RequestCrashmail, RepliesReachTheRequestersThroughTheTosser) {
  const std::optional<std::string> crashmail = FindCrashmail();
  // Skipped, not failed, when the tosser is absent.
  if (!crashmail) {
    GTEST_SKIP() << "crashmail is not installed (scripts/install-deps crashmail): "
                    "the tosser interop test needs it";
  }
  RequestNode node;
  node.Configure();
  for (const char* sub : {"cm/in", "cm/out", "cm/tmp", "cm/pkt", "cm/bad"})
    test::MakeDirs(node.Sub(sub));
  const std::string prefs = node.Sub("cm/crashmail.prefs");
  test::WriteFile(prefs, Prefs(node));
  // One packet from the downlink to the main address carries two requests, the point's addressed
  // to the AKA. The two zero bytes that end a packet follow them.
  test::WriteFile(node.Sub("cm/in/0000abcd.pkt"),
                  PacketHeader(kDownlink, kNodeMain) +
                      PackedMessage(kPointDownlink, kNodeAka, "Pete Point", "Zorvik", "point",
                                    "-news\r") +
                      PackedMessage(kDownlink, kNodeMain, "Joe Downlink", "Zorvik", "secret",
                                    "news\r") +
                      std::string(2, '\0'));

  ProgramResult tossed = RunProgram({*crashmail, "SETTINGS", prefs, "TOSS"}, node.root());
  ASSERT_TRUE(tossed.started) << tossed.error;
  // Both requests must be in the netmail folder before the robot runs. The tosser's log explains a
  // mismatch.
  ASSERT_EQ(node.Messages().size(), 2u) << test::ReadFile(node.Sub("crashmail.log"));

  const test::RunResult run = node.Run();
  // The robot's output names the point by its full address.
  EXPECT_EQ(run.exitCode, 4) << run.output;
  EXPECT_NE(run.output.find("Processing request from 2:240/6.1"), std::string::npos);

  // SCAN exports the replies from the netmail folder into packets, read back from cm/out.
  ProgramResult scanned = RunProgram({*crashmail, "SETTINGS", prefs, "SCAN"}, node.root());
  ASSERT_TRUE(scanned.started) << scanned.error;

  std::vector<PacketMessage> replies;
  // Gathers the messages of every .pkt in cm/out, however the tosser split them.
  for (const std::string& name : test::ListDir(node.Sub("cm/out"))) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".pkt") {
      for (PacketMessage& m : ReadPacket(test::ReadFile(node.Sub("cm/out/" + name))))
        replies.push_back(std::move(m));
    }
  }
  ASSERT_EQ(replies.size(), 2u) << test::ReadFile(node.Sub("crashmail.log"));
  bool point = false;
  bool downlink = false;
  for (const PacketMessage& m : replies) {
    // Every reply shares the sender, subject and tearline.
    EXPECT_EQ(m.from, "Zorvik/2");
    EXPECT_EQ(m.subject, "Your recent request");
    EXPECT_NE(m.body.find("--- Zorvik/2 1.07 beta.2k\r"), std::string::npos);
    // The point's request went to the AKA, so the reply must come from it. Its -news request
    // unlinks it from NEWS.
    if (m.dest == kPointDownlink) {
      point = true;
      EXPECT_EQ(m.to, "Pete Point");
      EXPECT_EQ(m.orig, kNodeAka);  // AkaMatch: from the address it was sent to
      EXPECT_NE(m.body.find("Unlinked from area : NEWS \r"), std::string::npos) << m.body;
    } else {
      // Any reply not to the point lands here. The flag is set only if it went to the downlink,
      // whose plain news request links it.
      downlink = m.dest == kDownlink;
      EXPECT_EQ(m.to, "Joe Downlink");
      EXPECT_EQ(m.orig, kNodeMain);
      EXPECT_NE(m.body.find("Linked to area : NEWS \r"), std::string::npos) << m.body;
    }
  }
  // Both kinds must be seen. Otherwise the two destinations are printed in full.
  EXPECT_TRUE(point && downlink) << FormatAddressFull(replies[0].dest) << " "
                                 << FormatAddressFull(replies[1].dest);
}

}  // namespace
}  // namespace zorvik
