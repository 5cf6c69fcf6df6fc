#pragma once

#include "uefi/loaded_image.h"

namespace quarn {

inline constexpr EFI_GUID MEMRESERVE_ENTRY_TABLE_GUID = {
    0x888EB0C6, 0x8EDE, 0x4FF5, {0xA8, 0xF0, 0x9A, 0xEE, 0x5C, 0xB9, 0x77, 0xC2}};

// The head of a list of memory reservations that is the kernel's to keep. We publish it empty, because nothing can
// install a table once boot services have ended.
struct memreserve_entry {
  uint32_t capacity;
  uint32_t count;
  uint64_t next;
};
static_assert(sizeof(memreserve_entry) == 16);

// Publishes the kernel's tables and enters the kernel, which has been unpacked at `kernel_address`. A table that
// cannot be had does not stop the boot. Returns only if the hand-over failed; the initrd and the framebuffer
// description that it published have then been withdrawn, if the firmware allowed it, and the other tables stay.
EFI_STATUS kernel_boot_sequence(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL* image,
                                EFI_PHYSICAL_ADDRESS kernel_address, const char* command_line);

}  // namespace quarn
