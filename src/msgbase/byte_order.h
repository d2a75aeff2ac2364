// Little-endian field access for the on-disk records of both base formats.
// Internal to the message-base library.
#ifndef ZORVIK_MSGBASE_BYTE_ORDER_H_
#define ZORVIK_MSGBASE_BYTE_ORDER_H_

#include <cstdint>

#include "msgbase/msgbase.h"

namespace zorvik {

inline std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
// A stamp is the date word, then the time word.
inline PackedStamp GetStamp(const std::uint8_t* p) {
  return PackedStamp{GetU16(p), GetU16(p + 2)};
}
inline void PutStamp(std::uint8_t* p, PackedStamp s) {
  PutU16(p, s.date);
  PutU16(p + 2, s.time);
}

}  // namespace zorvik

#endif  // ZORVIK_MSGBASE_BYTE_ORDER_H_
