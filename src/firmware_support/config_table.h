// The system table's configuration tables: how the firmware tells us things, and how we tell the kernel.
#pragma once

#include "uefi/base.h"

namespace quarn {

// The first table with that GUID, or null.
void* config_table_find(EFI_GUID guid);

// Replaces any table with that GUID. May allocate, and so change the memory map.
EFI_STATUS config_table_install(const EFI_GUID& guid, void* table);

// The table's memory stays the caller's.
EFI_STATUS config_table_remove(const EFI_GUID& guid);

}  // namespace quarn
