// Sizes, rounding and addresses.
#pragma once

#include <stdint.h>

namespace quarn {

inline constexpr uint64_t KiB = 1024;
inline constexpr uint64_t MiB = 1024 * KiB;
inline constexpr uint64_t GiB = 1024 * MiB;

template <typename T>
constexpr T min(T a, T b) {
  return a < b ? a : b;
}

template <typename T>
constexpr T max(T a, T b) {
  return a < b ? b : a;
}

// `alignment` is a power of two.
constexpr uint64_t round_down(uint64_t value, uint64_t alignment) { return value & ~(alignment - 1); }

// `alignment` is a power of two. Wraps to 0 unless can_round_up().
constexpr uint64_t round_up(uint64_t value, uint64_t alignment) { return round_down(value + alignment - 1, alignment); }

constexpr bool can_round_up(uint64_t value, uint64_t alignment) { return round_up(value, alignment) >= value; }

// UEFI maps memory one to one, so a pointer and a physical address are the same number.
inline uint64_t address_of(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

template <typename T = void>
T* pointer_to(uint64_t address) {
  return reinterpret_cast<T*>(address);
}

}  // namespace quarn
