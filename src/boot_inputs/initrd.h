// The kernel's initial RAM disk.
#pragma once

#include "uefi/loaded_image.h"

namespace quarn {

// Names both the device path on which a boot manager offers an initrd and the table in which we pass it on.
inline constexpr EFI_GUID QUARN_EFI_INITRD_MEDIA_GUID = {
    0x5568E427, 0x68FC, 0x4F3D, {0xAC, 0x74, 0xCA, 0x55, 0x52, 0x31, 0xCC, 0x68}};

struct initrd_location {
  uint64_t initrd_start;
  uint64_t initrd_length;
};
static_assert(sizeof(initrd_location) == 16);

// What it takes to withdraw an initrd again.
struct initrd_publication {
  initrd_location* record = nullptr;  // Null: nothing was published.
  uint64_t allocated_size = 0;        // Of the pages. May be more than the record's length.
};

// Loads the initrd that is offered through Load File 2, or else the "initrd=" files of `image` (which may be null),
// measures it and publishes its location. The limits are those of option_files_load.
//
// Having no initrd is a success too. If there is one, it and its record now belong to the kernel, and `*published`
// describes them unless `published` is null. A failure has been logged and leaves nothing allocated.
EFI_STATUS initrd_obtain(const EFI_LOADED_IMAGE_PROTOCOL* image, uint64_t soft_limit, uint64_t hard_limit,
                         initrd_publication* published);

// For a kernel that will not start after all: removes the table, and frees the record and the pages. If the firmware
// will not remove the table, they stay. If nothing was published, any table is an earlier boot stage's, and stays.
void initrd_withdraw(const initrd_publication& published);

}  // namespace quarn
