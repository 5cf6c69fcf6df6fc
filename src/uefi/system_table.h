/*
 * Lays out the root table that the firmware passes to an image. It leads to the consoles, to both
 * service tables and to the configuration tables, which are an array searched by GUID.
 */
#pragma once

#include "uefi/base.h"
#include "uefi/boot_services.h"
#include "uefi/runtime_services.h"
#include "uefi/simple_text_input.h"
#include "uefi/simple_text_output.h"

namespace quarn {

inline constexpr EFI_GUID EFI_DTB_TABLE_GUID = {
    0xB1B621D5, 0xF19C, 0x41A5, {0x83, 0x0B, 0xD9, 0x15, 0x2C, 0x69, 0xAA, 0xE0}};

struct EFI_CONFIGURATION_TABLE {
  EFI_GUID VendorGuid;
  void* VendorTable;
};
static_assert(sizeof(EFI_CONFIGURATION_TABLE) == 24);

struct EFI_SYSTEM_TABLE {
  EFI_TABLE_HEADER Hdr;
  CHAR16* FirmwareVendor;
  uint32_t FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn;
  EFI_HANDLE ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
  EFI_HANDLE StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
  EFI_RUNTIME_SERVICES* RuntimeServices;
  EFI_BOOT_SERVICES* BootServices;  // The firmware clears this when ExitBootServices succeeds.
  // The length of the ConfigurationTable array, which has no end marker.
  size_t NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE* ConfigurationTable;
};
// FirmwareRevision takes four bytes, and four of padding follow it, so the pointers stay aligned.
static_assert(offsetof(EFI_SYSTEM_TABLE, BootServices) == 96);
static_assert(sizeof(EFI_SYSTEM_TABLE) == 120);

}  // namespace quarn
