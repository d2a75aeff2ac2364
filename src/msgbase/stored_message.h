// The bytes of one FidoNet stored message (an "N.msg" file) and their
// translation to and from MessageHeader. Internal to the message-base library;
// pure functions over byte strings, so the file handling stays apart.
//
// File layout: a 190-byte header (names and subject zero-terminated, the date
// text, net/node of both ends, two packed stamps, reply links and the 16-bit
// attribute word), then the body. The body begins with the control lines
// ("\x01KLUDGE\r"), followed by the text. Zones and points are not in the
// header: INTL, FMPT and TOPT control lines carry them.
#ifndef ZORVIK_MSGBASE_STORED_MESSAGE_H_
#define ZORVIK_MSGBASE_STORED_MESSAGE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "msgbase/msgbase.h"

namespace zorvik {

inline constexpr std::size_t kStoredHeaderSize = 190;

struct StoredMessage {
  MessageHeader header;
  // The leading control lines as "\x01A\x01B", without the INTL line that
  // was applied and without FMPT and TOPT, whose content is in the header.
  std::string control;
  // strlen + 1 of all leading control lines as stored; 0 when there are none.
  std::uint32_t controlLength = 0;
  // Offset in the file where the text begins; the text runs to the end.
  std::size_t textStart = kStoredHeaderSize;
};

// Parses a whole message file. nullopt when it is shorter than its header.
std::optional<StoredMessage> ParseStoredMessage(std::string_view file, std::uint16_t defaultZone);

// The packed stamp from a date text in either FidoNet form ("15 Mar 24
// 12:34:56" or "Fri 15 Mar 24 12:34"); {0, 0} when it cannot be read.
PackedStamp ParseFidoDate(std::string_view text);

// The 190-byte header for header. For a rewrite, previous holds the bytes
// read from the file and previousHeader what they were read as: fields the
// caller left unchanged keep their exact bytes. For a new message both are
// empty / default.
std::string EncodeStoredHeader(const MessageHeader& header, std::string_view previous,
                               const MessageHeader& previousHeader);

// The whole file of a new message: header, the INTL/FMPT/TOPT lines that the
// addresses need (unless control already holds them, and never in echomail),
// the control lines and the text.
std::string BuildStoredMessage(const MessageHeader& header, std::string_view text,
                               std::string_view control, std::uint16_t defaultZone,
                               bool echomail = false);

}  // namespace zorvik

#endif  // ZORVIK_MSGBASE_STORED_MESSAGE_H_
