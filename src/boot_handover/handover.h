// The last stretch: the device tree, the exit from boot services, and the jump.
#pragma once

#include "memory_allocation/memory_map.h"
#include "uefi/loaded_image.h"

namespace quarn {

// Returns only on failure, having logged it and freed what it allocated. The status is EFI_LOAD_ERROR, unless the
// buffer for the virtual map could not be had.
EFI_STATUS device_tree_finalize_and_boot(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL* image,
                                         EFI_PHYSICAL_ADDRESS kernel_address, const char* command_line);

// What can be completed only from the final memory map.
struct handover_context {
  memory_map_snapshot* memory_map;
  uint8_t* virtual_map;  // Null with `virtual_map_off`.
  uint64_t virtual_map_capacity;
  int32_t virtual_map_count;
  void* device_tree;
};

// The memory_map_hook of the hand-over; `context` is a handover_context. A second run replaces all that the first did.
EFI_STATUS memory_map_final_hook(memory_map_snapshot* snapshot, void* context);

}  // namespace quarn
