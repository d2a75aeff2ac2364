// The two storage formats behind MsgBaseOpenArea, and the library state they
// share. Internal to the message-base library.
#ifndef ZORVIK_MSGBASE_FORMATS_H_
#define ZORVIK_MSGBASE_FORMATS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "msgbase/msgbase.h"

namespace zorvik {

// The zone a type 1 message has when no INTL line names one.
std::uint16_t MsgBaseDefaultZone();

// Reports damage through the reporter in use.
void ReportMsgBaseDamage(std::string_view text);

// echomail: new messages get no INTL/FMPT/TOPT lines.
std::unique_ptr<AreaHandle> OpenStoredMessageArea(const std::string& dir, bool create,
                                                  bool echomail);
std::unique_ptr<AreaHandle> OpenSquishArea(const std::string& basePath, bool create);

}  // namespace zorvik

#endif  // ZORVIK_MSGBASE_FORMATS_H_
