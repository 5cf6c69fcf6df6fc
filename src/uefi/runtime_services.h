/*
 * Lays out the table of services that stay usable after ExitBootServices, and the separate table
 * that tells which of them the firmware then supports. As with the boot services, the placeholders
 * keep the called members at the firmware's offsets.
 */
#pragma once

#include "uefi/base.h"

namespace quarn {

inline constexpr EFI_GUID EFI_GLOBAL_VARIABLE = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

inline constexpr uint32_t EFI_VARIABLE_NON_VOLATILE = 1;

struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;

  unused_member GetTime;
  unused_member SetTime;
  unused_member GetWakeupTime;
  unused_member SetWakeupTime;

  // VirtualMap holds descriptors spaced by DescriptorSize, with VirtualStart filled in. It can be
  // called only after ExitBootServices, and succeeds only once.
  EFI_STATUS (*SetVirtualAddressMap)(size_t MemoryMapSize, size_t DescriptorSize, uint32_t DescriptorVersion,
                                     void* VirtualMap);
  unused_member ConvertPointer;

  // DataSize goes in as the room in Data and comes back as the variable's size.
  EFI_STATUS (*GetVariable)(const CHAR16* VariableName, const EFI_GUID* VendorGuid, uint32_t* Attributes,
                            size_t* DataSize, void* Data);
  unused_member GetNextVariableName;
  EFI_STATUS (*SetVariable)(const CHAR16* VariableName, const EFI_GUID* VendorGuid, uint32_t Attributes,
                            size_t DataSize, const void* Data);

  unused_member GetNextHighMonotonicCount;
  unused_member ResetSystem;
  unused_member UpdateCapsule;
  unused_member QueryCapsuleCapabilities;
  unused_member QueryVariableInfo;
};
static_assert(offsetof(EFI_RUNTIME_SERVICES, SetVirtualAddressMap) == 56);
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 136);

inline constexpr EFI_GUID EFI_RT_PROPERTIES_TABLE_GUID = {
    0xEB66918A, 0x7EEF, 0x402A, {0x84, 0x2E, 0x93, 0x1D, 0x21, 0xC3, 0x8A, 0xE9}};

// A bit of RuntimeServicesSupported: 0x80 there means that SetVirtualAddressMap may be called.
inline constexpr uint32_t EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP = 0x80;

struct EFI_RT_PROPERTIES_TABLE {
  uint16_t Version;
  uint16_t Length;
  uint32_t RuntimeServicesSupported;
};
static_assert(sizeof(EFI_RT_PROPERTIES_TABLE) == 8);

}  // namespace quarn
