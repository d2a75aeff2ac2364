#include "app/run_main.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "core/address.h"
#include "core/log.h"
#include "core/run_state.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/instance_lock.h"

namespace zorvik {

namespace {

constexpr const char* kProgramName = "Zorvik/2";
constexpr const char* kVersion = "1.07 beta.2k";
constexpr const char* kConfigName = "ZORVIK.CFG";
constexpr const char* kNoCurrentDirectory = "Unable to locate current directory !";
constexpr const char* kWaitingForLock = ".. waiting for /SEM32/ZORVIK to clear \n";
constexpr int kLockRetryMilliseconds = 2000;
constexpr int kLockRetries = 500;

constexpr const char* kUsageLines[] = {
    "Zorvik/2 Command Argument(s) \n",
    "Commands:  \n\n",
    " scan      Scan netmailfolder(s) for requests\n",
    " tick      Scan inbound(s) for incomming TIC-files\n",
    " resume    Resume busy outbound(s), use with 'tick'\n",
    " chkold    Check all areas for outdated files\n",
    " desc      Insert areadescriptions from forward-list\n",
    " link      Link node(s) to area or group\n",
    " unlink    Unlink node(s) from area or group\n",
    " query     List of connected areas for node\n",
    " list      Display list of nodes or areas\n",
    " max       Generate Maximus FileArea.CTL\n",
    " send      Send file from area to node(s)\n",
    " hatch     Hatch file into area\n",
    " hatchtick Hatch file into area and start tick process\n",
    "\n",
};

struct CommandFlags {
  bool hatchTick = false;
  bool resume = false;
  bool scan = false;
  bool chkOld = false;
  bool tick = false;
  bool desc = false;
  bool max = false;
  bool query = false;
  bool link = false;
  bool unlink = false;
  bool list = false;
  bool send = false;
  bool hatch = false;
  bool ann = false;
};

void PrintBanner() {
  std::printf("%s %s, \n", kProgramName, kVersion);
  // __DATE__ is "Mmm dd yyyy" with the day padded by a blank, the form shown.
  std::printf("compiled %s %s\n", __DATE__, __TIME__);
  std::printf("\n");
}

void PrintUsage() {
  for (const char* line : kUsageLines)
    std::fputs(line, stdout);
}

// Waits for the lock in fixed steps; after the last try the run goes on
// without it rather than never running again because of a stuck holder.
void TakeInstanceLock(InstanceLock* lock) {
  const std::string path = InstanceLockPath();
  if (lock->TryAcquire(path))
    return;
  std::fputs(kWaitingForLock, stdout);
  // Shown at once even when the output goes to a file: the sysop watching a
  // cron log should see why nothing happens.
  std::fflush(stdout);
  for (int attempt = 0; attempt < kLockRetries; ++attempt) {
    SleepMilliseconds(kLockRetryMilliseconds);
    if (lock->TryAcquire(path))
      return;
  }
}

void UpperCaseInPlace(char* word) {
  for (; *word != '\0'; ++word) {
    if (*word >= 'a' && *word <= 'z')
      *word = static_cast<char>(*word - 'a' + 'A');
  }
}

// The commands that stand alone as the first word and take arguments.
// Returns true when the first word is one of them.
bool RecognizeStandAlone(const char* first, CommandFlags* flags) {
  const struct {
    const char* word;
    bool CommandFlags::*flag;
  } words[] = {
      {"LINK", &CommandFlags::link},   {"UNLINK", &CommandFlags::unlink},
      {"DESC", &CommandFlags::desc},   {"MAX", &CommandFlags::max},
      {"ANN", &CommandFlags::ann},     {"QUERY", &CommandFlags::query},
      {"LIST", &CommandFlags::list},   {"SEND", &CommandFlags::send},
      {"HATCH", &CommandFlags::hatch}, {"HATCHTICK", &CommandFlags::hatchTick},
  };
  bool any = false;
  for (const auto& entry : words) {
    if (ContainsWord(first, entry.word)) {
      flags->*entry.flag = true;
      any = true;
    }
  }
  return any;
}

// The unattended commands, any number in any order. Returns the first word
// that is none of them, or nullptr when all are.
const char* RecognizeUnattended(int argc, char** argv, CommandFlags* flags) {
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (EqualsNoCase(word, "SCAN")) {
      flags->scan = true;
    } else if (EqualsNoCase(word, "TICK")) {
      flags->tick = true;
    } else if (EqualsNoCase(word, "CHKOLD")) {
      flags->chkOld = true;
    } else if (EqualsNoCase(word, "RESUME")) {
      flags->resume = true;
    } else {
      return argv[i];
    }
  }
  return nullptr;
}

void RunCommands(const CommandFlags& flags, int argc, char** argv, const CommandEntries& commands) {
  bool tick = flags.tick;
  if (flags.hatchTick) {
    commands.hatchCommand(argc, argv);
    tick = true;
  }
  if (flags.resume)
    commands.resumeRun();
  if (flags.scan)
    commands.scanRun();
  if (flags.chkOld)
    commands.chkOldRun();
  if (tick)
    commands.tickRun(flags.hatchTick);
  if (flags.desc)
    commands.descCommand(argc, argv);
  if (flags.max)
    commands.maxCommand(argc, argv);
  if (flags.query)
    commands.queryCommand(argc, argv);
  if (flags.link)
    commands.linkCommand(argc, argv, true);
  if (flags.unlink)
    commands.linkCommand(argc, argv, false);
  if (flags.list)
    commands.listCommand(argc, argv);
  if (flags.send)
    commands.sendCommand(argc, argv);
  if (flags.hatch)
    commands.hatchCommand(argc, argv);
}

}  // namespace

int RunMain(int argc, char** argv) {
  std::optional<std::string> currentDir = CurrentDirectory();
  if (!currentDir)
    ReportFatal(kNoCurrentDirectory);
  ConfigPath = *currentDir + "/" + kConfigName;

  PrintBanner();

  // Held until the process ends; the kernel drops it however the run ends.
  static InstanceLock instanceLock;
  TakeInstanceLock(&instanceLock);

  RunSerial = SeedRunSerial(Now());

  return DispatchCommands(argc, argv, RealCommandEntries());
}

const CommandEntries& RealCommandEntries() {
  static const CommandEntries entries = {
      TickRun,      ResumeRun,   ScanRun,     ChkOldRun,   DescCommand,  MaxCommand,
      QueryCommand, LinkCommand, ListCommand, SendCommand, HatchCommand,
  };
  return entries;
}

int DispatchCommands(int argc, char** argv, const CommandEntries& commands) {
  if (argc < 2) {
    PrintUsage();
    return 1;
  }

  UpperCaseInPlace(argv[1]);
  CommandFlags flags;
  bool standAlone = argc >= 3 && RecognizeStandAlone(argv[1], &flags);
  if (!standAlone) {
    if (const char* unknown = RecognizeUnattended(argc, argv, &flags)) {
      std::printf("Command Error : %s \n", unknown);
      return 1;
    }
  }

  RunCommands(flags, argc, argv, commands);

  std::printf("\n.... exit with errorlevel : %d\n", Errorlevel);
  return Errorlevel;
}

}  // namespace zorvik
