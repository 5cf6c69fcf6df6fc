/*
 * Enters the kernel with the device tree's address as its one argument, ignoring the tree's size.
 */
#include "image_loader/kernel_jump.h"

#include "image_loader/processor.h"

namespace quarn {

void kernel_jump(EFI_PHYSICAL_ADDRESS image_base, EFI_PHYSICAL_ADDRESS device_tree, uint32_t /*device_tree_size*/) {
  processor_call(device_tree, 0, 0, 0, image_base + image_entry_offset());
}

}  // namespace quarn
