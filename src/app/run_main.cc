#include "app/run_main.h"

#include <cstdio>

namespace zorvik {

int RunMain(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("Zorvik/2 1.07 beta.2k, \n");
  return 1;
}

}  // namespace zorvik
