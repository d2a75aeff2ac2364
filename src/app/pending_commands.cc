// Commands whose implementation has not landed yet start nothing. Each
// definition moves to its subsystem when that command is built.
#include "app/commands.h"

namespace zorvik {

void ResumeRun() {}
void ChkOldRun() {}
void DescCommand(int, char**) {}
void MaxCommand(int, char**) {}
void QueryCommand(int, char**) {}
void LinkCommand(int, char**, bool) {}
void ListCommand(int, char**) {}
void SendCommand(int, char**) {}
void HatchCommand(int, char**) {}

}  // namespace zorvik
