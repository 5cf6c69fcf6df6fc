#pragma once

#include "uefi/base.h"

namespace quarn {

// Where the kernel's entry point lies in its image.
constexpr uint64_t image_entry_offset() { return 0; }

// Calls the kernel as entry(device_tree, 0, 0, 0). The MMU, the caches, the interrupt masks and the exception level
// stay as the firmware left them.
[[noreturn]] void kernel_jump(EFI_PHYSICAL_ADDRESS image_base, EFI_PHYSICAL_ADDRESS device_tree,
                              uint32_t device_tree_size);

}  // namespace quarn
