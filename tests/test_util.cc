/*
 * Helpers shared by the tests. TempDir makes a temporary directory and removes it again, first
 * detaching any mounts left below it if plain removal fails. There are small file and CR LF text
 * helpers, plus a builder for configuration text. RunZorvik is RunZorvikUnder without a wrapper.
 * That runner builds the child's environment from the parent's, adds a lock path inside workDir
 * and then the caller's overrides. The child's output goes to files in workDir, which the parent
 * reads back and deletes. ZORVIK_BIN and the other directory macros come from the build.
 */
#include "test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Declared so that RunZorvikUnder can copy the parent's environment into the one passed to execve.
extern char** environ;

namespace zorvik::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/zorvik-test-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable NUL-terminated buffer.
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

namespace {

// The mount points at or below dir in this process's mount namespace,
// deepest first. A test that mounts a RAM disk (tests/fault_util.h) does so
// in a namespace of its own, so only its own mounts are found here.
std::vector<std::string> MountsBelow(const std::string& dir) {
  std::vector<std::string> found;
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    // The fifth field is the mount point, blanks and the like as \ooo.
    std::istringstream fields(line);
    std::string field;
    // Reads whitespace-separated fields until field holds the fifth one.
    for (int i = 0; i < 5 && fields >> field; ++i) {
    }
    std::string point;
    for (std::size_t i = 0; i < field.size(); ++i) {
      // Turns each backslash and three octal digits into one character, e.g. "a\040b" becomes "a
      // b".
      if (field[i] == '\\' && i + 3 < field.size()) {
        point += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        point += field[i];
      }
    }
    // The "/" in the prefix test keeps a sibling such as dir + "x" from matching.
    if (point == dir || point.rfind(dir + "/", 0) == 0) found.push_back(point);
  }
  // Longest paths first, so nested mounts are detached before the mounts that contain them.
  std::sort(found.begin(), found.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return found;
}

}  // namespace

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overloads keep the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
  if (!ec) return;
  // A RAM disk mounted on the folder or below it keeps its mount point busy
  // (remove_all emptied it): detach it, then remove what is left.
  for (const std::string& point : MountsBelow(path_)) ::umount2(point.c_str(), MNT_DETACH);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Sub(const std::string& relative) const { return path_ + "/" + relative; }

void MakeDirs(const std::string& path) {
  std::error_code ec;
  // Errors are ignored, and directories that already exist are not an error.
  std::filesystem::create_directories(path, ec);
}

void WriteFile(const std::string& path, const std::string& contents) {
  auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) MakeDirs(parent.string());
  // Binary mode writes "\r\n" exactly as given; trunc replaces any earlier contents.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a dangling link counts as missing.
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListHoldDir(const std::string& dir) {
  std::vector<std::string> entries;
  for (std::string& name : ListDir(dir)) {
    // Leaves out the database file and SQLite's side files, whose presence depends on the
    // database's state, not on the files under test.
    if (name != "zorvik.db" && name != "zorvik.db-wal" && name != "zorvik.db-shm")
      entries.push_back(std::move(name));
  }
  return entries;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code form turns a missing directory into an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted because directory order is unspecified and tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Each LF gets a CR before it, e.g. "a\nb\n" becomes "a\r\nb\r\n".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::vector<std::string> CrlfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Example: "x\r\ny" gives {"x"}, since "y" has no CR LF after it.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string ConfigLines(const KeyValues& base, const KeyValues& changes,
                        const std::string& separator) {
  // Example: base {{"A","1"},{"B","2"}}, changes {{"B","-"},{"C","3"}} and separator " " give "A
  // 1\r\nC 3\r\n". Every line with a matching key is replaced, so a key listed twice in base
  // changes in both places.
  KeyValues lines = base;
  for (const auto& [key, value] : changes) {
    bool replaced = false;
    for (auto& line : lines) {
      if (line.first == key) {
        line.second = value;
        replaced = true;
      }
    }
    // A new key is appended even when its value is "-"; it is then dropped when the text is
    // written.
    if (!replaced) lines.emplace_back(key, value);
  }
  std::string text;
  for (const auto& [key, value] : lines) {
    if (value != "-") text += key + separator + value + "\r\n";
  }
  return text;
}

std::string ZorvikBinary() { return ZORVIK_BIN; }
std::string ReferenceDir() {
  // Without its sample files a message-base test would fail with asserts
  // that point anywhere but at the cause.
  if (!FileExists(std::string(ZORVIK_REFERENCE_DIR) + "/vectors/README.md")) {
    std::fprintf(stderr, "The test data is missing: %s\n", ZORVIK_REFERENCE_DIR);
    std::abort();
  }
  return ZORVIK_REFERENCE_DIR;
}
std::string SourceDir() { return ZORVIK_SOURCE_DIR; }

RunResult RunZorvik(const std::string& workDir, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, bool separateErrors) {
  return RunZorvikUnder({}, workDir, args, env, separateErrors);
}

RunResult RunZorvikUnder(const std::vector<std::string>& wrapper, const std::string& workDir,
                         const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, bool separateErrors) {
  RunResult result;
  std::string outPath = workDir + "/.zorvik-output";
  std::string errPath = workDir + "/.zorvik-errors";
  // The wrapper goes first, e.g. {"strace", "-f"} gives "strace -f <binary> args...".
  std::vector<std::string> argStrings = wrapper;
  argStrings.push_back(ZorvikBinary());
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> fullEnv;
  // Each entry is split at its first '=', so a value may itself contain '='.
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) fullEnv[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // This is set before the caller's entries are applied, so env can name another lock file.
  fullEnv["ZORVIK_LOCK"] = workDir + "/.zorvik.lock";
  for (const auto& [key, value] : env) fullEnv[key] = value;
  std::vector<std::string> envStrings;
  for (const auto& [key, value] : fullEnv) envStrings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // argv and envp are fully built before the fork, so the child only has to redirect its
  // descriptors and exec.
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    if (chdir(workDir.c_str()) != 0) _exit(126);
    int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    if (separateErrors) {
      int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (errFd < 0) _exit(126);
      dup2(errFd, 2);
      close(errFd);
    } else {
      dup2(fd, 2);
    }
    close(fd);
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, 0);
    // execve takes argv[0] as given, without a PATH search, and uses exactly envp instead of the
    // process environment.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A death by signal is reported as 128 plus the signal number, matching RunResult's exitCode
  // rule.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  result.output = ReadFile(outPath);
  // The capture files are deleted so they do not show among workDir's entries in later checks.
  std::remove(outPath.c_str());
  if (separateErrors) {
    result.errors = ReadFile(errPath);
    std::remove(errPath.c_str());
  }
  return result;
}

std::string Refused(const std::string& text) {
  std::string shown = text;
  // An empty text becomes a lone line end before the help line. Example: Refused("bad") gives
  // "bad\n(zorvik --help lists the commands and options)\n".
  if (shown.empty() || shown.back() != '\n')
    shown += '\n';
  return shown + "(zorvik --help lists the commands and options)\n";
}

}  // namespace zorvik::test
