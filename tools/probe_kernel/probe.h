// The probe reads what it is handed by offset, as docs/kernel_interface.md gives it, and not through the stub's types.
#pragma once

#include <stdint.h>

namespace probe {

inline uint64_t little_endian(uint64_t address, unsigned size) {
  uint64_t value = 0;
  for (unsigned i = size; i > 0; --i) value = value << 8 | *reinterpret_cast<const uint8_t*>(address + i - 1);
  return value;
}

inline uint64_t big_endian(uint64_t address, unsigned size) {
  return __builtin_bswap64(little_endian(address, size)) >> (64 - 8 * size);
}

// What /chosen says about UEFI.
struct uefi_handover {
  uint64_t system_table;
  uint64_t map_start;
  uint64_t map_size;
  uint64_t descriptor_size;
};

// Prints /chosen. The result is all zeros if there is no valid tree.
uefi_handover report_chosen(uint64_t tree);

void report_memory_map(const uefi_handover& uefi);

// Prints the configuration tables and, if one describes a framebuffer, paints it.
void report_tables(const uefi_handover& uefi);

}  // namespace probe
