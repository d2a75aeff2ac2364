/*
 * Checks DispatchCommands against recording commands in place of the real ones. Each recording
 * entry appends a line to the shared calls vector, and tick and scan also OR bits into Errorlevel.
 * Each case thus shows which commands started, in what order, with what arguments, and what exit
 * code came back. Dispatch resets that shared state, builds a C-style argv and runs one case; the
 * table test feeds it every case.
 */
#include "app/run_main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_state.h"

namespace zorvik {
namespace {

// What the recording commands saw, one entry per start.
std::vector<std::string> calls;

// Joins argv[1] onward with spaces; argv[1] arrives upper-cased by DispatchCommands, so "hatch
// news.zip files" records "hatch(HATCH news.zip files)".
void Record(const std::string& name, int argc, char** argv) {
  std::string entry = name + "(";
  for (int i = 1; i < argc; ++i)
    entry += (i > 1 ? " " : "") + std::string(argv[i]);
  calls.push_back(entry + ")");
}

const CommandEntries kRecording = {
    [](bool afterHatch) {
      calls.push_back(afterHatch ? "tick(after hatch)" : "tick");
      Errorlevel |= kErrorlevelBusy;
    },
    [] { calls.push_back("resume"); },
    [] {
      calls.push_back("scan");
      Errorlevel |= kErrorlevelAnnounce;
    },
    [] { calls.push_back("chkold"); },
    [](int argc, char** argv) { Record("desc", argc, argv); },
    [](int argc, char** argv) { Record("max", argc, argv); },
    [](int argc, char** argv) { Record("query", argc, argv); },
    [](int argc, char** argv, bool link) { Record(link ? "link" : "unlink", argc, argv); },
    [](int argc, char** argv) { Record("list", argc, argv); },
    [](int argc, char** argv) { Record("send", argc, argv); },
    [](int argc, char** argv) { Record("hatch", argc, argv); },
    [] {
      calls.push_back("check");
      return 1;
    },
    [](int argc, char** argv) { Record("listing", argc, argv); },
};

struct Outcome {
  int exitCode;
  std::vector<std::string> calls;
};

Outcome Dispatch(std::vector<std::string> args) {
  // Errorlevel is only ever ORed into, so without this reset the bits set by an earlier case would
  // raise a later case's exit code.
  ResetRunState();
  calls.clear();
  args.insert(args.begin(), "zorvik");
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  // Terminated like the argv a process receives.
  argv.push_back(nullptr);
  int exitCode = DispatchCommands(static_cast<int>(args.size()), argv.data(), kRecording);
  return {exitCode, calls};
}

using Calls = std::vector<std::string>;

TEST(DispatchCommandsTest, RunsRecognisedCommandsInFixedOrder) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    Calls calls;
  } cases[] = {
      {{"tick", "scan"}, 18, {"scan", "tick"}},
      {{"tick", "tick"}, 16, {"tick"}},
      {{"Tick", "chkold", "SCAN", "resume"}, 18, {"resume", "scan", "chkold", "tick"}},
      {{"hatchtick", "NEWS.ZIP", "FILES"},
       16,
       {"hatch(HATCHTICK NEWS.ZIP FILES)", "tick(after hatch)"}},
      {{"hatch", "news.zip", "files"}, 0, {"hatch(HATCH news.zip files)"}},
      {{"link", "2:240/1", "FILES"}, 0, {"link(LINK 2:240/1 FILES)"}},
      {{"unlink", "2:240/1", "FILES"}, 0, {"unlink(UNLINK 2:240/1 FILES)"}},
      {{"list", "x"}, 0, {"list(LIST x)"}},
      {{"query", "x"}, 0, {"query(QUERY x)"}},
      {{"desc", "x"}, 0, {"desc(DESC x)"}},
      {{"max", "x"}, 0, {"max(MAX x)"}},
      {{"send", "x", "tick"}, 0, {"send(SEND x tick)"}},  // the rest belongs to send
      {{"ann", "x"}, 0, {}},
      {{"check"}, 1, {"check"}},  // its own exit code
      {{"Check"}, 1, {"check"}},
      // Refused: nothing runs.
      {{}, 1, {}},
      {{"foo"}, 1, {}},
      {{"list"}, 1, {}},
      {{"scan", "foo"}, 1, {}},
      {{"tick", "list", "x"}, 1, {}},
      {{"check", "x"}, 1, {}},  // check stands alone
      {{"tick", "check"}, 1, {}},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args)
      label += a + " ";
    Outcome outcome = Dispatch(c.args);
    // The label names the failing case, since one test runs them all.
    EXPECT_EQ(outcome.exitCode, c.exitCode) << label;
    EXPECT_EQ(outcome.calls, c.calls) << label;
  }
}

}  // namespace
}  // namespace zorvik
