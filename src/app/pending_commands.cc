// Commands whose implementation has not landed yet start nothing. Each
// definition moves to its subsystem when that command is built.
#include "app/commands.h"

namespace zorvik {

void ChkOldRun() {}
void DescCommand(int, char**) {}
void MaxCommand(int, char**) {}
void QueryCommand(int, char**) {}
void LinkCommand(int, char**, bool) {}
void ListCommand(int, char**) {}

}  // namespace zorvik
