#include "distribution/outbound.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/text_lines.h"
#include "child_process.h"
#include "fault_util.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/termination.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::Crlf;
using test::FileExists;
using test::ListDir;
using test::ReadFile;
using test::WriteFile;

TEST(OutboundNames, DirectoriesAndFlowNames) {
  const std::vector<DomainEntry> none;
  const std::vector<DomainEntry> mainZoneDomain = {{2, "/var/ftn/fido"}};
  const std::vector<DomainEntry> dottedDomain = {{2, "/var/ftn.d/fido"}, {2, "/ignored"}};
  struct Case {
    FidoAddress destination;
    const std::vector<DomainEntry>* domains;
    const char* directory;
    const char* baseName;
  };
  const Case cases[] = {
      {{2, 240, 1000, 0}, &none, "/out", "00f003e8"},
      {{2, 240, 1000, 5}, &none, "/out/00f003e8.pnt", "00000005"},
      {{1, 100, 200, 0}, &none, "/out.001", "006400c8"},
      {{26, 1, 65535, 0}, &none, "/out.01a", "0001ffff"},
      {{2, 240, 1000, 0}, &mainZoneDomain, "/var/ftn/fido.002", "00f003e8"},
      {{1, 100, 200, 0}, &mainZoneDomain, "/out.001", "006400c8"},
      {{2, 240, 1000, 0}, &dottedDomain, "/var/ftn.d/fido", "00f003e8"},
      {{2, 240, 1000, 5}, &dottedDomain, "/var/ftn.d/fido/00f003e8.pnt", "00000005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    EXPECT_EQ(OutboundDirectory("/out", c.destination, *c.domains, 2), c.directory);
    EXPECT_EQ(FlowBaseName(c.destination), c.baseName);
  }
  EXPECT_EQ(FlowFileName({2, 240, 1000, 5}, "CLO"), "00000005.clo");
  EXPECT_EQ(FlowExtension("Hlo-long"), "hlo");
  EXPECT_EQ(BusyFlagName({2, 240, 1000, 0}), "00f003e8.bsy");
  EXPECT_EQ(TempTicName(0x1A2B3C), "ZV1A2B3C.TIC");
  EXPECT_EQ(TempTicName(0xFF000001), "ZV000001.TIC");
  EXPECT_EQ(FlavourExtension("immediate"), "ilo");
  EXPECT_FALSE(FlavourExtension("Fast"));
}

TEST(BusyRecordFormat, PlainRecordsKeepTheBlankSeparatedLayout) {
  BusyRecord record{"/out.001", "006400c8", "hlo", "/files/news/NEWS0596.ZIP",
                    "^/hold/ZV1A2B3C.TIC"};
  EXPECT_EQ(FormatBusyRecord(record),
            "/out.001 006400c8 hlo /files/news/NEWS0596.ZIP ^/hold/ZV1A2B3C.TIC\r\n");
  record.ticLine.reset();
  record.fileLine = "#/pass/A.ZIP";
  EXPECT_EQ(FormatBusyRecord(record), "/out.001 006400c8 hlo #/pass/A.ZIP\r\n");
}

TEST(BusyRecordFormat, EveryRecordParsesBackUnchanged) {
  const std::string longPath = "/files/" + std::string(300, 'x') + "/A.ZIP";
  const BusyRecord records[] = {
      {"/out", "00f003e8", "hlo", "/files/A.ZIP", "^/hold/ZV000001.TIC"},
      {"/my out", "00f003e8", "clo", "#/my files/A B.ZIP", "^/my hold/ZV000002.TIC"},
      {"/out", "00000005", "hlo", "/files/say \"hi\" .zip", std::nullopt},
      {"/out", "00000005", "hlo", "\"quoted", std::nullopt},
      {"/out", "00f003e8", "dlo", longPath, "^/hold/ZV000003.TIC"},
  };
  for (const BusyRecord& record : records) {
    SCOPED_TRACE(record.fileLine);
    std::string line = FormatBusyRecord(record);
    BusyRecord back;
    ASSERT_TRUE(ParseBusyRecord(line, &back));
    EXPECT_EQ(back.directory, record.directory);
    EXPECT_EQ(back.baseName, record.baseName);
    EXPECT_EQ(back.extension, record.extension);
    EXPECT_EQ(back.fileLine, record.fileLine);
    EXPECT_EQ(back.ticLine, record.ticLine);
  }
}

TEST(BusyRecordFormat, ParsesRunsOfBlanksAndRejectsMalformedLines) {
  BusyRecord record;
  ASSERT_TRUE(ParseBusyRecord("/out  00f003e8 hlo   /f/A.ZIP\n", &record));
  EXPECT_EQ(record.fileLine, "/f/A.ZIP");
  EXPECT_FALSE(record.ticLine);
  EXPECT_FALSE(ParseBusyRecord("/out 00f003e8 hlo\r\n", &record));
  EXPECT_FALSE(ParseBusyRecord("/out 00f003e8 hlo /f/A ^/h/T extra", &record));
  EXPECT_FALSE(ParseBusyRecord("\"/out 00f003e8 hlo /f/A", &record));
}

class OutboundAttachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    ResetSettings();
    ResetProfile();
    MainSettings.mainAddress = {2, 240, 1, 0};
    MainSettings.holdDir = dir_.Sub("hold");
    RunSerial = 0x10;
    out_ = dir_.Sub("out");
  }

  // Attaches and returns what was printed: standard output, then standard
  // error (where failures go).
  std::string Attach(FidoAddress destination, bool truncate, bool fileOnly, const char* ext,
                     bool expectOk = true) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    bool ok = OutboundAttach(file_, "File A.ZIP\nPw x\n", MainSettings.holdDir, out_, destination,
                             truncate, fileOnly, ext);
    std::string printed = ::testing::internal::GetCapturedStdout();
    printed += ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, expectOk) << printed;
    return printed;
  }

  std::string TicPath(std::uint32_t number) const {
    return MainSettings.holdDir + "/" + TempTicName(number);
  }

  test::TempDir dir_;
  std::string out_;
  std::string file_ = "/srv/files/A.ZIP";
};

TEST_F(OutboundAttachTest, PointCrashGoesToThePointDirectoryWithItsTic) {
  FidoAddress point{2, 240, 1000, 5};
  std::string pointDir = OutboundDirectory(out_, point);
  std::string printed = Attach(point, false, false, "CLO");

  EXPECT_EQ(pointDir, out_ + "/00f003e8.pnt");
  EXPECT_EQ(printed, "  ... appending to " + pointDir + "/00000005.clo\n");
  EXPECT_EQ(ReadFile(pointDir + "/" + FlowFileName(point, "CLO")),
            Crlf(file_ + "\n^" + MainSettings.holdDir + "/ZV000011.TIC\n"));
  EXPECT_EQ(ReadFile(TicPath(0x11)), "File A.ZIP\r\nPw x\r\n");
  EXPECT_EQ(Errorlevel, 0);
}

TEST_F(OutboundAttachTest, FileOnlyAndTruncate) {
  FidoAddress node{2, 240, 1000, 0};
  Attach(node, true, true, "hlo");
  EXPECT_EQ(ReadFile(out_ + "/" + FlowFileName(node, "hlo")), "#" + file_ + "\r\n");
  EXPECT_FALSE(FileExists(TicPath(0x11)));
}

TEST_F(OutboundAttachTest, TwoAttachesAppendTwoPairs) {
  FidoAddress node{1, 100, 200, 0};
  Attach(node, false, false, "hlo");
  Attach(node, false, false, "hlo");
  EXPECT_EQ(ReadFile(OutboundDirectory(out_, node) + "/006400c8.hlo"),
            Crlf(file_ + "\n^" + TicPath(0x11) + "\n" + file_ + "\n^" + TicPath(0x12) + "\n"));
  EXPECT_EQ(ListDir(out_ + ".001"), std::vector<std::string>{"006400c8.hlo"});
}

TEST_F(OutboundAttachTest, BusyNodeGoesToTheBusyQueue) {
  struct Case {
    const char* flag;  // below the outbound
    FidoAddress destination;
    bool fileOnly;
    const char* recordEnd;  // after the file line; "^" stands for " ^<TIC path>"
  };
  const Case cases[] = {
      {"00f003e8.bsy", {2, 240, 1000, 0}, false, "^"},
      {"00F003E8.BSY", {2, 240, 1000, 0}, false, "^"},
      {"00f003e8.pnt/00000005.bsy", {2, 240, 1000, 5}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    test::TempDir fresh;
    Errorlevel = 0;
    MainSettings.holdDir = fresh.Sub("hold");
    out_ = fresh.Sub("out");
    WriteFile(out_ + "/" + c.flag, "123\n");
    const std::string outDir = OutboundDirectory(out_, c.destination);

    std::string printed = Attach(c.destination, true, c.fileOnly, "DLO");
    EXPECT_EQ(printed, "  ... appending to " + MainSettings.holdDir + "/ZVBUSY.OUT (Node busy)\n");
    EXPECT_EQ(Errorlevel & kErrorlevelBusy, kErrorlevelBusy);
    std::string end = std::string(c.recordEnd) == "^" ? " ^" + TicPath(0x11) : "";
    EXPECT_EQ(ReadFile(MainSettings.holdDir + "/" + kBusyQueueName),
              outDir + " " + FlowBaseName(c.destination) + " dlo #" + file_ + end + "\r\n");
    EXPECT_EQ(FileExists(TicPath(0x11)), !c.fileOnly);
    EXPECT_FALSE(FileExists(outDir + "/" + FlowFileName(c.destination, "dlo")));
  }
}

// A run cut off between an attach and its note in the journal: the next
// run's attach finds its line in the flow file or the busy queue and adds
// nothing, so the node gets the file once.
TEST_F(OutboundAttachTest, ResumedAttachFindsTheLineAnInterruptedRunWrote) {
  FidoAddress node{2, 240, 1000, 0};
  Attach(node, false, false, "hlo");
  const std::string flow = out_ + "/" + FlowFileName(node, "hlo");
  const std::string before = ReadFile(flow);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(OutboundAttach(file_, "File A.ZIP\n", MainSettings.holdDir, out_, node, false,
                             false, "hlo", /*skipIfQueued=*/true));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "  ... already queued by an interrupted run\n");
  EXPECT_EQ(ReadFile(flow), before);
  EXPECT_FALSE(FileExists(TicPath(0x12)));

  // Queued for a busy node: the record counts as well.
  FidoAddress busy{2, 240, 2000, 0};
  WriteFile(out_ + "/" + BusyFlagName(busy), "mailer\n");
  Attach(busy, false, false, "hlo");
  const std::string queue = ReadFile(MainSettings.holdDir + "/" + kBusyQueueName);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(OutboundAttach(file_, "File A.ZIP\n", MainSettings.holdDir, out_, busy, false,
                             false, "hlo", /*skipIfQueued=*/true));
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ReadFile(MainSettings.holdDir + "/" + kBusyQueueName), queue);

  // Another node, or a file not in the flow file, is attached as usual.
  Attach(FidoAddress{2, 240, 3000, 0}, false, false, "hlo");
  EXPECT_TRUE(FileExists(out_ + "/" + FlowFileName(FidoAddress{2, 240, 3000, 0}, "hlo")));
}

// The queued line is the interrupted run's only when its TIC is for the
// same bytes. An older file of the same name still waiting (another Crc), or
// a line whose TIC is gone, does not stand for the new attach: the file goes
// again with its own TIC, in the flow file and in the busy queue alike.
TEST_F(OutboundAttachTest, ResumedAttachTakesALineOnlyWithATicForTheSameBytes) {
  struct Case {
    const char* name;
    const char* queuedCrc;
    bool ticRemoved;
    bool busy;
    bool taken;
  };
  const Case cases[] = {
      {"same Crc", "1A2B3C4D", false, false, true},
      {"same Crc, other case", "1a2b3c4d", false, false, true},
      {"older file", "99999999", false, false, false},
      {"TIC gone", "1A2B3C4D", true, false, false},
      {"busy, same Crc", "1A2B3C4D", false, true, true},
      {"busy, older file", "99999999", false, true, false},
  };
  std::uint16_t node = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FidoAddress to{2, 240, node++, 0};
    if (c.busy) WriteFile(out_ + "/" + BusyFlagName(to), "mailer\n");
    const std::string queued = std::string("File A.ZIP\nCrc ") + c.queuedCrc + "\n";
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(OutboundAttach(file_, queued, MainSettings.holdDir, out_, to, false, false, "hlo"));
    (void)::testing::internal::GetCapturedStdout();
    const std::string flow = OutboundDirectory(out_, to) + "/" + FlowFileName(to, "hlo");
    const std::string where = c.busy ? MainSettings.holdDir + "/" + kBusyQueueName : flow;
    const std::string before = ReadFile(where);
    if (c.ticRemoved) {
      std::string_view rest = before;
      std::string_view ticLine;
      while (!rest.empty())
        if (const std::string_view line = TakeLine(&rest); !line.empty() && line[0] == '^')
          ticLine = line;
      ASSERT_FALSE(ticLine.empty());
      ASSERT_EQ(std::remove(std::string(ticLine.substr(1)).c_str()), 0);
    }

    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(OutboundAttach(file_, "File A.ZIP\nCrc 1A2B3C4D\n", MainSettings.holdDir, out_,
                               to, false, false, "hlo", /*skipIfQueued=*/true));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (c.taken) {
      EXPECT_EQ(printed, "  ... already queued by an interrupted run\n");
      EXPECT_EQ(ReadFile(where), before);
    } else {
      EXPECT_NE(printed.find("appending to"), std::string::npos) << printed;
      const std::string after = ReadFile(where);
      ASSERT_GT(after.size(), before.size());
      EXPECT_NE(after.substr(before.size()).find(file_), std::string::npos);
    }
    if (c.busy) (void)std::remove((MainSettings.holdDir + "/" + kBusyQueueName).c_str());
  }
}

TEST_F(OutboundAttachTest, ExistingNamesInOtherCaseAreUsed) {
  FidoAddress point{1, 100, 200, 7};
  WriteFile(out_ + ".001/006400C8.PNT/00000007.HLO", "/old/X.ZIP\r\n");
  WriteFile(MainSettings.holdDir + "/zv000011.tic", "taken");
  Attach(point, false, false, "hlo");
  EXPECT_EQ(ReadFile(out_ + ".001/006400C8.PNT/00000007.HLO"),
            Crlf("/old/X.ZIP\n" + file_ + "\n^" + TicPath(0x12) + "\n"));
  EXPECT_EQ(ReadFile(MainSettings.holdDir + "/zv000011.tic"), "taken");
}

// The names of HoldDir are read once per run; a TIC that appears there
// afterwards must still never be overwritten.
TEST_F(OutboundAttachTest, TicThatAppearsDuringTheRunIsNotOverwritten) {
  FidoAddress node{2, 240, 1000, 0};
  Attach(node, false, false, "hlo");
  WriteFile(TicPath(0x12), "foreign");
  Attach(node, false, false, "hlo");
  EXPECT_EQ(ReadFile(TicPath(0x12)), "foreign");
  EXPECT_EQ(ReadFile(out_ + "/00f003e8.hlo"),
            Crlf(file_ + "\n^" + TicPath(0x11) + "\n" + file_ + "\n^" + TicPath(0x13) + "\n"));
}

TEST_F(OutboundAttachTest, RelativePathsAreWrittenAbsolute) {
  test::TempDir work;
  std::string cwd = *CurrentDirectory();
  ASSERT_TRUE(ChangeDirectory(work.path()));
  file_ = "files/A.ZIP";
  MainSettings.holdDir = "hold";
  Attach({2, 240, 1000, 0}, false, false, "hlo");
  ASSERT_TRUE(ChangeDirectory(cwd));
  EXPECT_EQ(ReadFile(out_ + "/00f003e8.hlo"),
            Crlf(work.path() + "/files/A.ZIP\n^" + work.path() + "/hold/ZV000011.TIC\n"));
}

TEST_F(OutboundAttachTest, FailuresAreReportedAndQueueNothing) {
  // A regular file where the outbound directory should be.
  WriteFile(out_, "not a directory");
  std::string printed = Attach({2, 240, 1000, 0}, false, false, "hlo", false);
  EXPECT_NE(
      printed.find("Cannot open/create flow file for 2:240/1000: '" + out_ + "/00f003e8.hlo'"),
      std::string::npos)
      << printed;
  EXPECT_EQ(ListDir(MainSettings.holdDir), std::vector<std::string>{});

  // A regular file where the TIC directory should be.
  out_ = dir_.Sub("out2");
  WriteFile(dir_.Sub("tics"), "not a directory");
  MainSettings.holdDir = dir_.Sub("tics");
  printed = Attach({2, 240, 1000, 0}, false, false, "hlo", false);
  EXPECT_NE(printed.find("Cannot create TIC-file for 2:240/1000: '" + dir_.Sub("tics") + "/ZV"),
            std::string::npos)
      << printed;
  EXPECT_FALSE(FileExists(out_ + "/00f003e8.hlo"));

  // Paths the mailer would read differently.
  MainSettings.holdDir = dir_.Sub("hold");
  for (const char* bad : {"/srv/A.ZIP\n/etc/passwd", "/srv/A.ZIP "}) {
    file_ = bad;
    printed = Attach({2, 240, 1000, 0}, false, false, "hlo", false);
    EXPECT_NE(printed.find("Path unusable in a flow file"), std::string::npos);
  }
  EXPECT_FALSE(FileExists(out_ + "/00f003e8.hlo"));
}

// The node's busy flag is held around the append and gone afterwards; a
// flag that a killed run of ours left behind does not block the node, a
// mailer's flag (or ours of a live process) does.
TEST_F(OutboundAttachTest, BusyFlagIsTakenAroundTheAppend) {
  struct Case {
    std::optional<std::string> flag;  // contents of 00f003e8.bsy before the attach
    bool busy;
  };
  const std::string self = std::to_string(CurrentProcessId());
  const Case cases[] = {
      {std::nullopt, false},
      {"Zorvik/2 appending, pid 2147483646\r\n", false},  // its run is gone
      {"Zorvik/2 appending, pid " + self + "\r\n", false},
      {"Zorvik/2 appending, pid 1\r\n", true},  // a live process holds it
      {"4242\n", true},
      {"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag.value_or("no flag"));
    test::TempDir fresh;
    MainSettings.holdDir = fresh.Sub("hold");
    out_ = fresh.Sub("out");
    test::MakeDirs(out_);
    if (c.flag) WriteFile(out_ + "/00f003e8.bsy", *c.flag);
    Attach({2, 240, 1000, 0}, false, false, "hlo");
    EXPECT_EQ(FileExists(out_ + "/00f003e8.hlo"), !c.busy);
    EXPECT_EQ(FileExists(MainSettings.holdDir + "/" + kBusyQueueName), c.busy);
    EXPECT_EQ(FileExists(out_ + "/00f003e8.bsy"), c.busy);
  }
}

// Within a batch the flag, once taken, is kept until the batch ends; one
// that someone removed meanwhile is taken again (it is looked for once a
// second, not before every file). A killed run's flags are swept at the
// start of the next, a mailer's are left alone.
TEST_F(OutboundAttachTest, HeldBusyFlagLastsTheBatchAndKilledRunsFlagsAreSwept) {
  static std::time_t now = 1700000000;
  ScopedHooks hooks;
  hooks->now = [] { return now; };
  test::MakeDirs(out_);
  const std::string flag = out_ + "/00f003e8.bsy";
  HoldBusyFlags(true);
  Attach({2, 240, 1000, 0}, false, false, "hlo");
  EXPECT_TRUE(FileExists(flag));
  ::unlink(flag.c_str());
  ++now;
  Attach({2, 240, 1000, 0}, false, false, "hlo");
  EXPECT_TRUE(FileExists(flag));
  ReleaseBusyFlags();
  EXPECT_FALSE(FileExists(flag));
  Attach({2, 240, 1000, 0}, false, false, "hlo");
  HoldBusyFlags(false);
  EXPECT_FALSE(FileExists(flag));
  const std::string flow = test::ReadFile(out_ + "/00f003e8.hlo");
  EXPECT_EQ(std::count(flow.begin(), flow.end(), '\n'), 6) << flow;  // three file + TIC pairs

  test::MakeDirs(out_ + ".003/00f003e8.pnt");
  WriteFile(out_ + "/00f00001.bsy", "Zorvik/2 appending, pid 2147483646\r\n");
  WriteFile(out_ + ".003/00f003e8.pnt/00000001.bsy", "Zorvik/2 appending, pid 2147483646\r\n");
  WriteFile(out_ + "/00f00002.bsy", "Zorvik/2 appending, pid 1\r\n");
  WriteFile(out_ + "/00f00003.bsy", "");
  SweepStaleBusyFlags(out_);
  EXPECT_FALSE(FileExists(out_ + "/00f00001.bsy"));
  EXPECT_FALSE(FileExists(out_ + ".003/00f003e8.pnt/00000001.bsy"));
  EXPECT_TRUE(FileExists(out_ + "/00f00002.bsy"));
  EXPECT_TRUE(FileExists(out_ + "/00f00003.bsy"));
}

// SIGTERM, SIGINT and SIGHUP give back every busy flag the run holds (a
// batch's held flags and the one around a single append alike) and end the
// run by that signal; a flag released already is not touched again.
TEST_F(OutboundAttachTest, TerminationSignalsReleaseTheFlagsHeld) {
  test::MakeDirs(out_);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const int pid = test::StartHoldingChild([&] {
      InstallReleaseOnTermination();
      HoldBusyFlags(true);
      ::testing::internal::CaptureStdout();
      const bool ok = OutboundAttach(file_, "File A.ZIP\n", MainSettings.holdDir, out_,
                                     {2, 240, 1000, 0}, false, false, "hlo") &&
                      OutboundAttach(file_, "File A.ZIP\n", MainSettings.holdDir, out_,
                                     {2, 240, 1000, 7}, false, false, "hlo");
      (void)::testing::internal::GetCapturedStdout();
      return ok && ReleaseOnTerminationCount() == 2;
    });
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(FileExists(out_ + "/00f003e8.bsy"));
    EXPECT_TRUE(FileExists(out_ + "/00f003e8.pnt/00000007.bsy"));
    ASSERT_EQ(::kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(FileExists(out_ + "/00f003e8.bsy"));
    EXPECT_FALSE(FileExists(out_ + "/00f003e8.pnt/00000007.bsy"));
  }
  // A flag taken and given back around one append leaves the list empty.
  Attach({2, 240, 1000, 0}, false, false, "hlo");
  EXPECT_EQ(ReleaseOnTerminationCount(), 0u);
}

// No room for the lines: nothing is queued, the flow file ends as before,
// the TIC and the busy flag are gone, and the failure counts as one that
// passes.
TEST_F(OutboundAttachTest, ShortWriteLeavesTheFlowFileAsItWas) {
  const std::string flow = out_ + "/00f003e8.hlo";
  const std::string before = std::string(300, 'x') + "\r\n";
  WriteFile(flow, before);
  {
    test::ScopedFileSizeLimit limit(before.size() + 10);
    std::string printed = Attach({2, 240, 1000, 0}, false, false, "hlo", false);
    EXPECT_NE(printed.find("Cannot open/create flow file for 2:240/1000"), std::string::npos)
        << printed;
  }
  EXPECT_TRUE(IsTransientErrno(LastFsErrno()));
  EXPECT_EQ(ReadFile(flow), before);
  EXPECT_EQ(ListDir(out_), std::vector<std::string>{"00f003e8.hlo"});
  EXPECT_EQ(ListDir(MainSettings.holdDir), std::vector<std::string>{});
}

TEST_F(OutboundAttachTest, BusyQueueThatCannotBeWrittenFailsTheAttach) {
  WriteFile(out_ + "/00f003e8.bsy", "1\n");
  const std::string queue = MainSettings.holdDir + "/" + kBusyQueueName;
  const std::string before = "/out 00f003e8 hlo /f/" + std::string(300, 'O') + ".ZIP\r\n";
  WriteFile(queue, before);
  {
    // Room for the console text (captured in a file) but not the record.
    test::ScopedFileSizeLimit limit(before.size() + 4);
    std::string printed = Attach({2, 240, 1000, 0}, false, false, "hlo", false);
    EXPECT_NE(printed.find("Cannot open/create 'ZVBUSY.OUT' for 2:240/1000"), std::string::npos)
        << printed;
  }
  EXPECT_EQ(ReadFile(queue), before);
  EXPECT_EQ(ListDir(MainSettings.holdDir), std::vector<std::string>{kBusyQueueName});
  EXPECT_EQ(Errorlevel & kErrorlevelBusy, 0);
}

TEST_F(OutboundAttachTest, NewTempTicNameStepsOverExistingNames) {
  test::MakeDirs(MainSettings.holdDir);
  EXPECT_EQ(NewTempTicName(MainSettings.holdDir), "ZV000011.TIC");
  WriteFile(TicPath(0x11), "");
  WriteFile(MainSettings.holdDir + "/zv000012.tic", "");
  EXPECT_EQ(NewTempTicName(MainSettings.holdDir), "ZV000013.TIC");
  RunSerial = 0xFFFFFFFF;
  EXPECT_EQ(NewTempTicName(MainSettings.holdDir), "ZV000000.TIC");
  EXPECT_EQ(RunSerial, 0xFFFFFFFFu);
}

// The fatal messages go to standard output; the child sends it to standard
// error, where the death test looks.
#define STDOUT_TO_STDERR() \
  if (std::freopen("/dev/stderr", "w", stdout) == nullptr) std::_Exit(2)

TEST_F(OutboundAttachTest, BusyQueueThatCannotBeWrittenEndsTheRun) {
  WriteFile(MainSettings.holdDir, "not a directory");
  EXPECT_EXIT(
      {
        STDOUT_TO_STDERR();
        BusyQueueAppend("/out 00f003e8 hlo /f/A.ZIP\r\n");
      },
      ::testing::ExitedWithCode(1), "Cannot open/create 'ZVBUSY.OUT' in .*/hold ! \n");
}

TEST_F(OutboundAttachTest, ReadOutboundBaseDropsTheTrailingSlash) {
  ConfigPath = dir_.Sub("ZORVIK.CFG");
  WriteFile(ConfigPath, "[MAIN]\r\nMailerBase /var/ftn/out/\r\n");
  ASSERT_TRUE(ProfileLoad(ConfigPath));
  EXPECT_EQ(ReadOutboundBase(), "/var/ftn/out");
  EXPECT_NE(ReadFile(ConfigPath).find("/var/ftn/out\r\n"), std::string::npos);

  for (const char* config : {"[MAIN]\r\nHoldDir /hold\r\n", "[MAIN]\r\nMailerBase \r\n"}) {
    SCOPED_TRACE(config);
    WriteFile(ConfigPath, config);
    ASSERT_TRUE(ProfileLoad(ConfigPath));
    EXPECT_EXIT(
        {
          STDOUT_TO_STDERR();
          (void)ReadOutboundBase();
        },
        ::testing::ExitedWithCode(1), "Error: MailerBase \\(Outbound\\) entry missing in CFG ! ");
  }
}

}  // namespace
}  // namespace zorvik
