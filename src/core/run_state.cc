#include "core/run_state.h"

namespace zorvik {

std::string ConfigPath;
int Errorlevel = 0;
std::uint32_t RunSerial = 0;

std::uint32_t SeedRunSerial(std::time_t now) {
  auto seconds = static_cast<std::uint32_t>(now);
  std::uint32_t rotated = (seconds << 4) | (seconds >> 28);
  return rotated & ~std::uint32_t{0xF};
}

void ResetRunState() {
  ConfigPath.clear();
  Errorlevel = 0;
  RunSerial = 0;
}

}  // namespace zorvik
