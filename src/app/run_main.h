// The program's entry: start-up, the single-instance lock, command
// recognition and the fixed order in which the commands of one invocation
// run. Returns the process exit code.
//
// RunMain reads the options before the command words (-h, -V/-v, -c FILE, -q),
// does the start-up (configuration path, banner, lock, run serial) and hands
// the command words to DispatchCommands with the real command entry
// points. DispatchCommands is separate so that tests can watch which
// commands start, with which arguments and in which order.
#ifndef ZORVIK_APP_RUN_MAIN_H_
#define ZORVIK_APP_RUN_MAIN_H_

namespace zorvik {

int RunMain(int argc, char** argv);

// The entry points of app/commands.h, as a table.
struct CommandEntries {
  void (*tickRun)(bool afterHatch);
  void (*resumeRun)();
  void (*scanRun)();
  void (*chkOldRun)();
  void (*descCommand)(int argc, char** argv);
  void (*maxCommand)(int argc, char** argv);
  void (*queryCommand)(int argc, char** argv);
  void (*linkCommand)(int argc, char** argv, bool link);
  void (*listCommand)(int argc, char** argv);
  void (*sendCommand)(int argc, char** argv);
  void (*hatchCommand)(int argc, char** argv);
  int (*checkCommand)();  // returns the exit code
  void (*listingCommand)(int argc, char** argv);
};

// The table of the real commands.
const CommandEntries& RealCommandEntries();

// Prints the usage text on standard error and returns 1 when there is no
// argument; reports "Command Error : %s \n" (standard error and the log,
// with the pointer to --help) and returns 1, running nothing, when a word is
// not recognised; returns the check's exit code for "check"; otherwise runs the
// recognised commands in the fixed order, prints the exit line (not when
// quiet), logs it and returns Errorlevel. argv[1] is upper-cased in place,
// and the commands see it so. argv holds no options: RunMain has taken them
// out.
int DispatchCommands(int argc, char** argv, const CommandEntries& commands, bool quiet = false);

}  // namespace zorvik

#endif  // ZORVIK_APP_RUN_MAIN_H_
