// Turning freshly decoded bytes into a kernel that can run.
#pragma once

#include "uefi/base.h"

namespace quarn {

// Makes the code region visible to instruction fetch, and then protects the image.
void image_make_executable(EFI_PHYSICAL_ADDRESS image_base, uint64_t image_size);

// Where the firmware offers it: the code read-only and executable, the rest not executable. A failure is a warning
// and ends the step; nothing is undone.
void image_protect_regions(EFI_PHYSICAL_ADDRESS image_base, uint32_t image_size, uint32_t code_size);

}  // namespace quarn
