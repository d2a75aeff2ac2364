// The area key KeepNewest: an area keeps at most this many of its listed
// files, the newest by arrival, beside the age rule of Outdated.
//
//   KeepNewest 10
//
// `chkold` takes the files of the area's FILES.BBS that lie beyond the
// newest N as it takes outdated ones: with the action of the area's
// Outdated key (Del, Kill or Move <tag>), or deleted when the area has no
// Outdated action. Arrival is the file's date, which the tick run sets when
// the file arrives (unless the area keeps the sender's date with TrueDate);
// of two files of one date, the one listed later in FILES.BBS is the newer.
#ifndef ZORVIK_CORE_KEEP_NEWEST_H_
#define ZORVIK_CORE_KEEP_NEWEST_H_

#include <cstddef>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

namespace zorvik {

// A KeepNewest value: a whole positive decimal number, blanks around it
// allowed. nullopt for anything else (the area then keeps all its files).
std::optional<long> ParseKeepNewest(std::string_view value);

// For files given by their dates in listing order: true for each that lies
// beyond the newest keep of them.
std::vector<bool> BeyondNewest(const std::vector<std::time_t>& dates, long keep);

}  // namespace zorvik

#endif  // ZORVIK_CORE_KEEP_NEWEST_H_
