// The program's entry: start-up, the single-instance lock, command
// recognition and the fixed order in which the commands of one invocation
// run. Returns the process exit code.
#ifndef ZORVIK_APP_RUN_MAIN_H_
#define ZORVIK_APP_RUN_MAIN_H_

namespace zorvik {

int RunMain(int argc, char** argv);

}  // namespace zorvik

#endif  // ZORVIK_APP_RUN_MAIN_H_
