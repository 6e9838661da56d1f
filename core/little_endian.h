/*
 * Splits 16- and 32-bit values into bytes by shifting, low byte first, and appends them to a
 * vector or stores them at an address.
 */
#pragma once
// BMP fields are little-endian, whatever the machine.
#include <cstdint>
#include <vector>

namespace ti {

inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// 0x11223344 goes out as 44 33 22 11.
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

inline void store16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void store32(std::uint8_t* at, std::uint32_t v) {
  store16(at, v & 0xFFFF);
  store16(at + 2, v >> 16);
}

}  // namespace ti
