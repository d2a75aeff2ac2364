// `zorvik listing [DIR]` and the tick run's listings: where they are
// written, when the tick run writes them again, and how failures show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "tick_node.h"

namespace zorvik::test {
namespace {

// Two areas in one group. FILES has an uplink, a downlink with its own section and a folder under
// areas/. PASSED carries the Pass flag, and the tests expect no page for it, so a listing counts
// one area.
constexpr char kAreas[] =
    "[AREA FILES]\n"
    "Group          FILES\n"
    "Path           areas/files\n"
    "Desc           General files\n"
    "Uplinks        2:2476/7.0\n"
    "Downlinks      2:240/10.0\n"
    "[DOWNLINK 2:240/10.0]\n"
    "Password       TEN\n"
    "[AREA PASSED]\n"
    "Group          FILES\n"
    "Path           areas/passed\n"
    "Flags          Pass\n";

// The names in the order ListDir returns them, upper case before lower case. A run that writes any
// other file, or leaves one of these out, fails the exact comparisons below.
const std::vector<std::string> kWrittenFiles = {
    "ALLFILES.TXT", "NEWFILES.TXT", "area-files.html", "index.html",
    "newfiles.html", "style.css",   "traffic.html",
};

TEST(ListingCommand, TickRunWritesTheListingsWhenAnAreaChanged) {
  TickNode node;
  // The trailing slash lets the test check, at the end, how the key is written back.
  node.Configure("ListingDir     web/\n", kAreas);
  node.Receive("news.zip", "news", TicText({{"File", "NEWS.ZIP"}, {"Area", "FILES"},
                                            {"Desc", "The news"}}));
  // A run that tossed a file ends with 8. Later runs with nothing received end with 0.
  RunResult run = node.Run();
  ASSERT_EQ(run.exitCode, 8) << run.output;
  EXPECT_EQ(ListDir(node.Sub("web")), kWrittenFiles);
  EXPECT_NE(ReadFile(node.Sub("web/area-files.html")).find(">NEWS.ZIP</span>"), std::string::npos);
  // The file arrived at the pinned time, 2026-03-07: it is new.
  EXPECT_NE(ReadFile(node.Sub("web/NEWFILES.TXT")).find("NEWS.ZIP           4 03-07-26  The news"),
            std::string::npos);
  // What came and went that day, per area and per node, from the file base.
  const std::string traffic = ReadFile(node.Sub("web/traffic.html"));
  // One chart for the area and one for each linked node. Each node is headed by its address
  // without the zero point, so 2:240/10.0 from the areas file shows as 2:240/10.
  for (const char* chart : {"<h3>FILES</h3>", "<h3>2:240/10</h3>", "<h3>2:2476/7</h3>"})
    EXPECT_NE(traffic.find(chart), std::string::npos) << chart;
  // Searches only from the heading to the next closing svg tag, so a bar title in another chart
  // does not count. A missing heading gives false.
  const auto inChart = [&](const std::string& heading, const std::string& bar) {
    const std::size_t start = traffic.find(heading);
    return start != std::string::npos &&
           traffic.substr(start, traffic.find("</svg>", start) - start).find(bar) !=
               std::string::npos;
  };
  // The one 4-byte file came into FILES from its uplink and went out to its downlink. So the area
  // chart shows both bars and each node's chart shows one.
  EXPECT_TRUE(inChart("<h3>FILES</h3>", "<title>2026-03-07: 1 files (4) came"));
  EXPECT_TRUE(inChart("<h3>FILES</h3>", "<title>2026-03-07: 1 files (4) went"));
  EXPECT_TRUE(inChart("<h3>2:240/10</h3>", "<title>2026-03-07: 1 files (4) went"));
  EXPECT_TRUE(inChart("<h3>2:2476/7</h3>", "<title>2026-03-07: 1 files (4) came"));
  // The trailing "/" of the directory key is taken off in the file.
  EXPECT_NE(node.Config().find("ListingDir     web\r\n"), std::string::npos);

  // Nothing changed: the listings stay as they are.
  WriteFile(node.Sub("web/index.html"), "kept");
  // The sentinel text survives only if a run with nothing received leaves the pages alone.
  ASSERT_EQ(node.Run().exitCode, 0);
  EXPECT_EQ(ReadFile(node.Sub("web/index.html")), "kept");

  // Another program changed the area's listing: the next run catches up.
  WriteFile(node.Sub("areas/files/tool.zip"), "tool");
  // Adds a file and its CRLF FILES.BBS line without any tick. The run still exits 0 but must
  // rewrite the pages from the changed listing.
  WriteFile(node.Sub("areas/files/FILES.BBS"),
            ReadFile(node.Sub("areas/files/FILES.BBS")) + "tool.zip A tool\r\n");
  ASSERT_EQ(node.Run().exitCode, 0);
  EXPECT_NE(ReadFile(node.Sub("web/index.html")), "kept");
  EXPECT_NE(ReadFile(node.Sub("web/area-files.html")).find(">tool.zip</span>"), std::string::npos);
}

TEST(ListingCommand, WritesIntoTheFolderNamedAndRemovesPagesOfAreasGone) {
  TickNode node;
  node.Configure("", kAreas);
  // No toss creates the area's folder here, so it is made beforehand.
  MakeDirs(node.Sub("areas/files"));
  // area-gone.html looks like a page of an area that is no longer configured and must be removed.
  // notes.txt is not a listing page and must stay.
  WriteFile(node.Sub("elsewhere/area-gone.html"), "an old area");
  WriteFile(node.Sub("elsewhere/notes.txt"), "the sysop's");
  // The folder comes from the command line, since no ListingDir is configured.
  const RunResult run = node.Run({"listing", "elsewhere"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // One area, because PASSED gets no listing.
  EXPECT_NE(run.output.find("Listings of 1 areas written into"), std::string::npos);
  std::vector<std::string> expected = kWrittenFiles;
  // notes.txt sorts between newfiles.html and style.css, at index 5.
  expected.insert(expected.begin() + 5, "notes.txt");
  EXPECT_EQ(ListDir(node.Sub("elsewhere")), expected);
  EXPECT_NE(node.Log().find("Listings of 1 areas written into"), std::string::npos);
}

TEST(ListingCommand, RefusesWithoutAFolder) {
  TickNode node;
  node.Configure("", kAreas);
  // No ListingDir key and no argument name a folder, so the command exits 1.
  const RunResult run = node.Run({"listing"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("No folder for the listings"), std::string::npos) << run.output;
}

TEST(ListingCommand, AFolderThatCannotBeWrittenFailsNamingIt) {
  TickNode node;
  node.Configure("ListingDir     web\n", kAreas);
  // A plain file at web keeps the folder from being created.
  WriteFile(node.Sub("web"), "a file where the folder should be");
  const RunResult command = node.Run({"listing"});
  EXPECT_EQ(command.exitCode, 1);
  EXPECT_NE(command.output.find("Cannot create the listing folder"), std::string::npos)
      << command.output;
  EXPECT_NE(command.output.find("web"), std::string::npos);

  // The tick run reports it, keeps going and says so in its exit code.
  node.Receive("news.zip", "news", TicText({{"File", "NEWS.ZIP"}, {"Area", "FILES"}}));
  const RunResult tick = node.Run();
  // The toss still gives the 8 seen in the first test, and the listing failure adds 32.
  EXPECT_EQ(tick.exitCode, 8 | 32) << tick.output;
  EXPECT_NE(node.Log().find("Warning: Cannot create the listing folder"), std::string::npos);
  EXPECT_TRUE(FileExists(node.Sub("areas/files/NEWS.ZIP")));
}

TEST(ListingCommand, CheckKnowsTheKeysAndWarnsAboutAnUnusableUrl) {
  TickNode node;
  // A URL with a script scheme cannot serve as a download link.
  node.Configure("ListingDir     web\nListingURL     javascript:alert(1)\n", kAreas);
  MakeDirs(node.Sub("areas/files"));
  const RunResult check = node.Run({"check"});
  // check knows both listing keys, so neither is reported as unread.
  EXPECT_EQ(check.output.find("read by nothing"), std::string::npos) << check.output;
  EXPECT_NE(check.output.find("the listings have no download links"), std::string::npos)
      << check.output;

  const RunResult listing = node.Run({"listing"});
  // The command fails and names the rejected URL. Whatever index.html holds, it has no javascript:
  // link.
  EXPECT_EQ(listing.exitCode, 1);
  EXPECT_NE(listing.output.find("ListingURL 'javascript:alert(1)'"), std::string::npos);
  EXPECT_EQ(ReadFile(node.Sub("web/index.html")).find("javascript:"), std::string::npos);
}

}  // namespace
}  // namespace zorvik::test
