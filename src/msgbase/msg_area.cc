#include "msgbase/formats.h"
namespace zorvik {
std::unique_ptr<AreaHandle> OpenStoredMessageArea(const std::string&, bool) { return nullptr; }
}  // namespace zorvik
