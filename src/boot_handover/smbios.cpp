/*
 * Finds a record through the SMBIOS protocol and resolves the string numbers in its fields.
 */
#include "boot_handover/smbios.h"

#include "firmware_support/protocols.h"
#include "firmware_support/strings.h"

namespace quarn {

const EFI_SMBIOS_TABLE_HEADER* smbios_first_record_of_type(uint8_t type) {
  EFI_SMBIOS_PROTOCOL* smbios;
  if (locate_protocol(&smbios) != EFI_SUCCESS) return nullptr;

  // This reserved handle makes GetNext start from the first record.
  uint16_t handle = SMBIOS_HANDLE_PI_RESERVED;
  const EFI_SMBIOS_TABLE_HEADER* record = nullptr;
  return smbios->GetNext(smbios, &handle, &type, &record, nullptr) == EFI_SUCCESS ? record : nullptr;
}

const char* smbios_string_by_number(const EFI_SMBIOS_TABLE_HEADER* record, const uint8_t* number_field) {
  if (record == nullptr || *number_field == 0) return nullptr;

  // `Length` covers only the fixed fields; the strings follow, each with its own terminator.
  // Number 3 skips two of them.
  const char* text = reinterpret_cast<const char*>(record) + record->Length;
  for (unsigned number = 1; number < *number_field; ++number) {
    if (*text == '\0') return nullptr;
    text += strlen(text) + 1;
  }
  return text;
}

}  // namespace quarn
