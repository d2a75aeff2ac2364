// The one message writer: every netmail reply, the status message and the
// echomail announcements are written through PostAreaMessage.
//
// An area path beginning with '$' names a Squish base (the rest of the path);
// any other path names a directory of *.msg files, whose messages end their
// text with a zero byte. A folder named by NETMAIL holds netmail: its
// messages carry the INTL/FMPT/TOPT lines that zones and points need, with
// the main address's zone as the default zone; every other area is echomail
// and gets none. Each message takes its MSGID serial and uniqueId from
// TakeMessageSerial (serials 17 apart, never repeated on the node). Apart
// from that zero byte the writer adds nothing to the text: callers end it
// themselves with kTearLine and, for echomail, an origin line.
#ifndef ZORVIK_MESSAGES_POST_MESSAGE_H_
#define ZORVIK_MESSAGES_POST_MESSAGE_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "msgbase/msgbase.h"

namespace zorvik {

// "--- Zorvik/2 1.07 beta.2k", the tear line that ends every written message.
extern const char kTearLine[];
// "Zorvik/2 1.07 beta.2k" followed by a blank and the build date (Mmm dd yyyy).
std::string ProgramIdWithDate();

// Writes one message into the area that areaPath names (created when
// missing). text holds CR line ends. A netmail message (areaPath one of the
// NETMAIL folders or Squish bases) carries INTL (when a zone is not the
// main address's), and FMPT and TOPT for points, in its control information; replyMsgid, when not empty, gives the
// REPLY line of an answer; a text holding bytes above 127 gets a CHRS line
// with MainSettings.chrs. Returns true when it was written. When
// the area cannot be opened prints "Area %s not found !\n" (areaPath as
// given, '$' included); when no message can be created prints
// "Can't create Message ! \n"; nothing is logged then.
bool PostAreaMessage(std::string_view fromName, std::string_view toName, std::string_view subject,
                     std::string_view areaPath, std::string_view text, FidoAddress origAddress,
                     FidoAddress destAddress, bool killSent,
                     std::string_view replyMsgid = {});

// A message for PostAreaMessages: PostAreaMessage's arguments.
struct MessageToPost {
  std::string_view fromName;
  std::string_view toName;
  std::string_view subject;
  std::string_view text;
  FidoAddress origAddress;
  FidoAddress destAddress;
  bool killSent = false;
  std::string_view replyMsgid;
};

// Writes the messages into the area that areaPath names as PostAreaMessage
// writes each, in their order; a Squish base takes them in one append.
// Returns how many were written, from the first on.
std::size_t PostAreaMessages(std::string_view areaPath, const std::vector<MessageToPost>& messages);

// While one lives, messages posted to areaPath (spelt exactly so) are
// written through area, which its owner keeps open, instead of opening the
// area once more for each: the robot answers in the folder it scans.
class PostThroughOpenArea {
 public:
  PostThroughOpenArea(std::string_view areaPath, AreaHandle* area);
  ~PostThroughOpenArea();
  // The area posted through for areaPath, or nullptr.
  static AreaHandle* Find(std::string_view areaPath);
  PostThroughOpenArea(const PostThroughOpenArea&) = delete;
  PostThroughOpenArea& operator=(const PostThroughOpenArea&) = delete;

 private:
  std::string areaPath_;
  AreaHandle* area_;
  const PostThroughOpenArea* outer_;
};

// The control information of a message as PostAreaMessage completes it:
// INTL/FMPT/TOPT first for netmail (INTL when either zone differs from
// defaultZone), the REPLY line after the MSGID, the CHRS line last when
// text holds bytes above 127.
std::string CompleteControl(std::string_view control, const MessageHeader& header, bool netmail,
                            std::uint16_t defaultZone, std::string_view replyMsgid,
                            std::string_view text, std::string_view chrs);

// The value of the kludge keyword in control information
// ("\x01MSGID: 2:240/1 1234abcd" -> "2:240/1 1234abcd"); empty when it has none.
std::string ControlValue(std::string_view control, std::string_view keyword);

// PostAreaMessage with a serial the caller took from TakeMessageSerial
// (and put on record) beforehand.
bool PostAreaMessageWithSerial(std::string_view fromName, std::string_view toName,
                               std::string_view subject, std::string_view areaPath,
                               std::string_view text, FidoAddress origAddress,
                               FidoAddress destAddress, bool killSent, std::uint32_t serial);

// The highest message number of the area that areaPath names (0 when it is
// empty or cannot be opened).
std::uint32_t AreaHighestNumber(std::string_view areaPath);

// Whether the area holds a message whose MSGID carries serial, looking at
// the messages above highestNumber (and, as a Squish base renumbers after
// kills, a few below it).
bool AreaHoldsSerial(std::string_view areaPath, std::uint32_t serial,
                     std::uint32_t highestNumber);

// The library settings of this node: the main address's zone (2 without one)
// is the zone of a netmail message that carries no INTL line. Readers of the
// NETMAIL folders start the library with these too.
MsgBaseSettings NodeMsgBaseSettings();

// true when areaPath (a trailing '/' aside) is one of the NETMAIL folders or
// Squish bases ('$' and the base, as NETMAIL writes it).
bool IsNetmailFolder(std::string_view areaPath);

// What PostAreaMessage writes, built from its inputs, the local time and the
// serial: the header and the control information "\x01MSGID: ...\x01PID: ..."
// (without its terminating zero).
struct PostedMessage {
  MessageHeader header;
  std::string control;
};
PostedMessage BuildPostedMessage(std::string_view fromName, std::string_view toName,
                                 std::string_view subject, FidoAddress origAddress,
                                 FidoAddress destAddress, bool killSent, const std::tm& localNow,
                                 std::uint32_t serial);

}  // namespace zorvik

#endif  // ZORVIK_MESSAGES_POST_MESSAGE_H_
