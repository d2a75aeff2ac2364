/*
 * Checks the renderers and text helpers of the web listing against hand-made records: escaping and
 * code page conversion, URL joining and checking, area page names, the index, area, new-files and
 * traffic pages, and the size format. Each test sets TZ to UTC first, so IsoDate prints the same
 * day on every machine. kNoon serves as both the node's now and the traffic's last day, and other
 * times are kNoon minus whole kDays. Count finds repeated markup, such as the number of bars in a
 * chart.
 */
#include "listing/web_pages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "listing/web_chart.h"
#include "listing/web_text.h"

namespace zorvik {
namespace {

// 2026-03-07 12:00:00 UTC.
constexpr std::time_t kNoon = 1772884800;
constexpr std::time_t kDay = 86400;

// Gives every test the same local time zone, so printed dates do not depend on the machine.
class WebPagesTest : public ::testing::Test {
 protected:
  // tzset makes the C library read the new TZ before LocalTime is called.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// The search restarts one character after each hit, so overlapping occurrences are counted as
// well.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// The node name contains markup, so any page that prints it unescaped fails the <title> checks
// below.
ListingNode Node(const std::string& baseUrl = "https://files.example.org/fido") {
  ListingNode node;
  node.name = "Test <Node>";
  node.address = "2:240/1";
  node.baseUrl = baseUrl;
  node.now = kNoon;
  return node;
}

// Control bytes become spaces, and a newline does too unless it is kept. Text that is not valid
// UTF-8 is read as code page 437, while valid UTF-8 passes unchanged.
TEST_F(WebPagesTest, EscapesTextAndMakesItUtf8) {
  const struct {
    std::string raw;
    std::string html;
  } cases[] = {
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a \"quoted\" & more", "a &quot;quoted&quot; &amp; more"},
      {"bell\a and esc\x1b[2J", "bell  and esc [2J"},
      {"line\nbreak", "line break"},
      {"\x81" "ber \x9a" "bel", "über Übel"},          // CP437
      {"grüße", "grüße"},                              // valid UTF-8 stays
      {"\xC0\xAF", "└»"},                              // an overlong "/" is no UTF-8
      {"\xB0\xB1\xB2 \xFE", "░▒▓ ■"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlEscape(c.raw), c.html) << c.raw;
  // With keepLineEnds the newline is the one control byte that survives.
  EXPECT_EQ(HtmlEscape("line\nbreak", true), "line\nbreak");
}

// Trailing slashes on the base collapse into one, and every segment is percent-encoded. A segment
// made only of dots is encoded whole, and a slash inside a segment becomes %2F, so no segment can
// step out of the base path.
TEST_F(WebPagesTest, JoinsUrlsWithOneSlashAndEncodesSegments) {
  const struct {
    std::string base;
    std::vector<std::string_view> segments;
    std::string url;
  } cases[] = {
      {"https://x.org/files", {"AREA", "NEWS.ZIP"}, "https://x.org/files/AREA/NEWS.ZIP"},
      {"https://x.org/files/", {"AREA", "NEWS.ZIP"}, "https://x.org/files/AREA/NEWS.ZIP"},
      {"https://x.org/files//", {"A"}, "https://x.org/files/A"},
      {"/dl", {"OS2.UTIL", "a b&c.zip"}, "/dl/OS2.UTIL/a%20b%26c.zip"},
      {"/dl", {"..", "x"}, "/dl/%2E%2E/x"},
      {"/dl", {"AREA", "../../etc/passwd"}, "/dl/AREA/..%2F..%2Fetc%2Fpasswd"},
      {"/dl", {"AREA", "\"onmouseover=x.zip"}, "/dl/AREA/%22onmouseover%3Dx.zip"},
      {"/dl", {"AREA", "\xE4.zip"}, "/dl/AREA/%E4.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinUrl(c.base, c.segments), c.url) << c.base;
}

// Accepts http and https URLs with a host, and paths that start with a single '/'; rejects empty,
// scheme-relative and relative ones, and any containing a space, quote or '<'.
TEST_F(WebPagesTest, AcceptsOnlyWebBaseUrls) {
  for (const char* good : {"http://x.org", "https://x.org/files/", "/files", "/"})
    EXPECT_TRUE(UsableBaseUrl(good)) << good;
  for (const char* bad : {"", "javascript:alert(1)", "//x.org/files", "ftp://x.org", "files/",
                          "https://", "https:///x", "https://x.org/a b", "/a\"b", "/a<b"})
    EXPECT_FALSE(UsableBaseUrl(bad)) << bad;
}

// Tags are lowercased and other characters become '_'. A taken name gets -2, -3 and so on: "files"
// becomes area-files-2, and FILES-2 then gets area-files-2-2 because area-files-2.html is already
// in use.
TEST_F(WebPagesTest, GivesEveryAreaAPageNameOfItsOwn) {
  std::vector<ListedArea> areas(5);
  areas[0].tag = "FILES";
  areas[1].tag = "files";
  areas[2].tag = "../../etc";
  areas[3].tag = "FILES-2";
  areas[4].tag = "OS2.UTIL";
  AssignPageNames(&areas);
  EXPECT_EQ(areas[0].pageName, "area-files.html");
  EXPECT_EQ(areas[1].pageName, "area-files-2.html");
  EXPECT_EQ(areas[2].pageName, "area-______etc.html");
  EXPECT_EQ(areas[3].pageName, "area-files-2-2.html");
  EXPECT_EQ(areas[4].pageName, "area-os2_util.html");
}

// Markup in the tag, the file name and the description may appear only escaped in text and
// percent-encoded in links.
TEST_F(WebPagesTest, AreaPageEscapesHostileNamesAndLinksEveryFile) {
  ListedArea area;
  area.tag = "EVIL<b>";
  area.pageName = "area-evil_b_.html";
  area.description = "Area \"desc\"";
  area.files = {
      {"<img src=x onerror=alert(1)>.zip", 2048, kNoon, "\"><script>alert(1)</script>"},
      {"NEWS.ZIP", 20000, kNoon - kDay, "first line\nsecond line"},
  };
  const std::string page = RenderAreaPage(Node(), area);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;.zip</a>"), std::string::npos);
  EXPECT_NE(page.find("href=\"https://files.example.org/fido/EVIL%3Cb%3E/"
                      "%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E.zip\""),
            std::string::npos);
  EXPECT_NE(page.find("href=\"https://files.example.org/fido/EVIL%3Cb%3E/NEWS.ZIP\">NEWS.ZIP</a>"),
            std::string::npos);
  // The description's newline survives, for pre-line display.
  EXPECT_NE(page.find("first line\nsecond line"), std::string::npos);
  EXPECT_NE(page.find("<title>EVIL&lt;b&gt; - Test &lt;Node&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("name=\"viewport\""), std::string::npos);
  // Checks the second file's date, one kDay before kNoon.
  EXPECT_NE(page.find("2026-03-06"), std::string::npos);
}

// Both an empty base URL and a script base URL give a plain span instead of a link.
TEST_F(WebPagesTest, NoDownloadLinksWithoutAUsableBaseUrl) {
  ListedArea area;
  area.tag = "FILES";
  area.files = {{"NEWS.ZIP", 10, kNoon, "news"}};
  for (const char* url : {"", "javascript:alert(1)"}) {
    const std::string page = RenderAreaPage(Node(url), area);
    EXPECT_EQ(page.find("<a class=\"file\""), std::string::npos) << url;
    EXPECT_NE(page.find("<span class=\"file\">NEWS.ZIP</span>"), std::string::npos) << url;
  }
}

// The index shows 0 files and "-" for the missing last arrival.
TEST_F(WebPagesTest, EmptyAreaSaysSoWithoutATable) {
  ListedArea area;
  area.tag = "EMPTY";
  area.pageName = "area-empty.html";
  const std::string page = RenderAreaPage(Node(), area);
  EXPECT_NE(page.find("<p>No files in this area.</p>"), std::string::npos);
  EXPECT_EQ(page.find("<table"), std::string::npos);

  const std::string index = RenderIndexPage(Node(), {area});
  EXPECT_NE(index.find("<a href=\"area-empty.html\">EMPTY</a>"), std::string::npos);
  EXPECT_NE(index.find("data-label=\"Files\">0</td>"), std::string::npos);
  EXPECT_NE(index.find("data-label=\"Last arrival\">-</td>"), std::string::npos);
}

// Area A has 2 files totalling 300 bytes and B has one of 300 bytes. The footer sums them to 3
// files and 600 bytes, and the latest arrival is the one kDay before kNoon.
TEST_F(WebPagesTest, IndexCountsFilesSizesAndLastArrival) {
  std::vector<ListedArea> areas(2);
  areas[0].tag = "A";
  areas[0].pageName = "area-a.html";
  areas[0].description = "First";
  areas[0].files = {{"X.ZIP", 100, kNoon - 3 * kDay, ""}, {"Y.ZIP", 200, kNoon - kDay, ""}};
  areas[1].tag = "B";
  areas[1].pageName = "area-b.html";
  areas[1].files = {{"Z.ZIP", 300, kNoon - 2 * kDay, ""}};
  const std::string index = RenderIndexPage(Node(), areas);
  EXPECT_NE(index.find("<td class=\"num\" data-label=\"Files\">2</td>"), std::string::npos);
  EXPECT_NE(index.find("300 bytes\">300</span>"), std::string::npos);
  EXPECT_NE(index.find("<time datetime=\"2026-03-06\">"), std::string::npos);
  EXPECT_NE(index.find("<tfoot><tr><td class=\"name\" data-label=\"Areas\">2 areas</td>"),
            std::string::npos);
  EXPECT_NE(index.find("data-label=\"Files\">3</td><td class=\"num\" data-label=\"Size\">"
                       "<span title=\"600 bytes\">"),
            std::string::npos);
}

// With the default newDays of 7, the file 8 days old is left out; NEW, 100 seconds old, must come
// before MID, 2 days old.
TEST_F(WebPagesTest, NewFilesPageShowsTheRecentFilesNewestFirst) {
  std::vector<ListedArea> areas(2);
  areas[0].tag = "A";
  areas[0].pageName = "area-a.html";
  areas[0].files = {{"OLD.ZIP", 1, kNoon - 8 * kDay, ""}, {"MID.ZIP", 1, kNoon - 2 * kDay, ""}};
  areas[1].tag = "B";
  areas[1].pageName = "area-b.html";
  areas[1].files = {{"NEW.ZIP", 1, kNoon - 100, ""}};
  const std::string page = RenderNewFilesPage(Node(), areas);
  EXPECT_EQ(page.find("OLD.ZIP"), std::string::npos);
  ASSERT_NE(page.find("NEW.ZIP"), std::string::npos);
  EXPECT_LT(page.find("NEW.ZIP"), page.find("MID.ZIP"));
  EXPECT_NE(page.find("<a href=\"area-b.html\">B</a>"), std::string::npos);

  areas[1].files.clear();
  // Drops MID from area A, leaving only OLD, so no new files remain.
  areas[0].files.pop_back();
  EXPECT_NE(RenderNewFilesPage(Node(), areas).find("<p>No new files.</p>"), std::string::npos);
}

// The last day's 8 outgoing files are the highest count. So that bar is 100 high at y 8, 4 files
// give 50, and the first day's 2 files give 25. The first day is dated 89 days before kNoon.
TEST_F(WebPagesTest, TrafficChartHasABarOfEachKindPerDay) {
  TrafficSeries series{"FILES<x>", std::vector<TrafficDay>(kTrafficDays)};
  series.days[kTrafficDays - 1] = {4, 4096, 8, 8192};
  series.days[0] = {2, 100, 0, 0};
  const std::string svg = RenderTrafficChart(series, kNoon);
  EXPECT_EQ(Count(svg, "class=\"bar in\""), static_cast<std::size_t>(kTrafficDays));
  EXPECT_EQ(Count(svg, "class=\"bar out\""), static_cast<std::size_t>(kTrafficDays));
  // The highest bar fills the plot; the others are to scale.
  EXPECT_NE(svg.find("y=\"8\" width=\"3\" height=\"100\"><title>2026-03-07: 8 files (8192) went"),
            std::string::npos);
  EXPECT_NE(svg.find("height=\"50\"><title>2026-03-07: 4 files (4096) came"), std::string::npos);
  EXPECT_NE(svg.find("height=\"25\"><title>2025-12-08: 2 files (100) came"), std::string::npos);
  EXPECT_EQ(svg.find("<x>"), std::string::npos);

  TrafficReport report;
  report.lastDay = kNoon;
  report.areas = {series};
  const std::string page = RenderTrafficPage(Node(), report);
  EXPECT_NE(page.find("<h3>FILES&lt;x&gt;</h3>"), std::string::npos);
  // 2+4 = 6 files and 100+4096 = 4196 bytes came; 8 files and 8192 bytes went. All are below
  // 10240, so HumanSize prints them as plain numbers.
  EXPECT_NE(page.find("Came: 6 files (4196). Went: 8 files (8192)."), std::string::npos);
  // No downlinks were given, so that group says "None.".
  EXPECT_NE(page.find("<h2>Downlinks</h2>\n<p>None.</p>"), std::string::npos);
}

// With every day zero, highest stays 0 and all 2×90 bars get height 0.
TEST_F(WebPagesTest, QuietDaysStillHaveTheirBars) {
  const TrafficSeries series{"QUIET", std::vector<TrafficDay>(kTrafficDays)};
  const std::string svg = RenderTrafficChart(series, kNoon);
  EXPECT_EQ(Count(svg, "height=\"0\""), 2u * kTrafficDays);
}

// Below 10240 bytes the plain number is printed. 1048575 bytes is just under 1024 KiB, so it stays
// in K and, being 100 or more, has no decimal. 5 MiB is below 100 in its unit and keeps one
// decimal.
TEST_F(WebPagesTest, SizesForPeople) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0"},          {10239, "10239"},           {10240, "10.0K"},
               {1048575, "1024K"}, {5u << 20, "5.0M"},         {300ull << 30, "300G"}};
  for (const auto& c : cases) EXPECT_EQ(HumanSize(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace zorvik
