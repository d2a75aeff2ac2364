#include "msgbase/msgbase.h"

#include "core/log.h"
#include "msgbase/formats.h"

namespace zorvik {

namespace {

MsgBaseSettings g_settings;
MsgBaseReporter g_reporter = nullptr;

}  // namespace

void MsgBaseStartup(const MsgBaseSettings& settings) {
  g_settings = settings;
}

void MsgBaseShutdown() {}

void SetMsgBaseReporter(MsgBaseReporter reporter) {
  g_reporter = reporter;
}

std::uint16_t MsgBaseDefaultZone() {
  return g_settings.defaultZone;
}

void ReportMsgBaseDamage(std::string_view text) {
  if (g_reporter != nullptr) {
    g_reporter(text);
  } else {
    LogAndPrint(text);
  }
}

std::unique_ptr<AreaHandle> MsgBaseOpenArea(const std::string& path, std::uint16_t mode,
                                            MsgBaseType type) {
  if (path.empty())
    return nullptr;
  bool create = mode == kOpenCreate;
  switch (type) {
    case MsgBaseType::Msg:
      return OpenStoredMessageArea(path, create);
    case MsgBaseType::Squish:
      return OpenSquishArea(path, create);
  }
  return nullptr;
}

}  // namespace zorvik
