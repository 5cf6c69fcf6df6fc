// QEMU's virt board without firmware: its serial port and its power switch.
#pragma once

#include <stdint.h>

namespace board {

struct hex {
  uint64_t value;
};

// Exactly `count` hexadecimal digits, without "0x".
struct hex_digits {
  uint64_t value;
  unsigned count;
};

void put(char character);
void put(const char* text);
void put(uint64_t decimal);
void put(hex number);
void put(hex_digits number);

template <typename... Pieces>
void print(Pieces... pieces) {
  (put(pieces), ...);
}

uint64_t exception_level();

// The processor's virtual counter.
uint64_t ticks();

[[noreturn]] void power_off();

}  // namespace board
