// Unpacking the carried kernel.
#pragma once

#include "uefi/base.h"

namespace quarn {

// The page block that holds the decoder's context. The address is 0 while there is none.
extern EFI_PHYSICAL_ADDRESS decompression_workspace;
extern uint64_t decompression_workspace_size;

// Reserves the workspace and, on success, tells the kernel's uncompressed size. A failure is not logged.
EFI_STATUS decompression_workspace_reserve(uint64_t* image_size);

// For a boot that gives up between the reservation and payload_decompress.
void decompression_workspace_release();

// Decodes the kernel straight into the destination and makes it executable. Releases the workspace whatever the
// outcome. Fails with EFI_LOAD_ERROR.
EFI_STATUS payload_decompress(EFI_PHYSICAL_ADDRESS destination, uint64_t destination_size);

}  // namespace quarn
