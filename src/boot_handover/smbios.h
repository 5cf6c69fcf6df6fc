// Reading the firmware's SMBIOS records.
#pragma once

#include "uefi/smbios.h"

namespace quarn {

// Null if there is no such record, or no SMBIOS protocol.
const EFI_SMBIOS_TABLE_HEADER* smbios_first_record_of_type(uint8_t type);

// The string that a field of `record` names by its number. Null for a null record, for the number 0, and for a number
// beyond the empty string that ends the record.
const char* smbios_string_by_number(const EFI_SMBIOS_TABLE_HEADER* record, const uint8_t* number_field);

}  // namespace quarn
