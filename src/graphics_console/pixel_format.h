// What a graphics mode's pixels look like.
#pragma once

#include "uefi/graphics_output.h"

namespace quarn {

// Whether the mode has a framebuffer that the kernel can draw into once the firmware's Blt is gone.
constexpr bool mode_is_usable(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
  return info.PixelFormat <= PixelBitMask;
}

// Unusable formats get the BGR layout.
constexpr EFI_PIXEL_BITMASK channel_masks(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
  switch (info.PixelFormat) {
    case PixelBitMask: return info.PixelInformation;
    case PixelRedGreenBlueReserved8BitPerColor: return {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
    default: return {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  }
}

// The position of the lowest set bit; 0 for an empty mask.
constexpr uint8_t mask_shift(uint32_t mask) { return mask != 0 ? static_cast<uint8_t>(__builtin_ctz(mask)) : 0; }

// From the lowest set bit to the highest, with any clear bits between them.
constexpr uint8_t mask_width(uint32_t mask) {
  return mask != 0 ? static_cast<uint8_t>(32 - __builtin_clz(mask) - mask_shift(mask)) : 0;
}

// The bits that all channels span together, which is what mode selection compares. Where channels leave a gap or
// overlap, it differs from the depth in the framebuffer description, which adds up their widths.
constexpr uint8_t mode_mask_depth(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
  const EFI_PIXEL_BITMASK masks = channel_masks(info);
  return mask_width(masks.RedMask | masks.GreenMask | masks.BlueMask | masks.ReservedMask);
}

}  // namespace quarn
