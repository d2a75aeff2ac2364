#include <string>

#include "core/file_utils.h"
#include "core/log.h"

namespace zorvik {

// A run that cannot tell or regain its directory would go on writing
// relative names into the wrong place, so both failures end the run.
WorkingDirectoryGuard::WorkingDirectoryGuard() {
  auto current = CurrentDirectory();
  if (!current) ReportFatal("Cannot determine the current directory");
  saved_ = *current;
}

WorkingDirectoryGuard::~WorkingDirectoryGuard() {
  std::string err;
  if (!ChangeDirectory(saved_, &err)) {
    ReportFatal(std::string("Cannot return to directory '") + saved_ + "': " + err);
  }
}

}  // namespace zorvik
