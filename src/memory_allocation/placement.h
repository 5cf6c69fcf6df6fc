// Choosing the kernel's physical address at random.
#pragma once

#include "uefi/base.h"
#include "uefi/memory_map.h"

namespace quarn {

// Allocates a page block in one of the slots, the aligned places between `lowest` and `highest` where it fits into
// eligible memory. The seed is scaled over the slots in map order: 0 takes the first and 0xFFFFFFFF the last. If
// mirrored memory has any slot, only its slots count. Address 0 is never one.
//
// EFI_OUT_OF_RESOURCES if there is no slot. `address` is written only on success; pages_release frees the block.
EFI_STATUS pages_place_randomly(uint64_t size, uint64_t alignment, EFI_PHYSICAL_ADDRESS* address, uint32_t seed,
                                EFI_MEMORY_TYPE type, uint64_t lowest, uint64_t highest);

}  // namespace quarn
