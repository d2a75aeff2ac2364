/*
 * Builds two binkd nodes, A and B, under a test root. Each gets its own directories, a loopback
 * port and a config that names the other as its only peer with the same password. SendAToB drives
 * one transfer: it starts B as a server, waits until its port accepts, runs A as a caller toward
 * B, and succeeds when A exits with 0 and B's log shows the finished session. Processes are
 * spawned with posix_spawn, polled with waitpid and stopped with SIGTERM, then SIGKILL.
 * WriteZorvikConfig writes a configuration for the program under test whose MailerBase is the
 * node's binkd outbound.
 */
#include "binkd_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "test_util.h"

extern char** environ;

namespace zorvik::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kPassword[] = "secret2000";

// A port on 127.0.0.1 that nobody listens on right now: the kernel picks it
// for a socket bound to port 0, which we close again before binkd binds it.
int FreeLocalPort() {
  // Returns 0 when no socket can be created or bound; the port is free only until binkd or anyone
  // else binds it.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// A connect probe: true once something accepts on the port, used to wait for B's server.
bool Listening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

BinkdNode MakeNode(const std::string& root, const char* name, const std::string& address) {
  BinkdNode n;
  n.address = address;
  // The point part is optional: "2:240/1000" yields 3 fields and passes; fewer than zone, net and
  // node records a test failure but still builds the node.
  if (std::sscanf(address.c_str(), "%d:%d/%d.%d", &n.zone, &n.net, &n.node, &n.point) < 3) {
    ADD_FAILURE() << "not a node address: " << address;
  }
  n.root = root + "/" + name;
  n.outbound = n.root + "/outb";
  n.inbound = n.root + "/inb";
  n.configPath = n.root + "/binkd.cfg";
  n.logPath = n.root + "/binkd.log";
  n.port = FreeLocalPort();
  MakeDirs(n.outbound);
  MakeDirs(n.inbound);
  // Created because the config names it as temp-inbound.
  MakeDirs(n.root + "/tmpinb");
  return n;
}

void WriteConfig(const BinkdNode& self, const BinkdNode& peer, const char* name) {
  std::string cfg;
  cfg += "domain fidonet " + self.outbound + " 2\n";
  cfg += "address " + self.address + "@fidonet\n";
  cfg += std::string("sysname \"Node ") + name + "\"\n";
  cfg += std::string("sysop \"Sysop ") + name + "\"\n";
  cfg += "location \"test\"\n";
  cfg += "nodeinfo 115200,TCP,BINKP\n";
  cfg += "listen 127.0.0.1:" + std::to_string(self.port) + "\n";
  cfg += "log " + self.logPath + "\n";
  cfg += "loglevel 5\nconlog 0\n";
  cfg += "inbound " + self.inbound + "\n";
  // Secure and non-secure sessions deliver into the same directory, so received files are found in
  // one place either way.
  cfg += "inbound-nonsecure " + self.inbound + "\n";
  cfg += "temp-inbound " + self.root + "/tmpinb\n";
  cfg += "pid-file " + self.root + "/binkd.pid\n";
  cfg += "try 0\n";
  // Both configs use kPassword for their peer, so each side presents the password the other
  // expects.
  cfg += "node " + peer.address + "@fidonet 127.0.0.1:" + std::to_string(peer.port) + " " +
         kPassword + " -\n";
  WriteFile(self.configPath, cfg);
}

// Starts binkd with args, its standard output and error on /dev/null (the
// log file has everything). -1 when it cannot be started.
int StartBinkd(const std::vector<std::string>& args) {
  std::optional<std::string> program = FindBinkd();
  if (!program)
    return -1;
  std::vector<std::string> words = {*program};
  words.insert(words.end(), args.begin(), args.end());
  // argv points into the strings in words, which live until the spawn has returned.
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // argv[0] is the full path FindBinkd found, so no PATH search happens here.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits for pid until deadline; its exit status, or nullopt on time-out.
std::optional<int> WaitUntil(int pid, Clock::time_point deadline) {
  while (true) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A waitpid error is treated like a time-out.
    if (done < 0 || Clock::now() >= deadline)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Stop(int pid) {
  if (pid <= 0)
    return;
  // Up to 5 seconds for SIGTERM; then SIGKILL and another 5-second wait to reap the process.
  kill(pid, SIGTERM);
  if (!WaitUntil(pid, Clock::now() + std::chrono::seconds(5))) {
    kill(pid, SIGKILL);
    (void)WaitUntil(pid, Clock::now() + std::chrono::seconds(5));
  }
}

bool WaitForLog(const std::string& logPath, const std::string& text, Clock::time_point deadline) {
  // The whole log is reread every 20 ms until the text appears or the deadline passes.
  while (ReadFile(logPath).find(text) == std::string::npos) {
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

std::optional<std::string> FindBinkd() {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::string list = path;
    std::size_t start = 0;
    // Splits PATH on ':', skipping empty entries; the sbin directories below are tried only after
    // every PATH entry.
    while (start <= list.size()) {
      std::size_t end = list.find(':', start);
      if (end == std::string::npos)
        end = list.size();
      if (end > start)
        dirs.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/local/sbin"})
    dirs.push_back(dir);
  for (const std::string& dir : dirs) {
    std::string candidate = dir + "/binkd";
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

BinkdPair::BinkdPair(const std::string& root, const std::string& bAddress)
    : a_(MakeNode(root, "A", "2:240/1000")), b_(MakeNode(root, "B", bAddress)) {
  WriteConfig(a_, b_, "A");
  WriteConfig(b_, a_, "B");
}

BinkdPair::~BinkdPair() {
  // Stop ignores a pid of zero or less, such as the -1 that SendAToB leaves behind.
  Stop(serverPid_);
}

bool BinkdPair::SendAToB(int timeoutSeconds, std::string* transcript) {
  // One deadline covers waiting for B to listen, for A to finish and for B's log line.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  bool ok = false;
  serverPid_ = StartBinkd({"-s", b_.configPath});
  if (serverPid_ > 0) {
    // If B never listens, the loop ends at the deadline and A is still started, failing on its
    // own.
    while (!Listening(b_.port) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    int caller = StartBinkd({"-p", "-P", b_.address, a_.configPath});
    if (caller > 0) {
      std::optional<int> status = WaitUntil(caller, deadline);
      if (!status)
        Stop(caller);
      // B moves received files into its inbound before it logs "done".
      ok = status == 0 && WaitForLog(b_.logPath, "done (from " + a_.address + "@", deadline);
    }
    Stop(serverPid_);
    serverPid_ = -1;
  }
  // The transcript of both logs is filled in whether or not the transfer succeeded.
  if (transcript) {
    *transcript = "--- A (" + a_.logPath + ")\n" + ReadFile(a_.logPath) + "--- B (" + b_.logPath +
                  ")\n" + ReadFile(b_.logPath);
  }
  return ok;
}

void WriteZorvikConfig(const BinkdNode& node, const std::string& inbound,
                       const std::string& sections) {
  const std::string& d = node.root;
  // Creates every directory the configuration below names under the node's root.
  for (const char* sub : {"hold", "dupe", "netmail", "pass", "new", "tmp", "hatch"})
    MakeDirs(d + "/" + sub);
  // The inbound is a parameter rather than the node's own; the extra sections follow [MAIN] after
  // an empty line.
  WriteFile(d + "/ZORVIK.CFG",
            "[MAIN]\nHoldDir " + d + "/hold\nDupeDir " + d + "/dupe\n" +
                "SYSOP Sysop\nRAIDALIAS Zorvik\nDEFAULTORIGIN Node\nDEFAULTSUBJECT New files\n" +
                "ADDRESS " + node.address + "\nINBOUND " + inbound + "\nHatchDir " + d +
                "/hatch\nNETMAIL " + d + "/netmail\nMailerBase " + node.outbound +
                "\nPassthru " + d + "/pass\nNewAreas " + d + "/new\nTempDir " + d +
                "/tmp\nLOGFILE " + d + "/zorvik.log\n\n" + sections);
}

}  // namespace zorvik::test
