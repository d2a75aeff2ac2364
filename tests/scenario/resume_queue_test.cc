// resume, and the AutoResume of a tick run: forwards that waited in the busy
// queue go to the flow files of nodes that are free again, the others stay
// queued, and a kill at any moment loses no record.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "distribution/outbound.h"
#include "test_util.h"
#include "tick_node.h"

namespace zorvik {
namespace {

using test::FileExists;
using test::ReadFile;
using test::RunResult;
using test::TickNode;
using test::WriteFile;

class ResumeQueue : public ::testing::Test {
 protected:
  void SetUp() override { node_.Configure("MISC AutoResume\n", kAreas); }

  // A record for node 2:240/<node> in the outbound "out", with a TIC line
  // unless fileOnly.
  BusyRecord Record(int node, const std::string& file, bool fileOnly = false) {
    BusyRecord record{node_.Sub("out"), FlowBaseName({2, 240, static_cast<std::uint16_t>(node), 0}),
                      "hlo", file, std::nullopt};
    if (!fileOnly)
      record.ticLine = "^" + node_.Sub("hold/" + TempTicName(static_cast<std::uint32_t>(node)));
    return record;
  }
  std::string Flow(int node) {
    return ReadFile(node_.Sub("out/" + FlowFileName({2, 240, static_cast<std::uint16_t>(node), 0},
                                                    "hlo")));
  }
  void MakeBusy(int node) {
    WriteFile(node_.Sub("out/" + BusyFlagName({2, 240, static_cast<std::uint16_t>(node), 0})), "");
  }
  std::string Queue() { return ReadFile(node_.Sub("hold/ZVBUSY.OUT")); }
  void WriteQueue(const std::string& text) { WriteFile(node_.Sub("hold/ZVBUSY.OUT"), text); }

  static constexpr char kAreas[] =
      "[GROUP FILES]\n[AREA FILES]\nGroup FILES\nPath areas/files\n"
      "Downlinks 2:240/2.0\n[DOWNLINK 2:240/2.0]\nPassword TWO\n";
  TickNode node_;
};

TEST_F(ResumeQueue, FreeNodesGetTheirLinesAndBusyOnesStayQueued) {
  const BusyRecord first = Record(1, "/files/one.zip");
  const BusyRecord second = Record(2, "/files/two.zip");
  const BusyRecord third = Record(3, "/files/three.zip");
  WriteQueue(FormatBusyRecord(first) + FormatBusyRecord(second) + FormatBusyRecord(third));
  MakeBusy(2);

  RunResult run = node_.Run({"resume"});
  EXPECT_EQ(run.exitCode, 16) << run.output;
  EXPECT_NE(run.output.find("resuming tick-process from previous run ...\n"), std::string::npos);
  EXPECT_NE(run.output.find("\rFile(s) resumed :    2, File(s) delayed again :    1\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(Flow(1), "/files/one.zip\r\n" + *first.ticLine + "\r\n");
  EXPECT_EQ(Flow(3), "/files/three.zip\r\n" + *third.ticLine + "\r\n");
  EXPECT_EQ(Queue(), FormatBusyRecord(second));

  // hatchtick does not resume; a tick with AutoResume does, once the node
  // is free.
  WriteFile(node_.Sub("hatch/news.zip"), "the news");
  WriteFile(node_.Sub("hatch/FILES.BBS"), "NEWS.ZIP The news\r\n");
  run = node_.Run({"hatchtick", "news.zip", "files"});
  EXPECT_EQ(run.output.find("resuming"), std::string::npos) << run.output;
  // The hatched file itself went to the busy node and waits behind it.
  const std::string queued = Queue();
  EXPECT_EQ(queued.find(FormatBusyRecord(second)), 0u) << queued;
  EXPECT_NE(queued.find(node_.Sub("areas/files/NEWS.ZIP")), std::string::npos) << queued;

  std::remove(node_.Sub("out/00f00002.bsy").c_str());
  run = node_.Run({"tick"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("File(s) resumed :    2, File(s) delayed again :    0\n"),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(FileExists(node_.Sub("hold/ZVBUSY.OUT")));
  EXPECT_EQ(Flow(2).find("/files/two.zip\r\n" + *second.ticLine + "\r\n" +
                         node_.Sub("areas/files/NEWS.ZIP") + "\r\n^"),
            0u)
      << Flow(2);
}

// Records of several nodes and flavours, interleaved: each flow file gets its
// node's lines in queue order, and the busy node's records stay queued in
// their order among the others.
TEST_F(ResumeQueue, InterleavedNodesKeepTheirOrder) {
  BusyRecord crash = Record(1, "/files/c1.zip", /*fileOnly=*/true);
  crash.extension = "clo";
  const std::vector<BusyRecord> records = {
      Record(1, "/files/a1.zip"), Record(2, "/files/b1.zip"), Record(3, "/files/d1.zip"),
      crash,                      Record(1, "/files/a2.zip"), Record(2, "/files/b2.zip"),
      Record(3, "/files/d2.zip"), Record(1, "/files/a3.zip")};
  std::string queue;
  for (const BusyRecord& record : records)
    queue += FormatBusyRecord(record);
  WriteQueue(queue);
  MakeBusy(2);

  const RunResult run = node_.Run({"resume"});
  EXPECT_EQ(run.exitCode, 16) << run.output;
  EXPECT_NE(run.output.find("File(s) resumed :    6, File(s) delayed again :    2\n"),
            std::string::npos)
      << run.output;
  auto lines = [](const BusyRecord& record) {
    return record.fileLine + "\r\n" + (record.ticLine ? *record.ticLine + "\r\n" : "");
  };
  EXPECT_EQ(Flow(1), lines(records[0]) + lines(records[4]) + lines(records[7]));
  EXPECT_EQ(Flow(3), lines(records[2]) + lines(records[6]));
  EXPECT_EQ(ReadFile(node_.Sub("out/" + FlowFileName({2, 240, 1, 0}, "clo"))), "/files/c1.zip\r\n");
  EXPECT_EQ(Queue(), FormatBusyRecord(records[1]) + FormatBusyRecord(records[5]));
  EXPECT_FALSE(FileExists(node_.Sub("out/" + BusyFlagName({2, 240, 1, 0}))));
  EXPECT_TRUE(FileExists(node_.Sub("out/" + BusyFlagName({2, 240, 2, 0}))));
}

TEST_F(ResumeQueue, EveryFormOfRecord) {
  BusyRecord spaced = Record(1, "/files/my file.zip");
  spaced.directory = node_.Sub("my out");
  const BusyRecord fileOnly = Record(2, "/files/only.zip", true);
  const BusyRecord truncated = Record(3, "#/pass/once.zip");
  const BusyRecord busyFileOnly = Record(4, "/files/later.zip", true);
  const std::string unreadable = node_.Sub("out") + " 00f00005 hlo /a /b /c\r\n";
  MakeBusy(4);
  WriteQueue(FormatBusyRecord(spaced) + FormatBusyRecord(fileOnly) + "\r\n" +
             FormatBusyRecord(truncated) + "three fields only\n" + FormatBusyRecord(busyFileOnly) +
             unreadable);

  RunResult run = node_.Run({"resume"});
  EXPECT_EQ(run.exitCode, 16) << run.output;
  EXPECT_EQ(ReadFile(node_.Sub("my out/00f00001.hlo")),
            "/files/my file.zip\r\n" + *spaced.ticLine + "\r\n");
  EXPECT_EQ(Flow(2), "/files/only.zip\r\n");
  EXPECT_EQ(Flow(3), "#/pass/once.zip\r\n" + *truncated.ticLine + "\r\n");
  // The busy FileOnly record is queued again with four fields; the line that
  // cannot be read stays for the sysop, with a note in the log; the line of
  // three fields is gone.
  EXPECT_EQ(Queue(), node_.Sub("out") + " 00f00004 hlo /files/later.zip\r\n" + unreadable);
  EXPECT_NE(node_.Log().find("record kept, it cannot be read"), std::string::npos);
}

TEST_F(ResumeQueue, QueuesOfEveryLengthAreDrainedInOnePass) {
  std::string queue;
  for (int i = 0; i < 1500; ++i)
    queue += FormatBusyRecord(Record(1 + i % 3, "/files/f" + std::to_string(i), true));
  WriteQueue(queue);
  RunResult run = node_.Run({"resume"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("File(s) resumed : 1500, File(s) delayed again :    0\n"),
            std::string::npos);
  EXPECT_FALSE(FileExists(node_.Sub("hold/ZVBUSY.OUT")));
  EXPECT_NE(Flow(3).find("/files/f1499\r\n"), std::string::npos);
}

TEST_F(ResumeQueue, RecordWhoseFlowFileCannotBeWrittenStaysQueued) {
  test::MakeDirs(node_.Sub("out/00f00001.hlo"));  // a directory where the flow file goes
  const BusyRecord blocked = Record(1, "/files/one.zip");
  const BusyRecord free = Record(2, "/files/two.zip");
  WriteQueue(FormatBusyRecord(blocked) + FormatBusyRecord(free));
  RunResult run = node_.Run({"resume"});
  EXPECT_EQ(run.exitCode, 16) << run.output;
  EXPECT_EQ(Queue(), FormatBusyRecord(blocked));
  EXPECT_EQ(Flow(2), "/files/two.zip\r\n" + *free.ticLine + "\r\n");
  EXPECT_NE(node_.Log().find("flow file not written"), std::string::npos) << node_.Log();
}

TEST_F(ResumeQueue, LeftOverTemporaryQueueIsTakenWithoutDuplicates) {
  const BusyRecord old = Record(1, "/files/old.zip");
  const BusyRecord both = Record(2, "/files/both.zip");
  WriteFile(node_.Sub("hold/ZVBUSY.$$$"), FormatBusyRecord(old) + FormatBusyRecord(both));
  WriteQueue(FormatBusyRecord(both));
  RunResult run = node_.Run({"resume"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Flow(1), "/files/old.zip\r\n" + *old.ticLine + "\r\n");
  EXPECT_EQ(Flow(2), "/files/both.zip\r\n" + *both.ticLine + "\r\n");
  EXPECT_TRUE(test::ListDir(node_.Sub("hold")).empty());
}

TEST_F(ResumeQueue, KillAtAnyMomentLosesNoRecord) {
  constexpr int kRecords = 3000;
  std::string queue;
  for (int i = 0; i < kRecords; ++i)
    queue += FormatBusyRecord(Record(1 + i % 4, "/files/f" + std::to_string(i) + ".zip", true));
  WriteQueue(queue);
  MakeBusy(4);
  // Every record's file line is in a flow file or still queued, and none is
  // in a flow file twice: a pass cut off before it rewrote the queue leaves
  // records handed on that the next pass must not hand on again.
  auto everyRecordKept = [&] {
    std::set<std::string> held;
    for (const std::string& text : {Flow(1), Flow(2), Flow(3)}) {
      std::size_t start = 0;
      for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
           start = end + 2) {
        if (!held.insert(text.substr(start, end - start)).second)
          return ::testing::AssertionFailure() << text.substr(start, end - start) << " twice";
      }
    }
    for (const std::string& text : {Queue()}) {
      std::size_t start = 0;
      for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
           start = end + 2) {
        BusyRecord record;
        const std::string line = text.substr(start, end - start);
        held.insert(ParseBusyRecord(line, &record) ? record.fileLine : line);
      }
    }
    for (int i = 0; i < kRecords; ++i) {
      if (!held.count("/files/f" + std::to_string(i) + ".zip"))
        return ::testing::AssertionFailure() << "record " << i << " lost";
    }
    return ::testing::AssertionSuccess();
  };
  // From before the pass starts to after the queue is rewritten; where each
  // kill lands depends on the machine.
  for (long delay : {30000L, 80000L, 130000L, 200000L, 300000L, 450000L, 700000L, 1000000L}) {
    SCOPED_TRACE(delay);
    (void)test::RunZorvikKilledAfter(node_.root(), {"resume"}, delay);
    ASSERT_TRUE(everyRecordKept());
  }
  RunResult run = node_.Run({"resume"});
  EXPECT_EQ(run.exitCode, 16) << run.output;
  EXPECT_TRUE(everyRecordKept());
  const std::string left = Queue();
  // At least the busy node's records stay; a kill between creating our own
  // busy flag and writing its mark may leave a node busy for now as well.
  EXPECT_GE(std::count(left.begin(), left.end(), '\n'), kRecords / 4);
  EXPECT_FALSE(FileExists(node_.Sub("hold/ZVRESUME.RUN")));
}

// A pass cut off after it handed records on but before it rewrote the queue
// leaves its mark; the next pass hands on only what is not in the flow files.
TEST_F(ResumeQueue, PassAfterACutOffOneHandsNothingOnTwice) {
  const BusyRecord handed = Record(1, "/files/handed.zip");
  BusyRecord waiting = Record(1, "/files/waiting.zip");
  waiting.ticLine = "^" + node_.Sub("hold/" + TempTicName(7));
  const BusyRecord bare = Record(2, "/files/bare.zip", true);
  WriteQueue(FormatBusyRecord(handed) + FormatBusyRecord(waiting) + FormatBusyRecord(bare));
  WriteFile(node_.Sub("out/" + FlowFileName({2, 240, 1, 0}, "hlo")),
            "/files/handed.zip\r\n" + *handed.ticLine + "\r\n");
  WriteFile(node_.Sub("out/" + FlowFileName({2, 240, 2, 0}, "hlo")), "/files/bare.zip\r\n");
  WriteFile(node_.Sub("hold/ZVRESUME.RUN"), "resume pass of pid 1\r\n");
  RunResult run = node_.Run({"resume"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Flow(1), "/files/handed.zip\r\n" + *handed.ticLine + "\r\n/files/waiting.zip\r\n" +
                         *waiting.ticLine + "\r\n");
  EXPECT_EQ(Flow(2), "/files/bare.zip\r\n");
  EXPECT_TRUE(test::ListDir(node_.Sub("hold")).empty());

  // Without the mark the queue is trusted: a file queued again goes again.
  WriteQueue(FormatBusyRecord(bare));
  run = node_.Run({"resume"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Flow(2), "/files/bare.zip\r\n/files/bare.zip\r\n");
}

}  // namespace
}  // namespace zorvik
