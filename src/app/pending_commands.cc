// Commands whose implementation has not landed yet start nothing. Each
// definition moves to its subsystem when that command is built.
#include "app/commands.h"

namespace zorvik {

void ResumeRun() {}
void ScanRun() {}
void SendCommand(int, char**) {}
void HatchCommand(int, char**) {}

}  // namespace zorvik
