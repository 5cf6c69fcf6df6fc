/*
 * Searches the system table's array of GUID and pointer pairs directly, but leaves changes to the
 * boot services, which own that array.
 */
#include "firmware_support/config_table.h"

#include "firmware_support/firmware.h"

namespace quarn {

void* config_table_find(EFI_GUID guid) {
  const auto count = static_cast<int32_t>(firmware_system_table->NumberOfTableEntries);
  for (int32_t i = 0; i < count; ++i) {
    const EFI_CONFIGURATION_TABLE& entry = firmware_system_table->ConfigurationTable[i];
    if (entry.VendorGuid == guid) return entry.VendorTable;
  }
  return nullptr;
}

EFI_STATUS config_table_install(const EFI_GUID& guid, void* table) {
  return boot_services().InstallConfigurationTable(&guid, table);
}

// UEFI takes a null table pointer as the request to delete the entry.
EFI_STATUS config_table_remove(const EFI_GUID& guid) { return config_table_install(guid, nullptr); }

}  // namespace quarn
