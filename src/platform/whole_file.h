// A whole file read with a mark of what it looked like, so that its bytes
// can be taken again later without a second read while it is unchanged;
// and a whole file replaced from pieces, so that a long file made mostly of
// bytes already held is written without a copy of itself.
#ifndef ZORVIK_PLATFORM_WHOLE_FILE_H_
#define ZORVIK_PLATFORM_WHOLE_FILE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"

namespace zorvik {

// What a whole file looked like when it was read, to tell later whether the
// bytes read are still its contents.
struct FileChangeMark {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  std::int64_t readStartNs = 0;  // the coarse wall clock when the read began
  bool operator==(const FileChangeMark&) const = default;
};

// ReadWholeFile, with the file's mark (links followed) in *mark.
std::optional<std::string> ReadWholeFileMarked(const std::string& path, FileChangeMark* mark,
                                               std::string* err = nullptr);

// Whether path still names the very file that the read marked, unchanged
// since: the same inode, size and times, and last changed before the clock
// tick in which the read began (else a change after the read could have
// left the times as they were). false whenever that cannot be vouched for;
// the caller then reads the file again.
bool StillTheFileRead(const std::string& path, const FileChangeMark& mark);

// Writes pieces to the file being made, one after the other with writev;
// false when a write failed (errno tells why).
using PiecesWriter = std::function<bool(const std::vector<std::string_view>& pieces)>;

// WriteFileAtomic for contents made while they are written, so that a long
// file needs neither a copy of itself nor a list of all its pieces: produce
// is called once, with the writer for the temporary file, and returns false
// when a write failed (the temporary file is then removed and the target
// left as it was). The pieces handed to one call of the writer need to stay
// good only during that call.
[[nodiscard]] bool WriteFileAtomicProduced(const std::string& path,
                                           const std::function<bool(const PiecesWriter&)>& produce,
                                           std::string* err = nullptr,
                                           const AtomicWriteOptions& options = {});

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_WHOLE_FILE_H_
