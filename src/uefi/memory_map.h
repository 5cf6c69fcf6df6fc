// Memory types, attributes and the descriptors of the firmware's memory map.
#pragma once

#include "uefi/base.h"

namespace quarn {

inline constexpr uint64_t EFI_PAGE_SIZE = 4096;

enum EFI_MEMORY_TYPE : uint32_t {
  EfiLoaderCode = 1,
  EfiLoaderData = 2,
  EfiBootServicesData = 4,
  EfiRuntimeServicesData = 6,
  EfiConventionalMemory = 7,
  EfiACPIReclaimMemory = 9,
};

inline constexpr uint64_t EFI_MEMORY_XP = 0x4000;
inline constexpr uint64_t EFI_MEMORY_MORE_RELIABLE = 0x10000;
inline constexpr uint64_t EFI_MEMORY_RO = 0x20000;
inline constexpr uint64_t EFI_MEMORY_SP = 0x40000;
inline constexpr uint64_t EFI_MEMORY_HOT_PLUGGABLE = 0x100000;
inline constexpr uint64_t EFI_MEMORY_RUNTIME = uint64_t{1} << 63;

// The firmware spaces these by a descriptor size of its own choosing, never by sizeof.
struct EFI_MEMORY_DESCRIPTOR {
  EFI_MEMORY_TYPE Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  uint64_t VirtualStart;
  uint64_t NumberOfPages;
  uint64_t Attribute;
};
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40);
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, PhysicalStart) == 8);

}  // namespace quarn
