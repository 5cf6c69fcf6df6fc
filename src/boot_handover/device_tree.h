// Building and patching the kernel's device tree.
#pragma once

#include "firmware_support/arithmetic.h"
#include "memory_allocation/memory_map.h"
#include "uefi/base.h"

namespace quarn {

inline constexpr uint64_t device_tree_capacity = 2 * MiB;

// The firmware's own tree and its size. Null if it has none, or (with a message) a damaged one.
const void* device_tree_from_config_table(uint64_t* size);

// Builds the packed tree in `tree`, which has device_tree_capacity bytes: a copy of `source`, or an empty tree if that
// is null, without memory reservations and with our properties in /chosen. Those that name the memory map are
// placeholders. Fails with EFI_LOAD_ERROR, also for a source whose total size exceeds the capacity.
EFI_STATUS device_tree_build(void* tree, const void* source, uint64_t source_size, const char* command_line);

// Overwrites the placeholders in place, so it allocates nothing. Fails with EFI_LOAD_ERROR.
EFI_STATUS device_tree_set_memory_map(void* tree, const memory_map_snapshot& snapshot);

uint32_t device_tree_size(const void* tree);

uint32_t be32_load(const void* bytes);

}  // namespace quarn
