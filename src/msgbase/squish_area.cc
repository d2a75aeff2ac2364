#include "msgbase/formats.h"
namespace zorvik {
std::unique_ptr<AreaHandle> OpenSquishArea(const std::string&, bool) { return nullptr; }
}  // namespace zorvik
