// Device-path nodes. They follow one another without padding, so a node may lie at any address.
#pragma once

#include "uefi/base.h"

namespace quarn {

inline constexpr uint8_t MEDIA_DEVICE_PATH = 4;
inline constexpr uint8_t MEDIA_VENDOR_DP = 3;
inline constexpr uint8_t MEDIA_FILEPATH_DP = 4;
inline constexpr uint8_t END_DEVICE_PATH_TYPE = 0x7F;
inline constexpr uint8_t END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;

struct [[gnu::packed]] EFI_DEVICE_PATH_PROTOCOL {
  uint8_t Type;
  uint8_t SubType;
  uint16_t Length;  // Of the whole node, this header included.
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4);

struct [[gnu::packed]] VENDOR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
};
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20);

}  // namespace quarn
