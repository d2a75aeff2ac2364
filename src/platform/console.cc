#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zorvik {

bool DiscardStandardOutput(std::string* err) {
  std::fflush(stdout);
  int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devNull < 0) {
    if (err != nullptr)
      *err = std::string("cannot open /dev/null: ") + std::strerror(errno);
    return false;
  }
  // dup2 clears close-on-exec on the new descriptor 1, as a standard stream
  // should have.
  const int rc = ::dup2(devNull, STDOUT_FILENO);
  const int savedErrno = errno;
  ::close(devNull);
  if (rc < 0) {
    if (err != nullptr)
      *err = std::string("cannot redirect standard output: ") + std::strerror(savedErrno);
    return false;
  }
  return true;
}

}  // namespace zorvik
