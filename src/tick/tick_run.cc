// Placeholder until the tick run lands.
#include "app/commands.h"

namespace zorvik {

void TickRun(bool) {}

}  // namespace zorvik
