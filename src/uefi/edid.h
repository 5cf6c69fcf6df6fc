// The two protocols that carry a display's EDID. They differ only in their GUIDs.
#pragma once

#include "uefi/base.h"

namespace quarn {

inline constexpr EFI_GUID EFI_EDID_ACTIVE_PROTOCOL_GUID = {
    0xBD8C1056, 0x9F36, 0x44EC, {0x92, 0xA8, 0xA6, 0x33, 0x7F, 0x81, 0x79, 0x86}};
inline constexpr EFI_GUID EFI_EDID_DISCOVERED_PROTOCOL_GUID = {
    0x1C0C34F6, 0xD380, 0x41FA, {0xA0, 0x49, 0x8A, 0xD0, 0x6C, 0x1A, 0x66, 0xAA}};

struct edid_protocol {
  uint32_t SizeOfEdid;
  const uint8_t* Edid;
};

struct EFI_EDID_ACTIVE_PROTOCOL : edid_protocol {
  static constexpr EFI_GUID guid = EFI_EDID_ACTIVE_PROTOCOL_GUID;
};

struct EFI_EDID_DISCOVERED_PROTOCOL : edid_protocol {
  static constexpr EFI_GUID guid = EFI_EDID_DISCOVERED_PROTOCOL_GUID;
};

}  // namespace quarn
