// Busy flags a killed run of ours left behind are removed by whatever
// command runs next, before it takes a flag of its own; the mailer's flags
// stay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request_node.h"

namespace zorvik {
namespace {

TEST(BusyFlags, EveryCommandSweepsTheFlagsOfAKilledRun) {
  const std::vector<std::vector<std::string>> commands = {
      {"scan"}, {"resume"}, {"tick"}, {"send", "NOSUCH.ZIP", "NEWS", "2:240/5"},
      {"hatch", "NOSUCH.ZIP", "NEWS"}};
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    test::RequestNode node;
    node.Configure("HatchDir       hatch\n");
    test::MakeDirs(node.Sub("out/00f00006.pnt"));
    test::MakeDirs(node.Sub("hatch"));
    // A process number no system hands out: the run that wrote it is gone.
    test::WriteFile(node.Sub("out/00f00005.bsy"), "Zorvik/2 appending, pid 2147483646\r\n");
    test::WriteFile(node.Sub("out/00f00006.pnt/00000001.bsy"),
                    "Zorvik/2 appending, pid 2147483646\r\n");
    test::WriteFile(node.Sub("out/00f00007.bsy"), "binkd\n");
    const test::RunResult run = node.Run(args);
    EXPECT_FALSE(test::FileExists(node.Sub("out/00f00005.bsy"))) << run.output;
    EXPECT_FALSE(test::FileExists(node.Sub("out/00f00006.pnt/00000001.bsy")));
    EXPECT_TRUE(test::FileExists(node.Sub("out/00f00007.bsy")));
  }
}

}  // namespace
}  // namespace zorvik
