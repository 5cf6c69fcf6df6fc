// The scalar types, status codes and GUID of UEFI 2.10.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace quarn {

using BOOLEAN = uint8_t;
using CHAR16 = char16_t;
using EFI_HANDLE = void*;
using EFI_EVENT = void*;
using EFI_PHYSICAL_ADDRESS = uint64_t;

// A member of a firmware table that we never call. It only holds its place.
using unused_member = void*;

inline constexpr uint64_t efi_error_bit = uint64_t{1} << 63;

// The firmware may answer with codes that are not named here. Dropping a status takes a visible (void).
enum [[nodiscard]] EFI_STATUS : uint64_t {
  EFI_SUCCESS = 0,
  EFI_LOAD_ERROR = efi_error_bit | 1,
  EFI_INVALID_PARAMETER = efi_error_bit | 2,
  EFI_UNSUPPORTED = efi_error_bit | 3,
  EFI_BUFFER_TOO_SMALL = efi_error_bit | 5,
  EFI_NOT_READY = efi_error_bit | 6,
  EFI_DEVICE_ERROR = efi_error_bit | 7,
  EFI_OUT_OF_RESOURCES = efi_error_bit | 9,
  EFI_NOT_FOUND = efi_error_bit | 14,
  EFI_TIMEOUT = efi_error_bit | 18,
};

struct EFI_GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  bool operator==(const EFI_GUID&) const = default;
};
static_assert(sizeof(EFI_GUID) == 16);

struct EFI_TABLE_HEADER {
  uint64_t Signature;
  uint32_t Revision;
  uint32_t HeaderSize;
  uint32_t CRC32;
  uint32_t Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24);

}  // namespace quarn
