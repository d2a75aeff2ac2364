// Files this process must not leave behind when it is told to stop.
//
// While it appends to a node's flow file the program holds the node's busy
// flag, a file the mailer honours: left behind, it keeps the mailer away
// from the node. SIGTERM (systemd stopping a unit), SIGINT (Ctrl-C) and
// SIGHUP (a closed terminal) therefore remove every file on the release
// list and then end the process by the same signal, as a kill would: all
// else the run was doing is finished by the next run, like after a kill.
//
//   InstallReleaseOnTermination();          // once, at start
//   {
//     TerminationBlock block;               // no signal in between
//     create the flag; AddReleaseOnTermination(path);
//   }
//   ...
//   { TerminationBlock block; remove it; RemoveReleaseOnTermination(path); }
//
// The handler only reads the list, and the list is only changed while the
// signals are blocked, so the handler never sees it half-changed; it calls
// nothing but unlink(), signal() and raise(), which are async-signal-safe.
#ifndef ZORVIK_PLATFORM_TERMINATION_H_
#define ZORVIK_PLATFORM_TERMINATION_H_

#include <string>

namespace zorvik {

// Installs the handler for SIGTERM, SIGINT and SIGHUP (a signal that is
// ignored, as nohup leaves SIGHUP, stays ignored). Safe to call again.
void InstallReleaseOnTermination();

// Puts path on the release list (once, however often it is added), or takes
// it off. Callers that create or remove the file hold a TerminationBlock
// around both steps, so that no signal falls between them.
void AddReleaseOnTermination(const std::string& path);
void RemoveReleaseOnTermination(const std::string& path);

// How many paths the list holds (tests).
std::size_t ReleaseOnTerminationCount();

// Blocks SIGTERM, SIGINT and SIGHUP while it lives; a signal that comes
// meanwhile is handled when it ends. Nests.
class TerminationBlock {
 public:
  TerminationBlock();
  ~TerminationBlock();
  TerminationBlock(const TerminationBlock&) = delete;
  TerminationBlock& operator=(const TerminationBlock&) = delete;
};

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_TERMINATION_H_
