#pragma once

#include "memory_allocation/memory_map.h"
#include "uefi/base.h"

namespace quarn {

// Sees the final memory map. It must not allocate, free or log, which would invalidate the map's key. It may run twice.
// A failure calls the exit off.
using memory_map_hook = EFI_STATUS (*)(memory_map_snapshot* snapshot, void* context);

// Publishes the final memory map, shows it to the hook, and ends boot services with that map's key. If the key has
// gone stale, it does so once more.
//
// Once ExitBootServices has been tried the snapshot stays installed, whatever the outcome. An earlier failure leaves
// nothing behind.
EFI_STATUS boot_services_leave(EFI_HANDLE image_handle, void* context, memory_map_hook hook);

}  // namespace quarn
