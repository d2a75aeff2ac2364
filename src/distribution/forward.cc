#include "distribution/forward.h"

namespace zorvik {

DownlinkFlags ParseDownlinkFlags(const std::optional<std::string>&) { return {}; }

std::string CutAddressText(std::string_view addressText) { return std::string(addressText); }

int ForwardFile(const ForwardJob&, const TicRecord&) { return 0; }

void ForwardRescanFiles(const std::vector<RescanFile>&, FidoAddress) {}

}  // namespace zorvik
