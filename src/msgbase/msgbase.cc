/*
 * Keeps the library's process-wide state (the settings given at startup, the damage reporter and
 * the Squish lock wait) and the parts of AreaHandle that work the same for every format. The
 * default walk opens each message in number order, and the default append creates and writes
 * messages one at a time. MsgBaseOpenArea picks the opener for the base type. Only kOpenCreate
 * lets an opener create a missing area, and only type 1 is told whether the area is echomail.
 * Until MsgBaseStartup runs, the default-constructed settings apply, so the default zone is 2.
 */
#include "msgbase/msgbase.h"

#include "core/log.h"
#include "msgbase/formats.h"

namespace zorvik {

namespace {

MsgBaseSettings g_settings;
MsgBaseReporter g_reporter = nullptr;
int g_squishLockWait = kDefaultSquishLockWaitMilliseconds;

// The walk of an area without a faster way: each message opened in turn.
class OpeningWalk : public MessageWalk {
 public:
  OpeningWalk(AreaHandle* area, std::uint32_t first) : area_(area), next_(first) {}

  std::optional<ListedMessage> Next() override {
    // HighestNumber is read again on every step, so messages this handle creates during the walk
    // are still reached. If next_ wraps to 0 after 0xFFFFFFFF, the loop ends.
    for (; next_ != 0 && next_ <= area_->HighestNumber(); ++next_) {
      ListedMessage listed;
      listed.number = next_;
      // Numbers with no message, and messages whose header cannot be read, are skipped without
      // being listed. A message that opens is handed to the caller inside ListedMessage.
      listed.message = area_->OpenMessage(MessageOpenMode::ReadWrite, next_);
      MessageHeader header;
      if (listed.message == nullptr || !listed.message->Read(&header, 0, 0, nullptr, 0, nullptr))
        continue;
      listed.header = header;
      ++next_;  // 0 after the highest possible number: the walk is over
      return listed;
    }
    return std::nullopt;
  }

 private:
  AreaHandle* area_;
  std::uint32_t next_;
};

}  // namespace

std::unique_ptr<MessageWalk> AreaHandle::WalkMessages(std::uint32_t first) {
  // Message numbers start at 1, and a next_ of 0 would end the walk before its first step, so a
  // first of 0 is taken as 1.
  return std::make_unique<OpeningWalk>(this, first == 0 ? 1 : first);
}

std::size_t AreaHandle::AppendMessages(const std::vector<NewMessage>& messages) {
  std::size_t written = 0;
  for (const NewMessage& m : messages) {
    std::unique_ptr<MessageHandle> message = OpenMessage(MessageOpenMode::Create, 0);
    // The loop stops at the first failure. The count returned therefore covers the messages from
    // the first on, and the messages already written stay written.
    if (message == nullptr || !message->Write(m.header, m.text, m.totalTextLength, m.control))
      break;
    message->Close();
    ++written;
  }
  return written;
}

void MsgBaseStartup(const MsgBaseSettings& settings) {
  g_settings = settings;
}

void MsgBaseShutdown() {}

void SetMsgBaseReporter(MsgBaseReporter reporter) {
  g_reporter = reporter;
}

void SetSquishLockWait(int milliseconds) {
  // A negative wait is clamped, so -5 becomes 0.
  g_squishLockWait = milliseconds < 0 ? 0 : milliseconds;
}

int SquishLockWait() {
  return g_squishLockWait;
}

std::uint16_t MsgBaseDefaultZone() {
  return g_settings.defaultZone;
}

void ReportMsgBaseDamage(std::string_view text) {
  // A null reporter means nothing was set, or the default was restored with nullptr, so reports
  // then go to LogAndPrint.
  if (g_reporter != nullptr) {
    g_reporter(text);
  } else {
    LogAndPrint(text);
  }
}

std::unique_ptr<AreaHandle> MsgBaseOpenArea(const std::string& path, std::uint16_t mode,
                                            MsgBaseType type, MsgAreaKind kind) {
  // An empty path is refused before any format code runs.
  if (path.empty())
    return nullptr;
  // Any mode other than kOpenCreate opens the area without creating it; mode 0 on a missing
  // directory yields nullptr.
  bool create = mode == kOpenCreate;
  switch (type) {
    case MsgBaseType::Msg:
      return OpenStoredMessageArea(path, create, kind == MsgAreaKind::Echomail);
    case MsgBaseType::Squish:
      return OpenSquishArea(path, create);
  }
  // Reached only by a type value outside the enumerators.
  return nullptr;
}

}  // namespace zorvik
