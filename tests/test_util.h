// Shared fixtures of the unit and scenario tests: temporary directories,
// small file helpers and a runner for the built zorvik binary.
#ifndef ZORVIK_TESTS_TEST_UTIL_H_
#define ZORVIK_TESTS_TEST_UTIL_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::test {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string Sub(const std::string& relative) const;

 private:
  std::string path_;
};

// Writes contents to path, creating missing parent directories.
void WriteFile(const std::string& path, const std::string& contents);
// The whole file, or an empty string when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Names in a directory (not . and ..), sorted.
std::vector<std::string> ListDir(const std::string& dir);
// The entries of a HoldDir but the file base the program keeps there
// (zorvik.db and SQLite's -wal and -shm beside it).
std::vector<std::string> ListHoldDir(const std::string& dir);
void MakeDirs(const std::string& path);
// Replaces "\n" by "\r\n" (for expected text-file contents).
std::string Crlf(const std::string& text);
// The CR LF-ended lines of text, without their ends (a last line without
// one is left out).
std::vector<std::string> CrlfLines(const std::string& text);

// Configuration keys and values in file order.
using KeyValues = std::vector<std::pair<std::string, std::string>>;

// "key<separator>value\r\n" for every pair of base, with the keys of
// changes replaced (a value of "-" removes the key) or, when new, appended.
std::string ConfigLines(const KeyValues& base, const KeyValues& changes,
                        const std::string& separator);

struct RunResult {
  int exitCode = -1;     // exit status, or 128 + signal number
  std::string output;    // standard output and standard error together
  std::string errors;    // standard error alone, when asked for (output is then stdout alone)
};

// Runs the built zorvik binary with args in workDir, with ZORVIK_LOCK set to
// a lock file inside workDir (unless env names one) and the extra env entries.
// With separateErrors, standard error goes to RunResult::errors instead of
// into output.
RunResult RunZorvik(const std::string& workDir, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {},
                    bool separateErrors = false);

// What a refused command prints on standard error: its text, a line end
// when the text has none, and the line pointing to zorvik --help.
std::string Refused(const std::string& text);

// RunZorvik with the binary started by the program of wrapper and its
// arguments (e.g. strace with its options), which exits as the binary did.
RunResult RunZorvikUnder(const std::vector<std::string>& wrapper, const std::string& workDir,
                         const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {},
                         bool separateErrors = false);

// Path of the built binary, of the sample files in tests/data (fails the
// calling test's process when they are missing) and of the source tree.
std::string ZorvikBinary();
std::string ReferenceDir();
std::string SourceDir();

}  // namespace zorvik::test

#endif  // ZORVIK_TESTS_TEST_UTIL_H_
