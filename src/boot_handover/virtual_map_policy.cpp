/*
 * Settles `virtual_map_off` from what the firmware reports about itself. The probe looks at the
 * first SMBIOS processor record, by ID and then by version string; the support check reads the
 * runtime-properties table and can overrule a probe that left the map on. Both have to run before
 * the hand-over reads the option.
 */
#include "boot_handover/virtual_map_policy.h"

#include "boot_handover/smbios.h"
#include "command_line_options/stub_options.h"
#include "firmware_support/config_table.h"
#include "firmware_support/log.h"
#include "firmware_support/strings.h"
#include "uefi/runtime_services.h"

namespace quarn {
namespace {

bool processor_needs_virtual_map() {
  // Ignores bits 4 to 15 and everything above bit 31: 0x0A16D4C1 is reduced to 0x0A160001 and
  // matches.
  constexpr uint64_t id_mask = 0xFFFF000F;
  constexpr uint64_t affected_ids[] = {0x0A160001, 0x0A160002};

  const EFI_SMBIOS_TABLE_HEADER* record = smbios_first_record_of_type(SMBIOS_TYPE_PROCESSOR_INFORMATION);
  // Without a record the processor counts as unaffected, so the probe turns the map off.
  if (record == nullptr) return false;

  const auto* processor = reinterpret_cast<const SMBIOS_TABLE_TYPE4*>(record);
  for (const uint64_t id : affected_ids) {
    if ((processor->ProcessorID & id_mask) == id) return true;
  }

  const char* version = smbios_string_by_number(record, &processor->ProcessorVersion);
  return version != nullptr && (starts_with(version, "Ampere(TM) Altra(TM) Processor") || starts_with(version, "eMAG"));
}

}  // namespace

void virtual_map_policy_probe() {
  if (processor_needs_virtual_map()) {
    log_message(LOG_WARNING "WARNING: Working around broken SetVirtualAddressMap()\n");
  } else {
    stub_options.virtual_map_off = true;
  }
}

void virtual_map_policy_check_support() {
  const auto* table = static_cast<const EFI_RT_PROPERTIES_TABLE*>(config_table_find(EFI_RT_PROPERTIES_TABLE_GUID));
  // A missing table says nothing against the call and leaves the option as it was.
  if (table != nullptr && (table->RuntimeServicesSupported & EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP) == 0) {
    stub_options.virtual_map_off = true;
  }
}

}  // namespace quarn
