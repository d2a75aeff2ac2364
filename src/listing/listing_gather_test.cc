/*
 * Checks the gathering against a Profile of four areas: FILES with three downlink words, PASS
 * flagged as passthru, NOPATH without a Path, and GONE whose directory is never created. One test
 * matches FILES.BBS against the directory, one takes download counters off descriptions, and one
 * checks the traffic estimated from file dates without a file base.
 */
#include "listing/listing_gather.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/profile.h"
#include "core/settings.h"
#include "test_util.h"

namespace zorvik {
namespace {

using test::TempDir;
using test::WriteFile;

class ListingGatherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    // Nothing is ever written under "gone", so reading that directory fails and gives the one
    // warning expected below.
    ProfileLoadFromText("[AREA FILES]\nPath " + dir_.Sub("files") +
                        "\nDesc All sorts\nDownlinks 2:240/10.0 2:240/11 nonsense\n"
                        "[AREA PASS]\nPath " + dir_.Sub("pass") + "\nFlags Pass\n"
                        "[AREA NOPATH]\nDesc none\n"
                        "[AREA GONE]\nPath " + dir_.Sub("gone") + "\n");
  }
  TempDir dir_;
};

TEST_F(ListingGatherTest, ListsTheFilesTheListingNamesAndTheDirectoryHolds) {
  WriteFile(dir_.Sub("files/NEWS.ZIP"), "news");
  WriteFile(dir_.Sub("files/secret.txt"), "not listed");
  WriteFile(dir_.Sub(".hidden"), "outside the area");
  // The link names a file outside the area; it must not be listed, although FILES.BBS names it.
  ASSERT_EQ(symlink("../.hidden", dir_.Sub("files/link.zip").c_str()), 0);
  // Of these lines only the first is kept: the link is not a regular file, missing.zip is not on
  // disk, and the upper-case line names the same file again.
  WriteFile(dir_.Sub("files/FILES.BBS"),
            "news.zip The news\r\n"
            "link.zip A link to somewhere else\r\n"
            "missing.zip Not in the directory\r\n"
            "NEWS.ZIP Listed twice\r\n");
  WriteFile(dir_.Sub("pass/FILES.BBS"), "x.zip passthru\r\n");
  std::vector<std::string> warnings;
  const std::vector<ListedArea> areas = GatherListedAreas(&warnings);

  ASSERT_EQ(areas.size(), 2u);  // PASS and NOPATH are not listed
  const ListedArea& files = areas[0];
  EXPECT_EQ(files.tag, "FILES");
  EXPECT_EQ(files.description, "All sorts");
  EXPECT_EQ(files.pageName, "area-files.html");
  EXPECT_EQ(files.downlinks, (std::vector<std::string>{"2:240/10", "2:240/11"}));
  ASSERT_EQ(files.files.size(), 1u);
  EXPECT_EQ(files.files[0].name, "NEWS.ZIP");  // the name on disk
  EXPECT_EQ(files.files[0].size, 4u);
  EXPECT_EQ(files.files[0].description, "The news");
  EXPECT_GT(files.files[0].arrived, 0);

  EXPECT_EQ(areas[1].tag, "GONE");
  EXPECT_TRUE(areas[1].files.empty());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("area 'GONE'"), std::string::npos) << warnings[0];
}

TEST_F(ListingGatherTest, TakesTheDownloadCounterOffTheDescription) {
  // The directory was already read, so only parsing is affected: the counter's shape, not its
  // digits, decides what is taken off.
  MainSettings.downloadCounter = "[ 0]";  // DownLoadCounter 2 [ ]
  const std::vector<ListingEntry> entries =
      ParseListingText("A.ZIP [ 0] first\r\nB.ZIP [12] second\r\nC.ZIP [x] third\r\n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].description, "first");
  EXPECT_EQ(entries[1].description, "second");
  EXPECT_EQ(entries[2].description, "[x] third");
}

TEST_F(ListingGatherTest, EstimatesTrafficFromTheFilesWithoutABase) {
  constexpr std::time_t kNow = 1772884800;  // 2026-03-07 12:00 UTC
  // With UTC the local day numbers follow kNow directly, so kNow - 86400 lands exactly one cell
  // before today.
  setenv("TZ", "UTC", 1);
  tzset();
  std::vector<ListedArea> areas(1);
  areas[0].tag = "FILES";
  areas[0].downlinks = {"2:240/10", "2:240/11"};
  areas[0].files = {
      {"A", 100, kNow, ""}, {"B", 50, kNow - 86400, ""}, {"OLD", 1, kNow - 90 * 86400, ""}};
  const TrafficReport report = GatherTrafficFromAreas(areas, kNow);
  ASSERT_EQ(report.areas.size(), 1u);
  ASSERT_EQ(report.areas[0].days.size(), static_cast<std::size_t>(kTrafficDays));
  EXPECT_EQ(report.areas[0].days[kTrafficDays - 1].filesIn, 1u);
  // One file today with two downlinks gives two sends.
  EXPECT_EQ(report.areas[0].days[kTrafficDays - 1].filesOut, 2u);
  EXPECT_EQ(report.areas[0].days[kTrafficDays - 2].bytesIn, 50u);
  std::uint32_t total = 0;
  for (const TrafficDay& day : report.areas[0].days) total += day.filesIn;
  EXPECT_EQ(total, 2u);  // the file of 90 days ago is outside
  // Downlinks come in map order, so "2:240/11" is second.
  ASSERT_EQ(report.downlinks.size(), 2u);
  EXPECT_EQ(report.downlinks[1].label, "2:240/11");
  // B arrived yesterday, so today's cell for this downlink holds only A's 100 bytes.
  EXPECT_EQ(report.downlinks[1].days[kTrafficDays - 1].bytesOut, 100u);
}

}  // namespace
}  // namespace zorvik
