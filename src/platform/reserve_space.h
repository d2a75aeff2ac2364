// Disk space taken for a file that will grow by appends.
#ifndef ZORVIK_PLATFORM_RESERVE_SPACE_H_
#define ZORVIK_PLATFORM_RESERVE_SPACE_H_

#include <cstdint>
#include <string>

namespace zorvik {

// Takes disk space for the first bytes of the regular file at path (never
// through a link), its size unchanged, where the file system can reserve:
// appends up to that size cannot fail for want of space later. false when
// the file cannot be opened or the room is not there; a file system that
// cannot reserve at all is no failure.
bool ReserveFileSpace(const std::string& path, std::uint64_t bytes);

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_RESERVE_SPACE_H_
