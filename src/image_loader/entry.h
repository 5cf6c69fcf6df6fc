#pragma once

#include "uefi/system_table.h"

namespace quarn {

// Where the firmware starts the image. Returns only if the kernel could not be entered.
extern "C" EFI_STATUS compressed_image_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table);

}  // namespace quarn
