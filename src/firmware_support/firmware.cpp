/*
 * Holds the pointer that boot_services() and runtime_services() dereference, null until stored.
 */
#include "firmware_support/firmware.h"

namespace quarn {

EFI_SYSTEM_TABLE* firmware_system_table;

}  // namespace quarn
