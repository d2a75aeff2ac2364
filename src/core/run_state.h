// Process-wide state of one run, shared by every command of an invocation.
//
// ConfigPath is built once at start from the current directory. Errorlevel is
// the bit set the commands OR into (2 announcement, 4 request, 8 file placed,
// 16 busy) and becomes the exit code. RunSerial is seeded once at start and
// advanced by the message writer for MSGID serials.
#ifndef ZORVIK_CORE_RUN_STATE_H_
#define ZORVIK_CORE_RUN_STATE_H_

#include <cstdint>
#include <ctime>
#include <string>

namespace zorvik {

extern std::string ConfigPath;
extern int Errorlevel;
extern std::uint32_t RunSerial;

inline constexpr int kErrorlevelAnnounce = 2;
inline constexpr int kErrorlevelRequest = 4;
inline constexpr int kErrorlevelImported = 8;
inline constexpr int kErrorlevelBusy = 16;

// The time in seconds rotated left by 4 bits as a 32-bit value, low 4 bits
// cleared.
std::uint32_t SeedRunSerial(std::time_t now);

// Restores the state of a fresh process (tests call it in SetUp).
void ResetRunState();

}  // namespace zorvik

#endif  // ZORVIK_CORE_RUN_STATE_H_
