// Two binkd mailers on 127.0.0.1, for tests that check what a real mailer
// makes of our outbound.
//
// BinkdPair lays out two nodes under a directory of the test: node A
// (2:240/1000) and node B (2:240/2000 unless the test names another
// address), each with its own outbound, inbound,
// temporary inbound, log, pid file and configuration, on free local ports,
// knowing each other with the session password "secret2000". A's outbound is
// what a Zorvik/2 node of A uses as MailerBase. SendAToB starts B as a
// server, lets A call B once, waits a bounded time until the session is over
// and stops B; afterwards B's inbound holds what A's flow files named.
//
//   TEST(Mailer, CarriesAFile) {
//     ZORVIK_REQUIRE_BINKD();
//     TempDir dir;
//     BinkdPair pair(dir.path());
//     ... write flow files into pair.a().outbound ...
//     std::string transcript;
//     ASSERT_TRUE(pair.SendAToB(30, &transcript)) << transcript;
//     ... look into pair.b().inbound ...
//   }
//
// Tests are skipped (ZORVIK_REQUIRE_BINKD) where binkd is not installed;
// scripts/test installs it.
#ifndef ZORVIK_TESTS_BINKD_UTIL_H_
#define ZORVIK_TESTS_BINKD_UTIL_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zorvik::test {

// The binkd program to run (found on PATH or in the sbin directories), or
// nullopt when it is not installed.
std::optional<std::string> FindBinkd();

// Skips the current test with a clear message when binkd is missing.
#define ZORVIK_REQUIRE_BINKD()                                                \
  do {                                                                        \
    if (!::zorvik::test::FindBinkd()) {                                       \
      GTEST_SKIP() << "binkd is not installed (scripts/install-deps binkd): " \
                      "the mailer interop test needs it";                     \
    }                                                                         \
  } while (0)

struct BinkdNode {
  std::string address;  // "2:240/1000", or "2:240/1000.5" for a point
  int zone = 2, net = 240, node = 0, point = 0;
  std::string root;        // the node's own directory
  std::string outbound;    // root/outb: the outbound of the main zone (MailerBase)
  std::string inbound;     // root/inb: received files (secure and non-secure)
  std::string configPath;  // root/binkd.cfg
  std::string logPath;     // root/binkd.log
  int port = 0;            // listening on 127.0.0.1
};

// Writes node.root/ZORVIK.CFG for a node whose mailer is binkd: MailerBase
// is binkd's outbound of the node, INBOUND the given directory, every other
// directory (hold, dupe, netmail, pass, new, tmp, hatch) below node.root and
// created; sections follow [MAIN].
void WriteZorvikConfig(const BinkdNode& node, const std::string& inbound,
                       const std::string& sections);

class BinkdPair {
 public:
  // Creates root/A and root/B with their folders and configurations. B has
  // the address bAddress ("zone:net/node" or "zone:net/node.point"); a B in
  // another zone is found in A's outbound under that zone's directory, a
  // point of any node under its point directory. Requires FindBinkd().
  explicit BinkdPair(const std::string& root, const std::string& bAddress = "2:240/2000");
  // Stops a server still running (only after a failed SendAToB).
  ~BinkdPair();
  BinkdPair(const BinkdPair&) = delete;
  BinkdPair& operator=(const BinkdPair&) = delete;

  const BinkdNode& a() const { return a_; }
  const BinkdNode& b() const { return b_; }

  // Starts B, lets A poll B once and waits until A has ended and B has
  // logged the end of the session, at most timeoutSeconds in all; then stops
  // B. true when both happened in time and A ended with status 0.
  // *transcript receives both logs (for the failure message of a test).
  [[nodiscard]] bool SendAToB(int timeoutSeconds, std::string* transcript);

 private:
  BinkdNode a_;
  BinkdNode b_;
  int serverPid_ = -1;
};

}  // namespace zorvik::test

#endif  // ZORVIK_TESTS_BINKD_UTIL_H_
