// The SMBIOS protocol of the Platform Initialization standard, and the one SMBIOS record that we read.
#pragma once

#include "uefi/base.h"

namespace quarn {

inline constexpr EFI_GUID EFI_SMBIOS_PROTOCOL_GUID = {
    0x03583FF6, 0xCB36, 0x4940, {0x94, 0x7E, 0xB9, 0xB3, 0x9F, 0x4A, 0xFA, 0xF7}};

inline constexpr uint16_t SMBIOS_HANDLE_PI_RESERVED = 0xFFFE;
inline constexpr uint8_t SMBIOS_TYPE_PROCESSOR_INFORMATION = 4;

struct [[gnu::packed]] EFI_SMBIOS_TABLE_HEADER {
  uint8_t Type;
  uint8_t Length;  // Of the formatted area. The record's strings follow it.
  uint16_t Handle;
};

struct [[gnu::packed]] SMBIOS_TABLE_TYPE4 {
  EFI_SMBIOS_TABLE_HEADER Hdr;
  uint8_t Socket;
  uint8_t ProcessorType;
  uint8_t ProcessorFamily;
  uint8_t ProcessorManufacturer;
  uint64_t ProcessorID;
  uint8_t ProcessorVersion;  // A string number.
  // Later members are not used.
};
static_assert(offsetof(SMBIOS_TABLE_TYPE4, ProcessorID) == 8);
static_assert(offsetof(SMBIOS_TABLE_TYPE4, ProcessorVersion) == 0x10);

struct EFI_SMBIOS_PROTOCOL {
  static constexpr EFI_GUID guid = EFI_SMBIOS_PROTOCOL_GUID;

  unused_member Add;
  unused_member UpdateString;
  unused_member Remove;
  EFI_STATUS (*GetNext)(EFI_SMBIOS_PROTOCOL* This, uint16_t* SmbiosHandle, const uint8_t* Type,
                        const EFI_SMBIOS_TABLE_HEADER** Record, EFI_HANDLE* ProducerHandle);
  // Later members are not used.
};

}  // namespace quarn
