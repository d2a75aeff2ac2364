#include "app/run_main.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/check_command.h"
#include "admin/file_base_commands.h"
#include "app/commands.h"
#include "core/config_check.h"
#include "core/address.h"
#include "core/build_time.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/version.h"
#include "filebase/file_base.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/instance_lock.h"
#include "platform/termination.h"
#include "platform/test_seams.h"

namespace zorvik {

namespace {

constexpr const char* kProgramName = "Zorvik/2";
constexpr const char* kVersion = "1.07 beta.2k";
constexpr const char* kConfigName = "ZORVIK.CFG";
constexpr const char* kNoCurrentDirectory = "Unable to locate current directory !";
constexpr const char* kWaitingForLock = ".. waiting for %s to clear";
constexpr const char* kLockStillHeld =
    "The lock file %s is still held by another process after %d tries, %d ms apart; this run "
    "stops";
constexpr const char* kCommandError = "Command Error : %s \n";
constexpr const char* kNoCommand = "No command given";
constexpr const char* kConfigEnvironment = "ZORVIK_CONFIG";
// Where a Debian system keeps the configuration when no other is named.
constexpr const char* kSystemConfigDir = "/etc/ftn/zorvik";
constexpr const char* kExitLine = "\n.... exit with errorlevel : %d\n";
constexpr const char* kExitLogLine = "Exit with errorlevel %d";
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
    " check     Check the configuration and report its problems\n",
    " listing   Write ALLFILES.TXT, NEWFILES.TXT and the web listing [DIR]\n",
    " reindex   Rebuild the file base from the areas\n",
    " find      Find files by words of their names and descriptions\n",
    " recent    Files arrived in the last DAYS (7) [in AREA]\n",
    " stats     Files and bytes per uplink and downlink over DAYS (30)\n",
    "\n",
    "Options (before the command):\n",
    " -c FILE       Configuration file (default: $ZORVIK_CONFIG, else ZORVIK.CFG\n",
    "               in the current directory, else /etc/ftn/zorvik/ZORVIK.CFG);\n",
    "               relative paths in it are taken from the file's directory\n",
    " -q            Quiet: no banner, no progress lines, no exit line\n",
    " -h, --help    Show this text\n",
    " -V, -v, --version  Show the version\n",
    "\n",
};

// What the options before the command words ask for.
struct CommandLineOptions {
  bool help = false;
  bool version = false;
  bool quiet = false;
  std::optional<std::string> configFile;
  int firstWord = 1;  // index of the first command word in argv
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
  bool check = false;
  bool listing = false;
  bool fileBase = false;  // reindex, find, recent, stats

  // Only the unattended commands, whose output is all progress (hatchtick
  // too: a script's hatch followed by a tick run).
  bool OnlyUnattended() const {
    return !desc && !max && !query && !link && !unlink && !list && !send && !hatch && !ann &&
           !check && !fileBase;
  }
};

void PrintBanner() {
  std::printf("%s %s, \n", kProgramName, kVersion);
  std::printf("compiled %s %s\n", kBuildDate, kBuildTime);
  std::printf("\n");
}

void PrintUsage(std::FILE* stream) {
  std::fflush(stdout);
  for (const char* line : kUsageLines)
    std::fputs(line, stream);
  std::fflush(stream);
}

// The number a test build may set through the environment, else fallback.
int TestSeamOr(const char* name, int fallback) {
  const std::optional<long long> value = TestSeamNumber(name);
  return value && *value <= 1000000 ? static_cast<int>(*value) : fallback;
}

// Waits for the lock in fixed steps. The holder of a flock is always alive,
// so a lock still held after the last try means a run that hangs: this one
// stops rather than working beside it. A lock file that cannot be made stops
// the run at once.
void TakeInstanceLock(InstanceLock* lock, bool quiet) {
  const std::string path = InstanceLockPath();
  std::string err;
  LockAttempt attempt = lock->TryLock(path, &err);
  if (attempt == LockAttempt::Acquired)
    return;
  if (attempt == LockAttempt::Failed)
    ReportFatal("Cannot create the lock file " + err);
  const std::string waiting = FormatText(kWaitingForLock, path.c_str());
  WriteLog(waiting);
  if (!quiet) {
    std::fputs((waiting + " \n").c_str(), stdout);
    // Shown at once even when the output goes to a file: the sysop watching a
    // cron log should see why nothing happens.
    std::fflush(stdout);
  }
  const int retries = TestSeamOr("ZORVIK_TEST_LOCK_TRIES", kLockRetries);
  const int retryMilliseconds = TestSeamOr("ZORVIK_TEST_LOCK_RETRY_MS", kLockRetryMilliseconds);
  for (int tries = 0; tries < retries; ++tries) {
    SleepMilliseconds(retryMilliseconds);
    attempt = lock->TryLock(path, &err);
    if (attempt == LockAttempt::Acquired)
      return;
    if (attempt == LockAttempt::Failed)
      ReportFatal("Cannot create the lock file " + err);
  }
  ReportFatal(FormatText(kLockStillHeld, path.c_str(), retries, retryMilliseconds));
}

// Reads the options that stand before the command words. false, with the
// message in *err, for an unknown option or a -c without a file name.
bool ParseOptions(int argc, char** argv, CommandLineOptions* options, std::string* err) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() < 2 || arg.front() != '-')
      break;
    if (arg == "-h" || arg == "--help") {
      options->help = true;
    } else if (arg == "-V" || arg == "-v" || arg == "--version") {
      options->version = true;
    } else if (arg == "-q") {
      options->quiet = true;
    } else if (arg == "-c") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        *err = "Option -c needs the name of the configuration file";
        return false;
      }
      options->configFile = argv[++i];
    } else if (arg.substr(0, 2) == "-c") {
      options->configFile = std::string(arg.substr(2));
    } else {
      *err = "Unknown option : " + std::string(arg);
      return false;
    }
  }
  options->firstWord = i;
  return true;
}

// An absolute path: relative ones are taken from base.
std::string Absolute(const std::string& base, const std::string& path) {
  if (path.empty() || path.front() == '/')
    return path;
  return JoinPath(base, path);
}

// Makes the log known before the configuration is read for the commands, so
// that a refused command and the lock's troubles reach it too. Quiet: a
// configuration that cannot be read is reported by the command that needs it.
// The bytes read are kept for the load under the lock, which takes them
// only when the file is still the very one read (the run that holds the
// lock now may still change it); else it reads the file again.
void LearnLogFile() {
  if (MainSettings.logFile)
    return;
  const std::optional<std::string> logFile = ProfilePeekValue(ConfigPath, "MAIN", "LOGFILE");
  if (logFile && !logFile->empty())
    MainSettings.logFile = Absolute(DirName(ConfigPath), *logFile);
}

// Sets ConfigPath. Without a named file it is ZORVIK.CFG in the current
// directory when there is one, else /etc/ftn/zorvik/ZORVIK.CFG. A named file
// (-c or $ZORVIK_CONFIG, or the one in /etc) makes its
// directory the current one, so that every relative path inside it (the
// directories, the areas, the message bases, the log) means the same thing
// as when the program is started next to the file. File names that the
// command line gives to max and desc keep meaning the directory the command
// was typed in.
void SetUpConfigPath(const CommandLineOptions& options, std::vector<std::string>* words) {
  std::optional<std::string> currentDir = CurrentDirectory();
  if (!currentDir)
    ReportFatal(kNoCurrentDirectory);
  std::optional<std::string> named = options.configFile;
  if (!named) {
    const char* fromEnv = std::getenv(kConfigEnvironment);
    if (fromEnv != nullptr && *fromEnv != '\0')
      named = fromEnv;
  }
  if (!named) {
    // ZORVIK.CFG beside the sysop first, as it always was; else the one of
    // the system, whose directory then holds its relative paths. Without
    // that directory the path is only named: the command that reads the
    // file reports it missing.
    if (FindPathNoCase(*currentDir, kConfigName)) {
      ConfigPath = *currentDir + "/" + kConfigName;
      return;
    }
    if (!IsDirectory(kSystemConfigDir)) {
      ConfigPath = JoinPath(kSystemConfigDir, kConfigName);
      return;
    }
    named = JoinPath(kSystemConfigDir, kConfigName);
  }
  ConfigPath = Absolute(*currentDir, *named);
  if (words->size() >= 3) {
    const std::string command = ToUpperAscii((*words)[1]);
    if (command == "MAX" || command == "DESC" || command == "LISTING")
      (*words)[2] = Absolute(*currentDir, (*words)[2]);
    for (std::size_t i = 3; command == "DESC" && i < words->size(); ++i) {
      std::string& word = (*words)[i];
      if (word.size() > 2 && word.compare(0, 2, "-o") == 0)
        word = "-o" + Absolute(*currentDir, word.substr(2));
    }
  }
  std::string err;
  const std::string configDir = DirName(ConfigPath);
  if (!ChangeDirectory(configDir, &err))
    ReportFatal("Cannot use the directory of the configuration file: " + err);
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

// Recognises the command words into *flags. Returns the first word that is
// none, or nullptr when all are. argv[1] is upper-cased in place.
const char* RecognizeCommands(int argc, char** argv, CommandFlags* flags) {
  UpperCaseInPlace(argv[1]);
  if (EqualsNoCase(argv[1], "CHECK") &&
      (argc == 2 || (argc == 3 && std::string_view(argv[2]) == "--strict"))) {
    flags->check = true;
    CheckStrict = argc == 3;
    return nullptr;
  }
  if (argc >= 3 && RecognizeStandAlone(argv[1], flags))
    return nullptr;
  if (EqualsNoCase(argv[1], "LISTING") && argc <= 3) {
    flags->listing = true;
    return nullptr;
  }
  if (IsFileBaseCommand(argv[1])) {
    flags->fileBase = true;
    return nullptr;
  }
  return RecognizeUnattended(argc, argv, flags);
}

// A command line that names no command, or a word that is none: the usage
// text, or "Command Error : WORD", on standard error and in the log (when
// known), with the pointer to --help. Returns the exit code, 1.
int RefuseCommandLine(const char* unknown) {
  if (unknown == nullptr) {
    WriteLog(kNoCommand);
    PrintUsage(stderr);
  } else {
    ReportRefusal(FormatText(kCommandError, unknown));
  }
  return 1;
}

void RunCommands(const CommandFlags& flags, int argc, char** argv, const CommandEntries& commands) {
  ConfigWarningsConcernRun = flags.tick || flags.hatchTick || flags.resume || flags.scan ||
                             flags.chkOld || flags.send || flags.hatch;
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
  if (flags.listing)
    commands.listingCommand(argc, argv);
  if (flags.fileBase)
    FileBaseCommand(argc, argv);
  FileBaseClose();
}

}  // namespace

int RunMain(int argc, char** argv) {
  CommandLineOptions options;
  std::string err;
  if (!ParseOptions(argc, argv, &options, &err)) {
    std::fprintf(stderr, "%s\n%s", err.c_str(), kHelpPointer);
    return 1;
  }
  if (options.version) {
    std::printf("%s %s (%s %s)\n", kPackageName, kPackageVersion, kProgramName, kVersion);
    return 0;
  }
  if (options.help) {
    PrintUsage(stdout);
    return 0;
  }

  // The commands see argv[1] as the command word, as without options.
  std::vector<std::string> words = {argc > 0 ? argv[0] : kPackageName};
  for (int i = options.firstWord; i < argc; ++i)
    words.emplace_back(argv[i]);
  SetUpConfigPath(options, &words);
  std::vector<char*> wordPointers;
  for (std::string& word : words)
    wordPointers.push_back(word.data());
  wordPointers.push_back(nullptr);
  const int wordCount = static_cast<int>(words.size());
  char** wordVector = wordPointers.data();

  if (!options.quiet)
    PrintBanner();
  CommandFlags flags;
  const char* unknown = nullptr;
  if (wordCount < 2 || (unknown = RecognizeCommands(wordCount, wordVector, &flags))) {
    LearnLogFile();
    return RefuseCommandLine(unknown);
  }
  // The check only reads, and writes nothing, not even the log.
  if (!flags.check)
    LearnLogFile();
  // Under -q a cron run of the unattended commands prints nothing at all;
  // what it did is in the log, and errors still reach standard error.
  if (options.quiet && flags.OnlyUnattended() && !DiscardStandardOutput(&err))
    ReportWarning(err);

  // Held until the process ends; the kernel drops it however the run ends.
  // The check must not wait for a long tick run.
  static InstanceLock instanceLock;
  if (!flags.check)
    TakeInstanceLock(&instanceLock, options.quiet);

  // A stop by SIGTERM, SIGINT or SIGHUP gives back the busy flags held.
  InstallReleaseOnTermination();
  RunSerial = SeedRunSerial(Now());

  return DispatchCommands(wordCount, wordVector, RealCommandEntries(), options.quiet);
}

const CommandEntries& RealCommandEntries() {
  static const CommandEntries entries = {
      TickRun,      ResumeRun,   ScanRun,     ChkOldRun,   DescCommand,  MaxCommand,
      QueryCommand, LinkCommand, ListCommand, SendCommand, HatchCommand, CheckCommand,
      ListingCommand,
  };
  return entries;
}

int DispatchCommands(int argc, char** argv, const CommandEntries& commands, bool quiet) {
  CommandFlags flags;
  if (argc < 2)
    return RefuseCommandLine(nullptr);
  if (const char* unknown = RecognizeCommands(argc, argv, &flags))
    return RefuseCommandLine(unknown);
  // The check reports through its exit code and changes nothing, not even
  // the log.
  if (flags.check)
    return commands.checkCommand();

  RunCommands(flags, argc, argv, commands);

  if (!quiet)
    std::printf(kExitLine, Errorlevel);
  WriteLog(FormatText(kExitLogLine, Errorlevel));
  return Errorlevel;
}

}  // namespace zorvik
