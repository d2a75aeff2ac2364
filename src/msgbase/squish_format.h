// The records of a Squish base: the 256-byte base header at the start of
// PATH.sqd, the 28-byte frame header before every message or free space, and
// the 12-byte records of PATH.sqi. Internal to the message-base library.
//
// Frames form two doubly linked chains: the messages in number order
// (beginFrame .. lastFrame) and the free frames (freeFrame .. lastFreeFrame).
// Index record k holds the frame offset, the unique id and the recipient-name
// hash of message k. numMsg and highMsg are always equal; uid is the id the
// next new message gets.
#ifndef ZORVIK_MSGBASE_SQUISH_FORMAT_H_
#define ZORVIK_MSGBASE_SQUISH_FORMAT_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zorvik {

inline constexpr std::uint32_t kSquishBaseHeaderSize = 256;
inline constexpr std::uint32_t kSquishFrameHeaderSize = 28;
inline constexpr std::uint32_t kSquishIndexRecordSize = 12;
inline constexpr std::uint32_t kSquishFrameId = 0xAFAE4453;
inline constexpr std::uint16_t kSquishFrameNormal = 0;
inline constexpr std::uint16_t kSquishFrameFree = 1;

struct SquishBaseHeader {
  std::uint16_t len = kSquishBaseHeaderSize;
  std::uint32_t numMsg = 0;
  std::uint32_t highMsg = 0;
  std::uint32_t skipMsg = 0;
  std::uint32_t highWater = 0;
  std::uint32_t uid = 1;
  std::uint32_t beginFrame = 0;
  std::uint32_t lastFrame = 0;
  std::uint32_t freeFrame = 0;
  std::uint32_t lastFreeFrame = 0;
  std::uint32_t endFrame = kSquishBaseHeaderSize;
  std::uint32_t maxMsg = 0;
  std::uint16_t keepDays = 0;
  std::uint16_t szSqhdr = kSquishFrameHeaderSize;
};

struct SquishFrameHeader {
  std::uint32_t id = kSquishFrameId;
  std::uint32_t next = 0;
  std::uint32_t prev = 0;
  std::uint32_t frameLength = 0;
  std::uint32_t msgLength = 0;
  std::uint32_t clen = 0;
  std::uint16_t type = kSquishFrameNormal;
};

struct SquishIndexRecord {
  std::uint32_t ofs = 0;
  std::uint32_t umsgid = 0xFFFFFFFF;
  std::uint32_t hash = 0xFFFFFFFF;
};

// The base name field is written as zeros, as other writers do after the
// first update; readers never look at it.
std::array<std::uint8_t, kSquishBaseHeaderSize> EncodeSquishBaseHeader(const SquishBaseHeader& h);
SquishBaseHeader DecodeSquishBaseHeader(const std::uint8_t* bytes);
// Why the header cannot belong to a sound base, or nullopt when it can.
std::optional<std::string> CheckSquishBaseHeader(const SquishBaseHeader& h);

std::array<std::uint8_t, kSquishFrameHeaderSize> EncodeSquishFrameHeader(
    const SquishFrameHeader& f);
SquishFrameHeader DecodeSquishFrameHeader(const std::uint8_t* bytes);

std::array<std::uint8_t, kSquishIndexRecordSize> EncodeSquishIndexRecord(
    const SquishIndexRecord& r);
SquishIndexRecord DecodeSquishIndexRecord(const std::uint8_t* bytes);

}  // namespace zorvik

#endif  // ZORVIK_MSGBASE_SQUISH_FORMAT_H_
