// Spelling out binary layouts in tests, without the stub's structs.
#pragma once

#include <cstdint>
#include <string>

#include "firmware_support/arithmetic.h"

namespace quarn {

using bytes = std::string;

// The low `size` bytes of `value`, little-endian.
inline bytes le(uint64_t value, size_t size) {
  bytes result;
  for (size_t i = 0; i < size; ++i, value >>= 8) result += static_cast<char>(value);
  return result;
}

inline bytes be(uint64_t value, size_t size) {
  const bytes reversed = le(value, size);
  return {reversed.rbegin(), reversed.rend()};
}

inline bytes zeros(size_t size) {
  bytes result(size, '\0');
  return result;
}

// Bytes in which a shift or a swap shows.
inline bytes pattern(size_t size, uint32_t seed = 1) {
  bytes result;
  while (result.size() < size) {
    seed = seed * 1664525 + 1013904223;
    result += static_cast<char>(seed >> 24);
  }
  return result;
}

inline bytes bytes_at(const void* start, size_t size) { return {static_cast<const char*>(start), size}; }
inline bytes bytes_at(uint64_t address, size_t size) { return bytes_at(pointer_to(address), size); }

}  // namespace quarn
