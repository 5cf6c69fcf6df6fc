// Whether to call SetVirtualAddressMap. Both checks can set `virtual_map_off`, and neither ever clears it.
#pragma once

namespace quarn {

// Runtime services work at their physical addresses nearly everywhere, so the map is turned off unless SMBIOS names
// a processor whose firmware is known to depend on it.
void virtual_map_policy_probe();

// Turns the map off if the firmware's runtime-properties table says that it cannot take one.
void virtual_map_policy_check_support();

}  // namespace quarn
