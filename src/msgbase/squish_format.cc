/*
 * Converts the three fixed-size Squish records between their structs and byte arrays, and judges
 * whether a decoded base header can describe a sound base. Every field sits at a fixed offset and
 * goes through PutU16/PutU32 and GetU16/GetU32 from byte_order.h. The encoders start from a zeroed
 * array, so any byte no field covers is written as zero, and the decoders skip those bytes.
 * CheckSquishBaseHeader works on an already decoded header, not on raw bytes.
 */
#include "msgbase/squish_format.h"

#include "msgbase/byte_order.h"

namespace zorvik {

namespace {

// Readers of other programs refuse bases beyond these limits.
constexpr std::uint32_t kMaxMessages = 1000000;
constexpr std::uint16_t kMaxHeaderLen = 1024;

}  // namespace

std::array<std::uint8_t, kSquishBaseHeaderSize> EncodeSquishBaseHeader(const SquishBaseHeader& h) {
  // Zero-initialised, so bytes 2-3, 24-103 and 132-255 stay zero; the range 24-103 holds the base
  // name field that the header says is written as zeros.
  std::array<std::uint8_t, kSquishBaseHeaderSize> out{};
  std::uint8_t* p = out.data();
  PutU16(p + 0, h.len);
  PutU32(p + 4, h.numMsg);
  PutU32(p + 8, h.highMsg);
  PutU32(p + 12, h.skipMsg);
  PutU32(p + 16, h.highWater);
  PutU32(p + 20, h.uid);
  PutU32(p + 104, h.beginFrame);
  PutU32(p + 108, h.lastFrame);
  PutU32(p + 112, h.freeFrame);
  PutU32(p + 116, h.lastFreeFrame);
  PutU32(p + 120, h.endFrame);
  PutU32(p + 124, h.maxMsg);
  PutU16(p + 128, h.keepDays);
  PutU16(p + 130, h.szSqhdr);
  return out;
}

// Reads kSquishBaseHeaderSize bytes from p with no length check, so the caller must supply a full
// header; bytes 24-103 and from 132 on are ignored.
SquishBaseHeader DecodeSquishBaseHeader(const std::uint8_t* p) {
  SquishBaseHeader h;
  h.len = GetU16(p + 0);
  h.numMsg = GetU32(p + 4);
  h.highMsg = GetU32(p + 8);
  h.skipMsg = GetU32(p + 12);
  h.highWater = GetU32(p + 16);
  h.uid = GetU32(p + 20);
  h.beginFrame = GetU32(p + 104);
  h.lastFrame = GetU32(p + 108);
  h.freeFrame = GetU32(p + 112);
  h.lastFreeFrame = GetU32(p + 116);
  h.endFrame = GetU32(p + 120);
  h.maxMsg = GetU32(p + 124);
  h.keepDays = GetU16(p + 128);
  h.szSqhdr = GetU16(p + 130);
  return h;
}

std::optional<std::string> CheckSquishBaseHeader(const SquishBaseHeader& h) {
  // Accepts lengths from 256 up to 1023; a length shorter than the encoded record, or at the
  // limit, is refused.
  if (h.len < kSquishBaseHeaderSize || h.len >= kMaxHeaderLen)
    return "bad header length";
  // Old bases leave the frame header size at 0, meaning the standard 28.
  if (h.szSqhdr != 0 && h.szSqhdr != kSquishFrameHeaderSize)
    return "unknown frame header size";
  if (h.numMsg != h.highMsg)
    return "message counts disagree";
  if (h.numMsg > kMaxMessages)
    return "too many messages";
  // Widened to 64 bits so that uid 0xFFFFFFFF plus one does not wrap to 0; with uid 5, up to 6
  // messages pass.
  if (static_cast<std::uint64_t>(h.numMsg) > static_cast<std::uint64_t>(h.uid) + 1) {
    return "message count beyond the unique ids";
  }
  if (h.endFrame < h.len)
    return "end of frames inside the header";
  if (h.beginFrame > h.endFrame || h.lastFrame > h.endFrame || h.freeFrame > h.endFrame ||
      h.lastFreeFrame > h.endFrame) {
    return "frame offset beyond the end";
  }
  // An empty base must have both chain ends at 0 and a non-empty one both nonzero; numMsg 3 with
  // beginFrame 0 fails here.
  if ((h.numMsg == 0) != (h.beginFrame == 0) || (h.numMsg == 0) != (h.lastFrame == 0)) {
    return "message chain and count disagree";
  }
  return std::nullopt;
}

std::array<std::uint8_t, kSquishFrameHeaderSize> EncodeSquishFrameHeader(
    const SquishFrameHeader& f) {
  std::array<std::uint8_t, kSquishFrameHeaderSize> out{};
  std::uint8_t* p = out.data();
  PutU32(p + 0, f.id);
  PutU32(p + 4, f.next);
  PutU32(p + 8, f.prev);
  PutU32(p + 12, f.frameLength);
  PutU32(p + 16, f.msgLength);
  PutU32(p + 20, f.clen);
  PutU16(p + 24, f.type);
  return out;
}

// Reads kSquishFrameHeaderSize bytes from p unchecked; bytes 26-27 are ignored, as the encoder
// leaves them zero.
SquishFrameHeader DecodeSquishFrameHeader(const std::uint8_t* p) {
  SquishFrameHeader f;
  f.id = GetU32(p + 0);
  f.next = GetU32(p + 4);
  f.prev = GetU32(p + 8);
  f.frameLength = GetU32(p + 12);
  f.msgLength = GetU32(p + 16);
  f.clen = GetU32(p + 20);
  f.type = GetU16(p + 24);
  return f;
}

std::array<std::uint8_t, kSquishIndexRecordSize> EncodeSquishIndexRecord(
    const SquishIndexRecord& r) {
  std::array<std::uint8_t, kSquishIndexRecordSize> out{};
  PutU32(out.data() + 0, r.ofs);
  PutU32(out.data() + 4, r.umsgid);
  PutU32(out.data() + 8, r.hash);
  return out;
}

SquishIndexRecord DecodeSquishIndexRecord(const std::uint8_t* p) {
  // The brace list follows the member order ofs, umsgid, hash, matching offsets 0, 4 and 8.
  return SquishIndexRecord{GetU32(p), GetU32(p + 4), GetU32(p + 8)};
}

}  // namespace zorvik
