// Virtual addresses for the firmware's runtime regions.
#pragma once

#include "firmware_support/arithmetic.h"
#include "memory_allocation/memory_map.h"
#include "uefi/base.h"

namespace quarn {

inline constexpr uint64_t runtime_virtual_base = 512 * MiB;

// The buffer has to exist before the final map is read, so it is as large as the whole map is now. On success
// `*buffer` is a pool block of the caller's, `*capacity` bytes long.
EFI_STATUS virtual_map_buffer_alloc(uint8_t** buffer, uint64_t* capacity, uint64_t* descriptor_size,
                                    uint32_t* descriptor_version);

// Gives every runtime descriptor its VirtualStart and copies it into the buffer; EFI_LOAD_ERROR if they do not all fit.
// With `virtual_map_off` each keeps its physical address and nothing is copied. Allocates nothing.
EFI_STATUS virtual_map_build(void* descriptors, uint64_t map_size, uint64_t descriptor_size, uint8_t* buffer,
                             uint64_t capacity, int32_t* count);

// Called after boot services have ended. If the firmware refuses the map, every runtime region of `final_map` gets
// a VirtualStart of all ones, which tells the kernel to do without runtime services.
void virtual_map_install(uint8_t* buffer, int32_t count, uint64_t descriptor_size, uint32_t descriptor_version,
                         memory_map_snapshot* final_map);

}  // namespace quarn
