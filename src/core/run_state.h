// Process-wide state of one run, shared by every command of an invocation.
//
// ConfigPath is built once at start from the current directory. Errorlevel is
// the bit set the commands OR into (2 announcement, 4 request, 8 file placed,
// 16 busy, 32 work kept, 64 hook failed) and becomes the exit code. RunSerial is seeded once at start and
// advanced by the message writer for MSGID serials (TakeMessageSerial).
//
// Message serials never repeat on a node, across runs too: a tosser drops a
// message whose MSGID it has seen, and a serial must not come again within
// three years. The serials a run may hand out are put on record in HoldDir
// ("ZVSERIAL.DAT", one line "%08X": the first serial not yet handed out)
// before the first of them is used, a block at a time. The first message of
// a run starts at the later of the time-based seed and that record, so a
// run that wrote many messages a moment ago, a clock set back, or a run
// killed half-way never makes a later run reuse its serials. Serials compare
// in sequence order modulo 2^32, as they wrap.
#ifndef ZORVIK_CORE_RUN_STATE_H_
#define ZORVIK_CORE_RUN_STATE_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

extern std::string ConfigPath;
extern int Errorlevel;
extern std::uint32_t RunSerial;

inline constexpr int kErrorlevelAnnounce = 2;
inline constexpr int kErrorlevelRequest = 4;
inline constexpr int kErrorlevelImported = 8;
inline constexpr int kErrorlevelBusy = 16;
// Work kept for the next run: something failed that may pass (a read-only
// or full area, outbound or HoldDir, a journal or a delete that failed), and
// the input waits for the next run instead of being set aside.
inline constexpr int kErrorlevelKeptWork = 32;
inline constexpr char kKeptWorkFormat[] = "work kept for the next run: %s";
// An area's Exec program failed, could not start or was stopped at its time
// limit; the file it ran for stays imported.
inline constexpr int kErrorlevelHookFailed = 64;

// Consecutive messages take serials this far apart.
inline constexpr std::uint32_t kMessageSerialStep = 17;
// The file in HoldDir that keeps the serials on record.
inline constexpr char kSerialFileName[] = "ZVSERIAL.DAT";

// The time in seconds rotated left by 4 bits as a 32-bit value, low 4 bits
// cleared.
std::uint32_t SeedRunSerial(std::time_t now);

// true when serial a comes after b in sequence order (less than half the
// serial space ahead of it, modulo 2^32).
bool SerialAfter(std::uint32_t a, std::uint32_t b);

// Where a run whose seed is seed starts when recorded is the first serial
// not yet handed out (nullopt: nothing on record): the later of the two.
std::uint32_t FirstRunSerial(std::uint32_t seed, std::optional<std::uint32_t> recorded);

// The serial for the next message: RunSerial, which then grows by 17. The
// first call of a run moves RunSerial past the record in HoldDir; a call
// whose serial lies beyond the serials on record first records the next
// block. A record that cannot be read or written is logged once per run and
// the serial handed out all the same (a message is worth more than a
// possible repeat). Without HoldDir (no settings loaded) nothing is kept.
std::uint32_t TakeMessageSerial();

// ORs kErrorlevelKeptWork into Errorlevel and, the first time this cause
// comes up in the run, reports "Warning: work kept for the next run: " and
// cause on standard error and in the log (with -q too). cause names the
// path or node and the system's reason.
void KeepWorkForNextRun(std::string_view cause);
// Whether KeepWorkForNextRun was called in this run.
bool WorkKeptForNextRun();

// name inside HoldDir. A relative HoldDir is taken from the directory of
// ZORVIK.CFG, where the run started, whatever directory the run is in now.
// Empty when no HoldDir is set.
std::string HoldDirFile(std::string_view name);

// Restores the state of a fresh process (tests call it in SetUp).
void ResetRunState();

}  // namespace zorvik

#endif  // ZORVIK_CORE_RUN_STATE_H_
