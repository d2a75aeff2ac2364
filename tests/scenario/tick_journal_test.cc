// A tick run cut off between the steps of a received file, or whose disks
// are full or read-only, is finished by the next run as if nothing had
// happened: the file is listed once, every downlink gets it exactly once,
// nothing is set aside and no received file goes before all of it is done.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_util.h"
#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

constexpr char kSections[] =
    "[AREA NEWS]\nGroup FILES\nPath areas/news\nUplinks 2:2476/7.0\n"
    "Downlinks 2:240/1.0 2:240/2.0\n"
    "[AREA PASS]\nGroup FILES\nPath areas/pass\nUplinks 2:2476/7.0\nFlags Pass\n"
    "Downlinks 2:240/1.0 2:240/2.0\n"
    "[Downlink 2:240/1.0]\nPassword ONE\n[Downlink 2:240/2.0]\nPassword TWO\n";

// The flow files of the two downlinks (main zone, flavour Hold).
const char* const kFlowFiles[] = {"out/00f00001.hlo", "out/00f00002.hlo"};

// How often the file at path was queued for the downlink of flowFile: lines
// of the flow file, and records of the busy queue for that node.
int TimesQueued(const TickNode& node, const std::string& flowFile, const std::string& path) {
  int times = 0;
  for (const std::string& line : CrlfLines(ReadFile(node.Sub(flowFile)))) times += line == path;
  const std::string base = flowFile.substr(4, 8);
  for (const std::string& record : CrlfLines(ReadFile(node.Sub("hold/ZVBUSY.OUT")))) {
    times += record.find(" " + base + " ") != std::string::npos &&
             record.find(" " + path) != std::string::npos;
  }
  return times;
}

int TimesListed(const TickNode& node, const std::string& areaDir, const std::string& name) {
  int times = 0;
  for (const std::string& line : CrlfLines(ReadFile(node.Sub(areaDir + "/FILES.BBS")))) {
    times += line.rfind(name + " ", 0) == 0;
  }
  return times;
}

// Nothing of the program's own bookkeeping is left: no journal, no busy flag.
void ExpectNoLeftovers(const TickNode& node) {
  for (const std::string& name : ListDir(node.Sub("hold"))) {
    EXPECT_NE(name.rfind("ZVJ", 0), 0u) << name;
  }
  for (const std::string& name : ListDir(node.Sub("out"))) {
    EXPECT_EQ(name.find(".bsy"), std::string::npos) << name;
  }
}

struct Area {
  const char* tag;
  const char* placed;   // where the file goes, below the node
  const char* listing;  // the directory whose FILES.BBS lists it; null: none
};
const Area kAreas[] = {
    {"NEWS", "areas/news", "areas/news"},
    {"PASS", "pass", nullptr},
};

// One received file, killed at the n-th step boundary for n = 1, 2, ...
// until a run gets through: every boundary of its road is tried once. The
// area lists a file already; the listing ends as a run that was never cut
// off leaves it (a listing done again after a kill keeps the lines in their
// order).
TEST(TickJournal, KillAtEveryStepBoundaryThenACleanRun) {
  const auto prepare = [](TickNode* node, const Area& area) {
    node->Configure("", kSections);
    std::filesystem::create_directories(node->Sub("areas/news"));
    WriteFile(node->Sub("areas/news/OLD.ZIP"), "the news of yesterday");
    WriteFile(node->Sub("areas/news/FILES.BBS"), "OLD.ZIP Yesterday's news\r\n");
    node->Receive("NEWS.ZIP", "the news of today",
                  TicText({{"File", "NEWS.ZIP"}, {"Area", area.tag}, {"Desc", "Daily news"}}));
  };
  for (const Area& area : kAreas) {
    TickNode reference;
    prepare(&reference, area);
    ASSERT_EQ(reference.Run().exitCode & ~8, 0);
    const std::string listing = ReadFile(reference.Sub("areas/news/FILES.BBS"));
    int boundaries = 0;
    for (int n = 1; n < 40; ++n) {
      SCOPED_TRACE(std::string(area.tag) + " killed at boundary " + std::to_string(n));
      TickNode node;
      prepare(&node, area);
      const RunResult killed = RunZorvik(
          node.root(), {"tick"},
          {{"ZORVIK_KILL_AT", std::to_string(n)}, {"ZORVIK_NOW", "1772874302"}, {"TZ", "UTC"}});
      if (killed.exitCode < 128) break;  // fewer boundaries than n
      ASSERT_EQ(killed.exitCode, 128 + 9) << killed.output;
      ++boundaries;

      const RunResult clean = node.Run();
      // 8 only when the clean run still had the copy to make.
      EXPECT_EQ(clean.exitCode & ~8, 0) << clean.output;
      EXPECT_EQ(ListDir(node.Sub("in")), std::vector<std::string>{}) << clean.output;
      const std::string placed = node.Sub(std::string(area.placed) + "/NEWS.ZIP");
      EXPECT_EQ(ReadFile(placed), "the news of today");
      if (area.listing) {
        EXPECT_EQ(TimesListed(node, area.listing, "NEWS.ZIP"), 1);
      }
      EXPECT_EQ(ReadFile(node.Sub("areas/news/FILES.BBS")), listing);
      for (const char* flow : kFlowFiles) EXPECT_EQ(TimesQueued(node, flow, placed), 1) << flow;
      EXPECT_EQ(clean.output.find("Duplicate"), std::string::npos) << clean.output;
      ExpectNoLeftovers(node);
    }
    // Journal, copy, listing, two flow entries, done, two deletions.
    EXPECT_GE(boundaries, area.listing ? 8 : 7) << area.tag;
  }
}

// The Crc of every TIC queued with the file at path for the downlink of
// flowFile, in the order of the flow file.
std::vector<std::string> QueuedCrcs(const TickNode& node, const std::string& flowFile,
                                    const std::string& path) {
  std::vector<std::string> crcs;
  const std::vector<std::string> lines = CrlfLines(ReadFile(node.Sub(flowFile)));
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != path || lines[i + 1].empty() || lines[i + 1][0] != '^') continue;
    for (const std::string& tic : CrlfLines(ReadFile(lines[i + 1].substr(1))))
      if (tic.rfind("Crc ", 0) == 0) crcs.push_back(tic.substr(4));
  }
  return crcs;
}

// A newer file of the same name arrives while the older one still waits in
// the downlinks' flow files. Cut off at any step of the newer one, then run
// clean: each downlink has the name queued twice, each time with its own
// TIC, so the new bytes go out with the TIC that vouches for them.
TEST(TickJournal, KillWhileAnOlderFileOfTheSameNameIsQueued) {
  for (int n = 1; n < 40; ++n) {
    SCOPED_TRACE("killed at boundary " + std::to_string(n));
    TickNode node;
    node.Configure("", kSections);
    node.Receive("NEWS.ZIP", "the news of today",
                 TicText({{"File", "NEWS.ZIP"}, {"Area", "NEWS"}, {"Desc", "Daily news"}}));
    const RunResult first = node.Run();
    ASSERT_EQ(first.exitCode & ~8, 0) << first.output;
    const std::string placed = node.Sub("areas/news/NEWS.ZIP");
    const std::vector<std::string> older = QueuedCrcs(node, kFlowFiles[0], placed);
    ASSERT_EQ(older.size(), 1u);

    node.Receive("NEWS.ZIP", "the news of tomorrow",
                 TicText({{"File", "NEWS.ZIP"}, {"Area", "NEWS"}, {"Desc", "Daily news"},
                          {"Replaces", "NEWS.ZIP"}}));
    const RunResult killed = RunZorvik(
        node.root(), {"tick"},
        {{"ZORVIK_KILL_AT", std::to_string(n)}, {"ZORVIK_NOW", "1772874302"}, {"TZ", "UTC"}});
    if (killed.exitCode < 128) break;  // fewer boundaries than n
    ASSERT_EQ(killed.exitCode, 128 + 9) << killed.output;

    const RunResult clean = node.Run();
    EXPECT_EQ(clean.exitCode & ~8, 0) << clean.output;
    EXPECT_EQ(ReadFile(placed), "the news of tomorrow") << clean.output;
    for (const char* flow : kFlowFiles) {
      const std::vector<std::string> crcs = QueuedCrcs(node, flow, placed);
      ASSERT_EQ(crcs.size(), 2u) << flow << "\n" << ReadFile(node.Sub(flow));
      EXPECT_EQ(crcs[0], older[0]) << flow;
      EXPECT_NE(crcs[1], older[0]) << flow;
    }
    ExpectNoLeftovers(node);
  }
}

// How many TICs queued with the file at path for the downlink of flowFile
// carry the description desc.
int TimesQueuedWith(const TickNode& node, const std::string& flowFile, const std::string& path,
                    const std::string& desc) {
  int times = 0;
  const std::vector<std::string> lines = CrlfLines(ReadFile(node.Sub(flowFile)));
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != path || lines[i + 1].empty() || lines[i + 1][0] != '^') continue;
    for (const std::string& tic : CrlfLines(ReadFile(lines[i + 1].substr(1))))
      times += tic == "Desc " + desc;
  }
  return times;
}

// TIC names repeat: a run is cut off at any step of a received file, then
// a new TIC of the same name arrives (the old TIC was deleted before its
// end was on record) or takes the old one's place, naming another file or
// new bytes under the old file's name. The next run takes the TIC it finds
// for new work: its file is placed, listed with its description and sent
// to each downlink with its TIC once, and nothing goes unprocessed.
// In an area that announces, Listed is on record at once: a cut after it
// leaves a TIC with its copy and listing done.
TEST(TickJournal, NewTicOfTheSameNameAfterACutIsNewWork) {
  struct Arrival {
    const char* file;
    const char* contents;
  };
  const Arrival arrivals[] = {{"OTHER.ZIP", "another file altogether"},
                              {"NEWS.ZIP", "the news of tomorrow"}};
  const std::string announced =
      std::string(kSections) + "[Announce FRONT]\nPath ann\n";
  struct Setup {
    const Area& area;
    std::string sections;
    bool announces;
  };
  const Setup setups[] = {{kAreas[0], kSections, false},
                          {kAreas[1], kSections, false},
                          {kAreas[0],
                           std::string(announced).replace(announced.find("Downlinks"), 0,
                                                          "Announce FRONT\n"),
                           true}};
  for (const Setup& setup : setups) {
    const Area& area = setup.area;
    for (const Arrival& arrival : arrivals) {
      // A new file of a name still waiting in the Passthru directory is
      // another matter (set aside as a duplicate).
      if (!area.listing && std::string(arrival.file) == "NEWS.ZIP") continue;
      int cutAfterDeletion = 0;
      for (int n = 1; n < 40; ++n) {
        SCOPED_TRACE(std::string(area.tag) + (setup.announces ? " announced " : " ") +
                     arrival.file + " killed at boundary " + std::to_string(n));
        TickNode node;
        node.Configure("", setup.sections);
        node.Receive("NEWS.ZIP", "the news of today",
                     TicText({{"File", "NEWS.ZIP"}, {"Area", area.tag}, {"Desc", "Daily news"}}));
        const RunResult killed = RunZorvik(
            node.root(), {"tick"},
            {{"ZORVIK_KILL_AT", std::to_string(n)}, {"ZORVIK_NOW", "1772874302"}, {"TZ", "UTC"}});
        if (killed.exitCode < 128) break;  // fewer boundaries than n
        ASSERT_EQ(killed.exitCode, 128 + 9) << killed.output;
        cutAfterDeletion += !FileExists(node.Sub("in/NEWS.tic"));

        WriteFile(node.Sub(std::string("in/") + arrival.file), arrival.contents);
        WriteFile(node.Sub("in/NEWS.tic"),
                  TicText({{"File", arrival.file}, {"Area", area.tag}, {"Desc", "Other news"},
                           {"Replaces", arrival.file}}));
        const RunResult clean = node.Run();
        EXPECT_EQ(clean.exitCode & ~(8 | 2), 0) << clean.output;
        EXPECT_FALSE(FileExists(node.Sub("in/NEWS.tic"))) << clean.output;
        EXPECT_FALSE(FileExists(node.Sub(std::string("in/") + arrival.file))) << clean.output;
        const std::string placed = node.Sub(std::string(area.placed) + "/" + arrival.file);
        EXPECT_EQ(ReadFile(placed), arrival.contents) << clean.output;
        if (area.listing) {
          const std::string listing = ReadFile(node.Sub(std::string(area.listing) + "/FILES.BBS"));
          EXPECT_EQ(TimesListed(node, area.listing, arrival.file), 1) << listing;
          EXPECT_NE(listing.find(std::string(arrival.file) + " Other news"), std::string::npos)
              << listing;
        }
        for (const char* flow : kFlowFiles) {
          EXPECT_EQ(TimesQueuedWith(node, flow, placed, "Other news"), 1)
              << flow << "\n" << ReadFile(node.Sub(flow)) << clean.output;
        }
        ExpectNoLeftovers(node);
      }
      // The cut between the deletion of the TIC and its end on record is
      // one of those tried.
      EXPECT_GE(cutAfterDeletion, 1) << area.tag;
    }
  }
}

// A disk of the node is full or read-only: no received file goes while any
// of its forwards failed, no TIC is set aside, and once the disk is fixed
// the next run finishes every file, each downlink getting it exactly once.
TEST(TickJournal, FullOrReadOnlyDisksThenARunWithRoom) {
  struct Case {
    const char* name;
    const char* disk;          // the directory a RAM disk is mounted on
    std::uint64_t freeBytes;   // room left on it; 0: read-only instead
  };
  const Case cases[] = {
      {"HoldDir full", "hold", 6 * 4096},
      {"outbound full", "out", 2 * 4096},
      {"HoldDir read-only", "hold", 0},
      {"outbound read-only", "out", 0},
      {"area read-only", "areas", 0},
  };
  constexpr int kFiles = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TickNode node;
    node.Configure("", kSections);
    const std::string disk = node.Sub(c.disk);
    std::string why;
    if (!MountRamDisk(disk, 1 << 20, &why)) GTEST_SKIP() << "no RAM disk here: " << why;
    MakeDirs(node.Sub("areas/news"));
    if (c.freeBytes > 0) {
      FillDisk(disk, c.freeBytes);
    } else {
      ASSERT_TRUE(SetRamDiskReadOnly(disk, true));
    }
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "F" + std::to_string(i) + ".ZIP";
      node.Receive(name, "contents of file " + std::to_string(i) + std::string(i * 100, 'x'),
                   TicText({{"File", name}, {"Area", i % 2 ? "PASS" : "NEWS"}}));
    }

    const RunResult faulty = node.Run();
    int kept = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "F" + std::to_string(i) + ".ZIP";
      const std::string placed = node.Sub((i % 2 ? "pass/" : "areas/news/") + name);
      if (FileExists(node.Sub("in/" + name))) {
        ++kept;
        EXPECT_TRUE(FileExists(node.Sub("in/F" + std::to_string(i) + ".tic"))) << name;
        continue;
      }
      // Gone from the inbound: then it is complete everywhere.
      for (const char* flow : kFlowFiles) EXPECT_EQ(TimesQueued(node, flow, placed), 1) << name;
    }
    EXPECT_GT(kept, 0) << faulty.output;
    for (const std::string& name : ListDir(node.Sub("in"))) {
      EXPECT_EQ(name.find(".bad"), std::string::npos) << name << "\n" << faulty.output;
    }

    if (c.freeBytes > 0) {
      std::remove((disk + "/.filler").c_str());
    } else {
      ASSERT_TRUE(SetRamDiskReadOnly(disk, false));
    }
    const RunResult fixed = node.Run();
    EXPECT_EQ(ListDir(node.Sub("in")), std::vector<std::string>{}) << fixed.output;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "F" + std::to_string(i) + ".ZIP";
      const std::string placed = node.Sub((i % 2 ? "pass/" : "areas/news/") + name);
      for (const char* flow : kFlowFiles) EXPECT_EQ(TimesQueued(node, flow, placed), 1) << name;
      if (i % 2 == 0) {
        EXPECT_EQ(TimesListed(node, "areas/news", name), 1) << name;
      }
    }
    ExpectNoLeftovers(node);
    UnmountRamDisk(disk);
  }
}

}  // namespace
}  // namespace zorvik::test
