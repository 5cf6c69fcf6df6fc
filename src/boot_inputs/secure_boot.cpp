#include "boot_inputs/secure_boot.h"

#include "firmware_support/firmware.h"
#include "firmware_support/log.h"

namespace quarn {
namespace {

struct byte_variable {
  EFI_STATUS status;
  uint8_t value;
};

byte_variable read_byte_variable(const CHAR16* name, const EFI_GUID& vendor, uint32_t* attributes = nullptr) {
  uint8_t value = 0;
  size_t size = sizeof(value);
  const EFI_STATUS status = runtime_services().GetVariable(name, &vendor, attributes, &size, &value);
  return {status, value};
}

// The machine's owner can have the first-stage loader waive validation, and that loader says so in a volatile
// variable. A non-volatile one could have been planted by an earlier operating system, and proves nothing.
bool owner_waived_validation() {
  uint32_t attributes = 0;
  const byte_variable waiver = read_byte_variable(u"MokSBStateRT", MOK_STATE_VARIABLE_GUID, &attributes);
  return waiver.status == EFI_SUCCESS && (attributes & EFI_VARIABLE_NON_VOLATILE) == 0 && waiver.value == 1;
}

}  // namespace

secure_boot_state secure_boot_state_read() {
  const byte_variable secure_boot = read_byte_variable(u"SecureBoot", EFI_GLOBAL_VARIABLE);
  if (secure_boot.status == EFI_NOT_FOUND) return secure_boot_disabled;
  if (secure_boot.status != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Could not determine UEFI Secure Boot status.\n");
    return secure_boot_undetermined;
  }

  const byte_variable setup_mode = read_byte_variable(u"SetupMode", EFI_GLOBAL_VARIABLE);
  if (secure_boot.value == 0 || setup_mode.value == 1 || owner_waived_validation()) return secure_boot_disabled;

  log_message(LOG_INFO "UEFI Secure Boot is enabled.\n");
  return secure_boot_enabled;
}

}  // namespace quarn
