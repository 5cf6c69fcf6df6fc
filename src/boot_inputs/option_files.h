// Loading the files that "initrd=" or "dtb=" name.
#pragma once

#include "uefi/loaded_image.h"

namespace quarn {

// Loads one file for each place where `option` (`option_size` bytes, no terminator) stands in the raw load options,
// back to back into one page block. The block lies below `soft_limit` if there is room, and always below `hard_limit`.
//
// EFI_SUCCESS: the block is the caller's, to be freed with pages_release(*size, *address).
// EFI_NOT_READY: there was not a byte to load, and both outputs are 0.
// EFI_INVALID_PARAMETER, silently, if an output is null.
// Any other failure has been logged, and leaves the outputs alone and nothing allocated or open.
EFI_STATUS option_files_load(const EFI_LOADED_IMAGE_PROTOCOL* image, const CHAR16* option, int32_t option_size,
                             uint64_t soft_limit, uint64_t hard_limit, EFI_PHYSICAL_ADDRESS* address, uint64_t* size);

// The `option_size` of a string literal.
template <size_t Units>
consteval int32_t option_size_of(const CHAR16 (& /*literal*/)[Units]) {
  return (Units - 1) * sizeof(CHAR16);
}

}  // namespace quarn
