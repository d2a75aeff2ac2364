#include "msgbase/msgbase.h"

#include "core/log.h"
#include "msgbase/formats.h"

namespace zorvik {

namespace {

MsgBaseSettings g_settings;
MsgBaseReporter g_reporter = nullptr;
int g_squishLockWait = kDefaultSquishLockWaitMilliseconds;

}  // namespace

void MsgBaseStartup(const MsgBaseSettings& settings) {
  g_settings = settings;
}

void MsgBaseShutdown() {}

void SetMsgBaseReporter(MsgBaseReporter reporter) {
  g_reporter = reporter;
}

void SetSquishLockWait(int milliseconds) {
  g_squishLockWait = milliseconds < 0 ? 0 : milliseconds;
}

int SquishLockWait() {
  return g_squishLockWait;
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
                                            MsgBaseType type, MsgAreaKind kind) {
  if (path.empty())
    return nullptr;
  bool create = mode == kOpenCreate;
  switch (type) {
    case MsgBaseType::Msg:
      return OpenStoredMessageArea(path, create, kind == MsgAreaKind::Echomail);
    case MsgBaseType::Squish:
      return OpenSquishArea(path, create);
  }
  return nullptr;
}

}  // namespace zorvik
