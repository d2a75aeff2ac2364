/*
 * Builds tick-run scenario nodes. It holds the default configuration text, a TIC builder that
 * fills in the uplink's lines, and a TickNode that owns a TempDir. TickNode's constructor creates
 * the node's working directories. Configure writes ZORVIK.CFG, Receive places a file with its TIC,
 * and Run starts the binary in the node root with a pinned clock. RunZorvikKilledAfter runs the
 * binary separately and sends it SIGKILL after a delay.
 */
#include "tick_node.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace zorvik::test {

// Written with LF line ends; Configure turns them into CR LF.
const char kTickNodeMain[] =
    "[MAIN]\n"
    "ADDRESS        2:240/1000\n"
    "SYSOP          Sys Op\n"
    "RAIDALIAS      Zorvik\n"
    "DEFAULTORIGIN  Scenario node\n"
    "DEFAULTSUBJECT New files\n"
    "HoldDir        hold\n"
    "DupeDir        dupe\n"
    "INBOUND        in\n"
    "HatchDir       hatch\n"
    "NETMAIL        netmail\n"
    "MailerBase     out\n"
    "Passthru       pass\n"
    "NewAreas       new\n"
    "TempDir        temp\n"
    "LOGFILE        zorvik.log\n";

const char kTickNodeUplink[] =
    "[UPLINK 2:2476/7.0]\n"
    "Password       SECRET\n";

namespace {

// 2026-03-07 09:05:02 UTC: a fixed "now" for the whole run.
constexpr char kPinnedNow[] = "1772874302";

}  // namespace

std::string TicText(const std::vector<std::pair<std::string, std::string>>& lines) {
  // named records every key the caller gave, including those with an empty value. An empty value
  // therefore drops both its own line and the default, e.g. {{"Pw", ""}} gives a TIC with no Pw
  // line.
  std::map<std::string, bool> named;
  std::string text;
  for (const auto& [key, value] : lines) {
    named[key] = true;
    if (!value.empty()) text += key + " " + value + "\r\n";
  }
  // Defaults are appended after the caller's lines, in this order.
  const std::pair<const char*, const char*> defaults[] = {
      {"From", "2:2476/7"},
      {"Path", "2:2476/7 1772870000 Sat Mar 07 08:00:00 2026 UTC+0100"},
      {"Seenby", "2:2476/7"},
      {"Pw", "SECRET"},
  };
  for (const auto& [key, value] : defaults) {
    if (!named[key]) text += std::string(key) + " " + value + "\r\n";
  }
  return text;
}

TickNode::TickNode() {
  // The "new" directory named in kTickNodeMain is not created here.
  for (const char* sub : {"in", "hatch", "out", "hold", "dupe", "pass", "temp", "netmail"}) {
    MakeDirs(dir_.Sub(sub));
  }
}

void TickNode::Configure(const std::string& mainExtra, const std::string& sections,
                         const std::string& uplinkExtra) {
  // The uplink section comes after mainExtra, so uplinkExtra lands inside the uplink section and
  // sections follow it.
  WriteFile(dir_.Sub("ZORVIK.CFG"),
            Crlf(std::string(kTickNodeMain) + mainExtra + kTickNodeUplink + uplinkExtra + sections));
}

void TickNode::Receive(const std::string& fileName, const std::string& contents,
                       const std::string& tic, const std::string& dir) {
  WriteFile(dir_.Sub(dir + "/" + fileName), contents);
  // The TIC name replaces the last extension, e.g. "news.zip" gives "news.tic", "a.b.zip" gives
  // "a.b.tic" and "README" gives "README.tic".
  const std::size_t dot = fileName.rfind('.');
  const std::string base = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  WriteFile(dir_.Sub(dir + "/" + base + ".tic"), tic);
}

RunResult TickNode::Run(const std::vector<std::string>& args) {
  // These entries override the parent's environment for this run only.
  return RunZorvik(root(), args, {{"ZORVIK_NOW", kPinnedNow}, {"TZ", "UTC"}});
}

int RunZorvikKilledAfter(const std::string& workDir, const std::vector<std::string>& args,
                         long delayMicros) {
  std::vector<std::string> argStrings{ZorvikBinary()};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string lock = workDir + "/.zorvik.lock";
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(workDir.c_str()) != 0) _exit(126);
    setenv("ZORVIK_LOCK", lock.c_str(), 1);
    // All three standard streams go to /dev/null, so only the exit code tells how the run ended.
    int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      dup2(devNull, 0);
      dup2(devNull, 1);
      dup2(devNull, 2);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  usleep(static_cast<useconds_t>(delayMicros));
  // If the child has already exited, it stays unreaped until the waitpid below. The pid cannot be
  // reused in the meantime, and the status still shows the real exit.
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace zorvik::test
