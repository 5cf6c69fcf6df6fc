/*
 * Describes a running image to itself: the device and path that it was loaded from, the system
 * table, and its load options.
 */
#pragma once

#include "uefi/base.h"
#include "uefi/device_path.h"
#include "uefi/system_table.h"

namespace quarn {

inline constexpr EFI_GUID EFI_LOADED_IMAGE_PROTOCOL_GUID = {
    0x5B1B31A1, 0x9562, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

struct EFI_LOADED_IMAGE_PROTOCOL {
  static constexpr EFI_GUID guid = EFI_LOADED_IMAGE_PROTOCOL_GUID;

  uint32_t Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE* SystemTable;
  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL* FilePath;
  void* Reserved;
  uint32_t LoadOptionsSize;  // In bytes.
  // LoadOptionsSize gives the end; a terminating NUL cannot be relied on.
  const void* LoadOptions;
  // Later members are not used.
};
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle) == 24);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == 56);

}  // namespace quarn
