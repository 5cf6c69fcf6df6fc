// The one way to the firmware.
#pragma once

#include "uefi/system_table.h"

namespace quarn {

// Stored by the entry point before it does anything else, and never written again.
extern EFI_SYSTEM_TABLE* firmware_system_table;

// Valid until ExitBootServices has succeeded.
inline EFI_BOOT_SERVICES& boot_services() { return *firmware_system_table->BootServices; }

inline EFI_RUNTIME_SERVICES& runtime_services() { return *firmware_system_table->RuntimeServices; }

}  // namespace quarn
