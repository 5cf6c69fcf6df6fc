#pragma once

#include "uefi/base.h"

namespace quarn {

// Fills the buffer from the default algorithm of the firmware's generator. EFI_NOT_FOUND means that there is no
// generator; after another failure the buffer's contents are undefined.
EFI_STATUS efi_get_random_bytes(size_t count, void* buffer);

}  // namespace quarn
