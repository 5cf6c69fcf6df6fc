/*
 * Declares the protocol that reads and changes the access attributes of a range of memory, such as
 * EFI_MEMORY_RO and EFI_MEMORY_XP.
 */
#pragma once

#include "uefi/base.h"

namespace quarn {

inline constexpr EFI_GUID EFI_MEMORY_ATTRIBUTE_PROTOCOL_GUID = {
    0xF4560CF6, 0x40EC, 0x4B4A, {0xA1, 0x92, 0xBF, 0x1D, 0x57, 0xD0, 0xB1, 0x89}};

struct EFI_MEMORY_ATTRIBUTE_PROTOCOL {
  static constexpr EFI_GUID guid = EFI_MEMORY_ATTRIBUTE_PROTOCOL_GUID;

  EFI_STATUS (*GetMemoryAttributes)(EFI_MEMORY_ATTRIBUTE_PROTOCOL* This, EFI_PHYSICAL_ADDRESS BaseAddress,
                                    uint64_t Length, uint64_t* Attributes);
  // Adds the given attributes and leaves the others alone. Turning read-only memory into writable,
  // non-executable memory therefore takes this call for XP and the next one for RO.
  EFI_STATUS (*SetMemoryAttributes)(EFI_MEMORY_ATTRIBUTE_PROTOCOL* This, EFI_PHYSICAL_ADDRESS BaseAddress,
                                    uint64_t Length, uint64_t Attributes);
  EFI_STATUS (*ClearMemoryAttributes)(EFI_MEMORY_ATTRIBUTE_PROTOCOL* This, EFI_PHYSICAL_ADDRESS BaseAddress,
                                      uint64_t Length, uint64_t Attributes);
};

}  // namespace quarn
