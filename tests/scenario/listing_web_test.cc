// The node's listings end to end: `zorvik listing` and the tick run write
// ALLFILES.TXT, NEWFILES.TXT and the web pages; the pages are opened in
// headless Chromium (a screenshot of the index and an area page, the DOM of
// the area page and the traffic page) and checked with tidy.
//
// Chromium and tidy come from Debian (scripts/test installs them). Without
// them the browser tests are skipped with a message, except under CI
// (CI=true), where they must be there.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "test_util.h"
#include "tick_node.h"

extern char** environ;

namespace zorvik::test {
namespace {

constexpr char kListingMain[] =
    "ListingDir     web\n"
    "ListingURL     https://files.example.org/fido/\n";

// An area with a file whose name is markup, one with a blank-free quote
// and ampersand, and an empty area.
constexpr char kListingAreas[] =
    "[AREA FILES]\n"
    "Group          FILES\n"
    "Path           areas/files\n"
    "Desc           General <b>files</b> & more\n"
    "Downlinks      2:240/10\n"
    "[AREA EMPTY]\n"
    "Group          FILES\n"
    "Path           areas/empty\n";

// name, FILES.BBS description, and the link and text Chromium shows for it.
struct AreaFile {
  std::string name;
  std::string description;
  std::string href;
  std::string text;
};
const std::vector<AreaFile> kAreaFiles = {
    {"NEWS.ZIP", "The news of the week", "https://files.example.org/fido/FILES/NEWS.ZIP",
     "NEWS.ZIP"},
    {"<i>x\"&'.zip", "<script>alert(1)</script>",
     "https://files.example.org/fido/FILES/%3Ci%3Ex%22%26%27.zip", "&lt;i&gt;x\"&amp;'.zip"},
    {"tool.tar.gz", "A tool\r\n  | on two lines", "https://files.example.org/fido/FILES/tool.tar.gz",
     "tool.tar.gz"},
};

void MakeListingNode(TickNode* node) {
  node->Configure(kListingMain, kListingAreas);
  MakeDirs(node->Sub("areas/empty"));
  std::string listing;
  for (const AreaFile& file : kAreaFiles) {
    WriteFile(node->Sub("areas/files/" + file.name), "contents of " + file.name);
    listing += file.name + " " + file.description + "\r\n";
  }
  WriteFile(node->Sub("areas/files/FILES.BBS"), listing);
}

// A program's standard output, its exit code; started false when it could
// not be run.
struct Captured {
  bool started = false;
  int exitCode = -1;
  std::string output;
};

Captured Capture(const std::vector<std::string>& argv, const std::string& outputFile) {
  Captured result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return result;
  result.started = true;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.output = ReadFile(outputFile);
  return result;
}

std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  dirs += ":/usr/bin:/usr/lib/chromium";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string(ci) != "false";
}

#define ZORVIK_REQUIRE_PROGRAM(var, name)                                                     \
  const std::optional<std::string> var = FindProgram(name);                                  \
  if (!var) {                                                                                \
    if (InCi()) FAIL() << name << " is not installed, and CI needs it (scripts/test)";       \
    GTEST_SKIP() << name << " is not installed (scripts/install-deps chromium chromium-driver " \
                            "tidy): the web listing is not opened in a browser";              \
  }

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

class ListingWeb : public ::testing::Test {
 protected:
  // Chromium headless on a page of the node's listing, with a profile of
  // its own in the node directory (tests run in parallel).
  Captured Chromium(const std::string& chromium, const std::vector<std::string>& what,
                    const std::string& page) {
    std::vector<std::string> argv = {"timeout",
                                     "120",
                                     chromium,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-dev-shm-usage",
                                     "--no-first-run",
                                     "--user-data-dir=" + node_.Sub("chrome-profile")};
    argv.insert(argv.end(), what.begin(), what.end());
    argv.push_back("file://" + node_.Sub("web/" + page));
    return Capture(argv, node_.Sub("chrome.out"));
  }

  TickNode node_;
};

TEST_F(ListingWeb, PagesOpenInChromiumWithEveryFileAndItsLink) {
  ZORVIK_REQUIRE_PROGRAM(chromium, "chromium");
  MakeListingNode(&node_);
  const RunResult run = node_.Run({"listing"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  // Screenshots of the index (a desktop window) and an area page (a phone).
  for (const auto& [page, size] : {std::pair<std::string, std::string>{"index.html", "1024,768"},
                                   {"area-files.html", "390,844"}}) {
    const std::string png = node_.Sub(page + ".png");
    const Captured shot =
        Chromium(*chromium, {"--screenshot=" + png, "--window-size=" + size}, page);
    ASSERT_TRUE(shot.started);
    const std::string image = ReadFile(png);
    ASSERT_GT(image.size(), 1000u) << page << ": exit " << shot.exitCode;
    EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n") << page;
  }

  const Captured area = Chromium(*chromium, {"--dump-dom"}, "area-files.html");
  ASSERT_EQ(area.exitCode, 0);
  for (const AreaFile& file : kAreaFiles) {
    EXPECT_NE(area.output.find("<a class=\"file\" href=\"" + file.href + "\">" + file.text + "</a>"),
              std::string::npos)
        << file.name << "\n" << area.output;
  }
  EXPECT_EQ(Count(area.output, "<a class=\"file\""), kAreaFiles.size());
  // Markup from the network stays text.
  EXPECT_EQ(area.output.find("<script>alert"), std::string::npos);
  EXPECT_EQ(area.output.find("<i>x"), std::string::npos);
  EXPECT_NE(area.output.find("A tool\non two lines"), std::string::npos);
  EXPECT_NE(area.output.find("General &lt;b&gt;files&lt;/b&gt; &amp; more"), std::string::npos);

  const Captured index = Chromium(*chromium, {"--dump-dom"}, "index.html");
  EXPECT_NE(index.output.find("<a href=\"area-files.html\">FILES</a>"), std::string::npos);
  EXPECT_NE(index.output.find("<a href=\"area-empty.html\">EMPTY</a>"), std::string::npos);
  EXPECT_NE(index.output.find("Scenario node <span class=\"address\">2:240/1000</span>"),
            std::string::npos);

  // One chart per area and per downlink, each with a bar of each kind per
  // day of the 90.
  const Captured traffic = Chromium(*chromium, {"--dump-dom"}, "traffic.html");
  std::size_t charts = 0;
  for (std::size_t at = traffic.output.find("<svg"); at != std::string::npos;
       at = traffic.output.find("<svg", at + 1)) {
    const std::string chart = traffic.output.substr(at, traffic.output.find("</svg>", at) - at);
    EXPECT_EQ(Count(chart, "class=\"bar in\""), 90u);
    EXPECT_EQ(Count(chart, "class=\"bar out\""), 90u);
    ++charts;
  }
  EXPECT_EQ(charts, 3u);  // FILES, EMPTY, 2:240/10
}

TEST_F(ListingWeb, PagesPassTheHtmlChecker) {
  ZORVIK_REQUIRE_PROGRAM(tidy, "tidy");
  MakeListingNode(&node_);
  ASSERT_EQ(node_.Run({"listing"}).exitCode, 0);
  for (const char* page :
       {"index.html", "area-files.html", "area-empty.html", "newfiles.html", "traffic.html"}) {
    const Captured check = Capture({*tidy, "-e", "-q", "-f", node_.Sub("tidy.out"),
                                    node_.Sub(std::string("web/") + page)},
                                   node_.Sub("tidy.stdout"));
    ASSERT_TRUE(check.started);
    EXPECT_EQ(check.exitCode, 0) << page << ":\n" << ReadFile(node_.Sub("tidy.out"));
  }
}

}  // namespace
}  // namespace zorvik::test
