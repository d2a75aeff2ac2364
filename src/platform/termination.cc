#include "platform/termination.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace zorvik {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The release list. Changed only with the signals blocked; the handler
// reads the strings' bytes and allocates nothing.
std::vector<std::string>& ReleaseList() {
  static std::vector<std::string> list;
  return list;
}

// Block depth of TerminationBlock, and the mask it restores.
int blockDepth = 0;
sigset_t savedMask;

void ReleaseAndEnd(int signalNumber) {
  for (const std::string& path : ReleaseList())
    (void)unlink(path.c_str());
  // End as the signal would have ended us: the parent sees the signal. It
  // is blocked while its handler runs, so it is let through first.
  (void)signal(signalNumber, SIG_DFL);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, signalNumber);
  (void)sigprocmask(SIG_UNBLOCK, &self, nullptr);
  (void)raise(signalNumber);
  _exit(128 + signalNumber);
}

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals)
    sigaddset(&set, sig);
  return set;
}

}  // namespace

void InstallReleaseOnTermination() {
  for (int sig : kSignals) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = ReleaseAndEnd;
    action.sa_mask = TerminationSignals();  // one handler at a time
    (void)sigaction(sig, &action, nullptr);
  }
}

TerminationBlock::TerminationBlock() {
  if (blockDepth++ == 0) {
    const sigset_t set = TerminationSignals();
    (void)sigprocmask(SIG_BLOCK, &set, &savedMask);
  }
}

TerminationBlock::~TerminationBlock() {
  if (--blockDepth == 0)
    (void)sigprocmask(SIG_SETMASK, &savedMask, nullptr);
}

void AddReleaseOnTermination(const std::string& path) {
  TerminationBlock block;
  std::vector<std::string>& list = ReleaseList();
  if (std::find(list.begin(), list.end(), path) == list.end())
    list.push_back(path);
}

void RemoveReleaseOnTermination(const std::string& path) {
  TerminationBlock block;
  std::erase(ReleaseList(), path);
}

std::size_t ReleaseOnTerminationCount() {
  return ReleaseList().size();
}

}  // namespace zorvik
