// The message-base library: message areas of two storage formats behind one
// interface.
//
// Base type 1 is a directory of FidoNet stored messages, one "N.msg" file per
// message, where a message number is the file number: a kill deletes the file
// and renumbers nothing, a new message takes the highest number + 1 and never
// number 1 (tossers keep their high-water mark there). Zones and points travel
// in INTL/FMPT/TOPT control lines, which the writer adds and the reader
// applies. Base type 2 is a Squish base: the path names "PATH.sqd" (frames),
// "PATH.sqi" (index) and the lastread file "PATH.sql", which is left alone.
// Squish numbers run 1..n without gaps and shift down after a kill; every
// message keeps a unique id that is never given again. An area opened as
// echomail gets no INTL, FMPT or TOPT lines from the writer: a tosser would
// pass them on into the echo. Both formats are read
// and written byte-compatibly with other FidoNet software; existing files are
// found without regard to letter case, new ones get lower-case names.
//
// Calling sequence:
//
//   MsgBaseStartup(MsgBaseSettings{});            // may be repeated
//   auto area = MsgBaseOpenArea(path, kOpenCreate, MsgBaseType::Squish);
//   auto msg = area->OpenMessage(MessageOpenMode::Create, 0);
//   msg->Write(header, text, text.size(), control);
//   msg.reset(); area.reset();                    // closes (or Close())
//
// A MessageHandle must be closed before the AreaHandle it came from. An area
// may be open through several handles at once (replies are written into the
// folder being scanned); every Squish operation re-reads the base from disk.
//
// A reader that looks at every header (the robot looking for requests) walks
// the area instead of opening each message:
//
//   auto walk = area->WalkMessages(1);
//   while (std::optional<ListedMessage> m = walk->Next()) ...
//
// A walk reads ahead in big blocks, so it sees the area as it was when the
// block was read; after a change through any handle, begin a new walk.
//
// Damaged bases (truncated files, an index pointing past the end, frames with
// a wrong id, messages shorter than their header, lengths beyond the file) are
// reported through the reporter (by default LogAndPrint) once per operation
// that meets them; that operation fails, the others go on. The library never
// writes into a frame or file it could not read and validate first.
//
// Writes are not fsynced one by one. While deferred sync is on
// (platform/fs.h), every file written or removed is noted, and the caller's
// SyncDeferredWrites makes them durable together: the robot flushes a
// batch's replies once, and the Received marks once.
#ifndef ZORVIK_MSGBASE_MSGBASE_H_
#define ZORVIK_MSGBASE_MSGBASE_H_

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"

namespace zorvik {

// Attribute bits of MessageHeader.attributes. The low 16 bits are the FidoNet
// attribute word, the only part a type 1 base keeps.
inline constexpr std::uint32_t kMsgAttrPrivate = 0x0001;
inline constexpr std::uint32_t kMsgAttrReceived = 0x0004;
inline constexpr std::uint32_t kMsgAttrKillSent = 0x0080;
inline constexpr std::uint32_t kMsgAttrLocal = 0x0100;
// Tells the library that uniqueId is valid; a Squish base keeps its own id.
inline constexpr std::uint32_t kMsgAttrUniqueId = 0x20000;

// A DOS packed date and time (see PackStamp).
struct PackedStamp {
  std::uint16_t date = 0;  // bits 0-4 day, 5-8 month, 9-15 years since 1980
  std::uint16_t time = 0;  // bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours

  friend bool operator==(const PackedStamp&, const PackedStamp&) = default;
};

// The message header exchanged with the library; EncodeMessageHeader gives its
// 238-byte little-endian form, which a Squish frame stores verbatim. Text
// fields are zero-padded; a value that fills its field has no zero.
struct MessageHeader {
  std::uint32_t attributes = 0;
  std::array<char, 36> fromName{};
  std::array<char, 36> toName{};
  std::array<char, 72> subject{};
  FidoAddress origAddress;
  FidoAddress destAddress;
  PackedStamp writtenStamp;
  PackedStamp arrivedStamp;
  std::int16_t utcOffset = 0;
  std::uint32_t replyToLink = 0;
  std::array<std::uint32_t, 9> replyLinks{};
  std::uint32_t uniqueId = 0;
  std::array<char, 20> fidoDate{};  // "01 Jan 01  00:00:00" and a zero

  friend bool operator==(const MessageHeader&, const MessageHeader&) = default;
};

inline constexpr std::size_t kMessageHeaderSize = 238;

std::array<std::uint8_t, kMessageHeaderSize> EncodeMessageHeader(const MessageHeader& header);
MessageHeader DecodeMessageHeader(const std::uint8_t* bytes);  // kMessageHeaderSize bytes

// Copies value into field, cut to the field's size, zero bytes after it.
template <std::size_t N>
void SetHeaderText(std::array<char, N>* field, std::string_view value) {
  field->fill('\0');
  for (std::size_t i = 0; i < N && i < value.size(); ++i)
    (*field)[i] = value[i];
}
// The text of a field up to its first zero or its end, in place.
template <std::size_t N>
std::string_view HeaderView(const std::array<char, N>& field) {
  std::size_t n = 0;
  while (n < N && field[n] != '\0')
    ++n;
  return std::string_view(field.data(), n);
}
// The same, as a string of its own.
template <std::size_t N>
std::string HeaderText(const std::array<char, N>& field) {
  return std::string(HeaderView(field));
}

// The packed form of a local calendar time (tm_year since 1900, tm_mon 0-11).
// Odd seconds are lost: 37 seconds are stored as 18.
PackedStamp PackStamp(const std::tm& localTime);

// The FidoNet date text "%.2d %s %.2d  %.2d:%.2d:%.2d" (day, "Jan".."Dec",
// year modulo 100, hours, minutes, seconds): 19 characters.
std::string FormatFidoDate(const std::tm& localTime);

// The Squish index hash of a recipient name (the bytes up to the first zero),
// bit 31 clear.
std::uint32_t SquishNameHash(std::string_view toName);

enum class MsgBaseType : std::uint16_t { Msg = 1, Squish = 2 };

// The only open mode callers use: open the area, creating it when missing.
inline constexpr std::uint16_t kOpenCreate = 2;

// Settings given when the library is started; defaultZone is the zone a type 1
// message has when no INTL line says otherwise.
struct MsgBaseSettings {
  std::uint16_t version = 0;
  std::uint16_t defaultZone = 2;
  std::uint16_t reserved = 0;
};

// What an area carries. Only type 1 areas tell the two apart: netmail
// messages get the INTL/FMPT/TOPT lines their zones and points need,
// echomail messages none.
enum class MsgAreaKind { Netmail, Echomail };

// Starts the library (may be called again; the last settings hold).
void MsgBaseStartup(const MsgBaseSettings& settings);
// Ends the library's use; open handles stay usable.
void MsgBaseShutdown();

// Where damage reports go; nullptr restores the default (LogAndPrint).
using MsgBaseReporter = void (*)(std::string_view text);
void SetMsgBaseReporter(MsgBaseReporter reporter);

// How long a Squish update waits for another program's lock on the base
// before it gives up (reported; nothing written). A tosser may hold it for a
// whole toss, so the default is a minute; tests shorten it.
inline constexpr int kDefaultSquishLockWaitMilliseconds = 60000;
void SetSquishLockWait(int milliseconds);
int SquishLockWait();

enum class MessageOpenMode : std::uint16_t {
  Create = 0,     // number 0: a new message, placed when it is written
  ReadWrite = 3,  // an existing message, for reading and rewriting its header
};

class MessageHandle;

// One message as a walk over an area (AreaHandle::WalkMessages) shows it.
struct ListedMessage {
  std::uint32_t number = 0;
  // The header as the walk read it; none when the walk could not vouch for
  // the message (open it to learn why: the damage is reported then).
  std::optional<MessageHeader> header;
  // The message itself when the walk had to open it to read the header.
  std::unique_ptr<MessageHandle> message;
};

class MessageWalk {
 public:
  virtual ~MessageWalk() = default;
  MessageWalk(const MessageWalk&) = delete;
  MessageWalk& operator=(const MessageWalk&) = delete;

  // The next message in number order; nullopt after the last one.
  virtual std::optional<ListedMessage> Next() = 0;

  // The message Next() listed last, opened from the bytes the walk already
  // read, without reading it again; nullptr when the walk cannot vouch for
  // them (open it through the area then). A Squish walk opens so only while
  // the base is held for updates (AreaHandle::BeginUpdates) since the walk
  // read the message: nothing else can have changed it meanwhile.
  [[nodiscard]] virtual std::unique_ptr<MessageHandle> OpenLast() { return nullptr; }

 protected:
  MessageWalk() = default;
};

// A message to write with AreaHandle::AppendMessages: what
// MessageHandle::Write takes.
struct NewMessage {
  MessageHeader header;
  std::string text;
  std::uint32_t totalTextLength = 0;
  std::string control;
};

class AreaHandle {
 public:
  virtual ~AreaHandle() = default;
  AreaHandle(const AreaHandle&) = delete;
  AreaHandle& operator=(const AreaHandle&) = delete;

  // Number of messages and highest message number. Squish: equal, as on disk
  // now. Type 1: counted when the area was opened, kept up to date by this
  // handle's own creates and kills.
  virtual std::uint32_t NumberOfMessages() = 0;
  virtual std::uint32_t HighestNumber() = 0;
  // The highest number as the area holds it now, the messages other programs
  // wrote since it was opened included. Type 1 looks for the numbers that
  // follow its highest, without listing the folder again.
  virtual std::uint32_t CurrentHighestNumber() { return HighestNumber(); }

  // Create: number must be 0. ReadWrite: the message of that number; nullptr
  // when there is none, or when it is damaged (then reported).
  [[nodiscard]] virtual std::unique_ptr<MessageHandle> OpenMessage(MessageOpenMode mode,
                                                                   std::uint32_t number) = 0;

  // The messages from number first on, in number order, with their headers.
  // A Squish base is read through its index, its frames in big reads; a
  // type 1 area opens each message, as OpenMessage does, and hands it over
  // (a message OpenMessage cannot open is left out). A Squish walk reports
  // no damage: a message it cannot vouch for is listed without a header,
  // for the caller to open. The walk must end before the area is closed.
  [[nodiscard]] virtual std::unique_ptr<MessageWalk> WalkMessages(std::uint32_t first);

  // Writes new messages in their order, as OpenMessage(Create) and Write
  // would one after another, with the same bytes in the files. A Squish base
  // takes them in one append: their frames in one write, their index
  // records in one write, the base header once; until that header is
  // written no reader counts any of them. Returns how many were written,
  // from the first on (a Squish base writes all of them or none).
  [[nodiscard]] virtual std::size_t AppendMessages(const std::vector<NewMessage>& messages);

  // Removes message number. Squish renumbers the messages behind it one lower;
  // type 1 only deletes the file. false when there is no such message or it
  // could not be removed (reported when the base is damaged).
  [[nodiscard]] virtual bool KillMessage(std::uint32_t number) = 0;

  // Holds the area for a run of updates through this handle, until
  // EndUpdates: a Squish base stays locked and its files open, so that an
  // update neither takes the lock nor opens the files again (other programs
  // wait for the lock meanwhile, as for any update). false (reported) when
  // the base cannot be locked; the updates then lock one at a time. Type 1
  // has nothing to hold.
  virtual bool BeginUpdates() { return true; }
  virtual void EndUpdates() {}

  // Closes the area; the destructor does the same.
  virtual void Close() {}

 protected:
  AreaHandle() = default;
};

class MessageHandle {
 public:
  virtual ~MessageHandle() = default;
  MessageHandle(const MessageHandle&) = delete;
  MessageHandle& operator=(const MessageHandle&) = delete;

  // Fills what is asked for: the header (if header is given), up to textBytes
  // bytes of the text from textOffset on (if text is given; the text may end
  // with a zero byte, which ends it), and up to controlBytes bytes of the
  // control information "\x01KLUDGE\x01KLUDGE" (if control is given; without
  // a trailing zero; type 1 leaves out the INTL, FMPT and TOPT lines, whose
  // zones and points are in the header). false when the message is new or
  // cannot be read.
  [[nodiscard]] virtual bool Read(MessageHeader* header, std::uint32_t textOffset,
                                  std::uint32_t textBytes, std::string* text,
                                  std::uint32_t controlBytes, std::string* control) = 0;

  // Writes a message opened with Create: header, text and control information
  // (each "\x01" item one kludge; a trailing zero counts in its length as the
  // caller passes it). totalTextLength reserves room for the text (at least
  // text.size() is used). Only one such write per message. false when it could
  // not be written; nothing half-written then stays visible.
  [[nodiscard]] virtual bool Write(const MessageHeader& header, std::string_view text,
                                   std::uint32_t totalTextLength, std::string_view control) = 0;

  // Rewrites only the header of a message opened with ReadWrite (e.g. to set
  // Received), leaving text and control information alone.
  [[nodiscard]] virtual bool RewriteHeader(const MessageHeader& header) = 0;

  // true when the message is known to be still as it was read, at the same
  // number: a Squish base held for updates by this handle's area ever since,
  // with no message removed in front of it. Its header can then be
  // rewritten without reading the base again (only the bytes that change
  // are written). Type 1 never knows: another program may replace a file.
  virtual bool Current() const { return false; }

  // Length of the text and of the control information (as stored, a trailing
  // zero included); nullopt when the message has none or cannot be read.
  virtual std::optional<std::uint32_t> TextLength() = 0;
  virtual std::optional<std::uint32_t> ControlLength() = 0;

  // Closes the message; a created message that was never written vanishes.
  virtual void Close() {}

 protected:
  MessageHandle() = default;
};

// Opens the area that path names, of the given type; mode kOpenCreate creates
// a missing area (a directory, or an empty Squish base). nullptr when the area
// cannot be opened or created, or is damaged beyond use (then reported).
[[nodiscard]] std::unique_ptr<AreaHandle> MsgBaseOpenArea(
    const std::string& path, std::uint16_t mode, MsgBaseType type,
    MsgAreaKind kind = MsgAreaKind::Netmail);

}  // namespace zorvik

#endif  // ZORVIK_MSGBASE_MSGBASE_H_
