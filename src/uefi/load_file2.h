/*
 * Declares the protocol through which a driver hands over a file, given its device path.
 */
#pragma once

#include "uefi/base.h"
#include "uefi/device_path.h"

namespace quarn {

inline constexpr EFI_GUID EFI_LOAD_FILE2_PROTOCOL_GUID = {
    0x4006C0C1, 0xFCB3, 0x403E, {0x99, 0x6D, 0x4A, 0x6C, 0x87, 0x24, 0xE0, 0x6D}};

struct EFI_LOAD_FILE2_PROTOCOL {
  static constexpr EFI_GUID guid = EFI_LOAD_FILE2_PROTOCOL_GUID;

  // A null Buffer asks for the size alone, which comes back in BufferSize with
  // EFI_BUFFER_TOO_SMALL.
  EFI_STATUS (*LoadFile)(EFI_LOAD_FILE2_PROTOCOL* This, const EFI_DEVICE_PATH_PROTOCOL* FilePath, BOOLEAN BootPolicy,
                         size_t* BufferSize, void* Buffer);
};

}  // namespace quarn
