/*
 * Checks how secure_boot_state_read turns three firmware variables into a state, and what it
 * prints on the way. A row of the table fills a fresh fake firmware, drops the empty variables and
 * reads the state. The expected state then picks the expected console text.
 */
#include "boot_inputs/secure_boot.h"

#include "fake_firmware/fake_firmware.h"
#include "firmware_support/log.h"

namespace quarn {
namespace {

TEST(secure_boot, follows_from_three_variables) {
  const struct {
    bytes secure_boot, setup_mode, waiver;  // Empty: there is no such variable.
    secure_boot_state expected;
    // Boot-service and runtime access. The row that adds the non-volatile bit expects the waiver
    // to have no effect, so the state is enabled where the same bytes with 6 give disabled.
    uint32_t waiver_attributes = 6;
  } cases[] = {
      {"", "", "", secure_boot_disabled},
      {zeros(1), zeros(1), "", secure_boot_disabled},
      {zeros(2), "\1", "\1", secure_boot_undetermined},
      {"\1", "", "", secure_boot_enabled},
      {"\2", "\2", "\2", secure_boot_enabled},
      {"\1", "\1", "", secure_boot_disabled},
      {"\1", zeros(1), "\1", secure_boot_disabled},
      {"\1", zeros(1), "\1", secure_boot_enabled, 6 | EFI_VARIABLE_NON_VOLATILE},
      {"\1", "\1\1", "\1\1", secure_boot_enabled},
  };
  const std::map<secure_boot_state, std::string> console = {
      {secure_boot_disabled, ""},
      {secure_boot_enabled, logged({"UEFI Secure Boot is enabled."})},
      {secure_boot_undetermined, logged({"ERROR: Could not determine UEFI Secure Boot status."})},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    fake_firmware firmware;
    log_threshold = log_threshold_debug;
    firmware.variables = {{u"SecureBoot", {EFI_GLOBAL_VARIABLE, row.secure_boot}},
                          {u"SetupMode", {EFI_GLOBAL_VARIABLE, row.setup_mode}},
                          {u"MokSBStateRT", {MOK_STATE_VARIABLE_GUID, row.waiver, row.waiver_attributes}}};
    // A variable with an empty value would still exist, so it has to be removed.
    std::erase_if(firmware.variables, [](const auto& entry) { return entry.second.value.empty(); });
    EXPECT_EQ(secure_boot_state_read(), row.expected);
    EXPECT_EQ(firmware.console(), console.at(row.expected));
  }
}

}  // namespace
}  // namespace quarn
