// The TICs of one inbound directory, each read once per run: the text read
// before the first TIC is processed (for the file claims) is the text the
// TIC is processed from, unless the file changed in between.
#ifndef ZORVIK_TICK_INBOUND_TICS_H_
#define ZORVIK_TICK_INBOUND_TICS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tick/received_entry.h"

namespace zorvik {

// One TIC as read: its text, or why it could not be read.
struct InboundTic {
  std::string name;                 // as listed
  std::optional<std::string> text;  // nullopt: not read, or not kept (see kept)
  bool kept = false;                // text holds what was read
  int errnum = 0;                   // the open's errno when it could not be read
  FileStamp stamp;                  // of the file read, when kept
};

struct InboundTics {
  std::vector<InboundTic> tics;  // in the order of the names given
  FileClaims claims;
};

// The TICs of dir from one listing: the names matching "*.TIC" (any letter
// case) that are not hidden, in byte order, split into regular files and
// symbolic links to regular files; anything else is left out, as
// ListDirectory leaves it. Only an entry whose kind the listing does not
// tell is looked up on its own. nullopt (errno set) when dir cannot be read.
struct InboundListing {
  std::vector<std::string> tics;
  std::vector<std::string> links;
};
std::optional<InboundListing> ListInboundTics(const std::string& dir);

// Reads every named TIC of dir once (never through a link, none larger than
// kTicMaxFileBytes) and collects the file claims of the complete ones.
// Texts are kept up to keepBytes in all; the TICs beyond that are read
// again when their turn comes.
InboundTics ReadInboundTics(const std::string& dir, const std::vector<std::string>& names,
                            std::uint64_t keepBytes = std::uint64_t{64} << 20);

enum class TicPresence { Gone, Present };

// Before its turn: whether the TIC is still there as a regular file (an
// earlier TIC may have taken it along, or it was replaced by something
// else), and when its kept text no longer matches the file (changed or
// replaced since), the text read again. Drops the kept text on Gone.
TicPresence RefreshInboundTic(const std::string& dir, InboundTic* tic);

}  // namespace zorvik

#endif  // ZORVIK_TICK_INBOUND_TICS_H_
