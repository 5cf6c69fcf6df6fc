// The table that tells the kernel where the console's framebuffer is, and what its pixels look like.
#pragma once

#include "uefi/base.h"
#include "uefi/graphics_output.h"

namespace quarn {

// Kept with the image's initialised data; nothing writes it.
extern EFI_GUID FRAMEBUFFER_DESCRIPTION_TABLE_GUID;

inline constexpr uint8_t framebuffer_record_kind = 0x70;
inline constexpr uint32_t framebuffer_flag_filled = 1;
inline constexpr uint32_t framebuffer_flag_base_high = 2;

// The gaps stay zero.
struct [[gnu::packed]] framebuffer_description {
  uint8_t gap_00[15];
  uint8_t record_kind;
  uint8_t gap_10[2];
  uint16_t width;
  uint16_t height;
  uint16_t depth;  // Bits per pixel.
  uint32_t base_low;
  uint32_t size_bytes;
  uint8_t gap_20[4];
  uint16_t line_bytes;
  uint8_t red_bits;
  uint8_t red_shift;
  uint8_t green_bits;
  uint8_t green_shift;
  uint8_t blue_bits;
  uint8_t blue_shift;
  uint8_t reserved_bits;
  uint8_t reserved_shift;
  uint8_t gap_2e[4];
  uint16_t page_count;
  uint8_t gap_34[2];
  uint32_t capability_flags;
  uint32_t base_high;
  uint8_t gap_3e[2];
};
static_assert(offsetof(framebuffer_description, base_low) == 0x18);
static_assert(offsetof(framebuffer_description, red_bits) == 0x26);
static_assert(offsetof(framebuffer_description, capability_flags) == 0x36);
static_assert(sizeof(framebuffer_description) == 64);

// A published record of zeros, or null, silently, with nothing left behind.
framebuffer_description* framebuffer_description_install();

// Gives the boot its record. A configuration table is the only way in which we hand one over.
inline framebuffer_description* framebuffer_description_create() { return framebuffer_description_install(); }

// Withdraws and frees the record. Does nothing for null.
void framebuffer_description_remove(framebuffer_description* record);

// Describes `mode` in a record of zeros.
void framebuffer_description_fill(framebuffer_description* record, const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode);

}  // namespace quarn
