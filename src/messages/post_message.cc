#include "messages/post_message.h"

#include <cstdio>

#include "core/run_state.h"
#include "msgbase/msgbase.h"
#include "platform/clock.h"

namespace zorvik {

const char kTearLine[] = "--- Zorvik/2 1.07 beta.2k";

namespace {

constexpr char kProgramId[] = "Zorvik/2 1.07 beta.2k";
constexpr char kAreaNotFound[] = "Area %s not found !\n";
constexpr char kCannotCreate[] = "Can't create Message ! \n";
constexpr std::uint32_t kSerialStep = 17;

}  // namespace

std::string ProgramIdWithDate() {
  // __DATE__ is "Mmm dd yyyy" with the day padded by a blank, the form the
  // banner prints.
  return std::string(kProgramId) + " " + __DATE__;
}

PostedMessage BuildPostedMessage(std::string_view fromName, std::string_view toName,
                                 std::string_view subject, FidoAddress origAddress,
                                 FidoAddress destAddress, bool killSent, const std::tm& localNow,
                                 std::uint32_t serial) {
  PostedMessage out;
  char msgid[96];
  std::snprintf(msgid, sizeof msgid, "\x01MSGID: %d:%d/%d.%d %08X", origAddress.zone,
                origAddress.net, origAddress.node, origAddress.point, serial);
  out.control = std::string(msgid) + "\x01PID: " + ProgramIdWithDate();

  MessageHeader& h = out.header;
  h.attributes = kMsgAttrLocal | kMsgAttrUniqueId;
  if (killSent)
    h.attributes |= kMsgAttrKillSent;
  SetHeaderText(&h.fromName, fromName);
  SetHeaderText(&h.toName, toName);
  SetHeaderText(&h.subject, subject);
  h.origAddress = origAddress;
  h.destAddress = destAddress;
  h.writtenStamp = PackStamp(localNow);
  h.arrivedStamp = h.writtenStamp;
  h.utcOffset = 0;
  h.replyToLink = 0;
  h.replyLinks.fill(0);
  h.uniqueId = serial;
  SetHeaderText(&h.fidoDate, FormatFidoDate(localNow));
  return out;
}

bool PostAreaMessage(std::string_view fromName, std::string_view toName, std::string_view subject,
                     std::string_view areaPath, std::string_view text, FidoAddress origAddress,
                     FidoAddress destAddress, bool killSent) {
  MsgBaseStartup(MsgBaseSettings{});

  std::string path(areaPath);
  MsgBaseType type = MsgBaseType::Msg;
  if (!path.empty() && path[0] == '$') {
    type = MsgBaseType::Squish;
    path.erase(0, 1);
  }
  std::unique_ptr<AreaHandle> area = MsgBaseOpenArea(path, kOpenCreate, type);
  if (area == nullptr) {
    std::printf(kAreaNotFound, std::string(areaPath).c_str());
    return false;
  }
  std::unique_ptr<MessageHandle> message = area->OpenMessage(MessageOpenMode::Create, 0);
  if (message == nullptr) {
    std::fputs(kCannotCreate, stdout);
    area->Close();
    return false;
  }

  std::uint32_t serial = RunSerial;
  RunSerial += kSerialStep;  // unsigned: wraps modulo 2^32
  PostedMessage posted = BuildPostedMessage(fromName, toName, subject, origAddress, destAddress,
                                            killSent, LocalTime(Now()), serial);

  // The stored control information carries its terminating zero.
  std::string_view control(posted.control.c_str(), posted.control.size() + 1);
  bool written =
      message->Write(posted.header, text, static_cast<std::uint32_t>(text.size()), control);
  message->Close();
  message.reset();
  area->Close();
  // A failed write is reported as a failure; the caller may go on regardless.
  return written;
}

}  // namespace zorvik
