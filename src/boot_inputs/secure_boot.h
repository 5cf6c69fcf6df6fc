#pragma once

#include "uefi/base.h"

namespace quarn {

inline constexpr EFI_GUID MOK_STATE_VARIABLE_GUID = {
    0x605DAB50, 0xE046, 0x4300, {0xAB, 0xB6, 0x3D, 0xD8, 0x10, 0xDD, 0x8B, 0x23}};

enum secure_boot_state : uint8_t {
  secure_boot_undetermined = 1,
  secure_boot_disabled = 2,
  secure_boot_enabled = 3,
};

// Only secure_boot_disabled permits unsigned input: a state that cannot be read is no permission.
secure_boot_state secure_boot_state_read();

}  // namespace quarn
