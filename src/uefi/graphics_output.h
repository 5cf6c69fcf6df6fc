/*
 * Describes the display modes of the firmware's graphics output and the framebuffer of the current
 * one. QueryMode looks at a mode by number without switching to it, SetMode switches, and the
 * structure behind Mode then tells the geometry, pixel layout and framebuffer address in force.
 */
#pragma once

#include "uefi/base.h"

namespace quarn {

inline constexpr EFI_GUID EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID = {
    0x9042A9DE, 0x23DC, 0x4A38, {0x96, 0xFB, 0x7A, 0xDE, 0xD0, 0x80, 0x51, 0x6A}};

enum EFI_GRAPHICS_PIXEL_FORMAT : uint32_t {
  PixelRedGreenBlueReserved8BitPerColor = 0,
  PixelBlueGreenRedReserved8BitPerColor = 1,
  PixelBitMask = 2,
  // There is no framebuffer to write to in this format.
  PixelBltOnly = 3,
};

struct EFI_PIXEL_BITMASK {
  uint32_t RedMask;
  uint32_t GreenMask;
  uint32_t BlueMask;
  uint32_t ReservedMask;
};

struct EFI_GRAPHICS_OUTPUT_MODE_INFORMATION {
  uint32_t Version;
  uint32_t HorizontalResolution;
  uint32_t VerticalResolution;
  EFI_GRAPHICS_PIXEL_FORMAT PixelFormat;
  EFI_PIXEL_BITMASK PixelInformation;  // Meaningful for PixelBitMask only.
  // May exceed HorizontalResolution, so a row's offset must be computed from this: row 2 starts at
  // pixel 2 * PixelsPerScanLine.
  uint32_t PixelsPerScanLine;
};
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE {
  // Mode numbers run from 0 to MaxMode - 1.
  uint32_t MaxMode;
  uint32_t Mode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* Info;
  size_t SizeOfInfo;
  EFI_PHYSICAL_ADDRESS FrameBufferBase;
  size_t FrameBufferSize;
};
static_assert(offsetof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, FrameBufferBase) == 24);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL {
  static constexpr EFI_GUID guid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;

  // *Info is a pool block of the caller's.
  EFI_STATUS (*QueryMode)(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, uint32_t ModeNumber, size_t* SizeOfInfo,
                          EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** Info);
  EFI_STATUS (*SetMode)(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, uint32_t ModeNumber);
  unused_member Blt;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* Mode;
};

}  // namespace quarn
