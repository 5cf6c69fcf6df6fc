/*
 * Declares the part of the PCI I/O protocol that reaches a device's configuration space and tells
 * its location. The members in between are placeholders, which the assertions hold to their
 * offsets.
 */
#pragma once

#include "uefi/base.h"

namespace quarn {

inline constexpr EFI_GUID EFI_PCI_IO_PROTOCOL_GUID = {
    0x4CF5B200, 0x68B8, 0x4CA5, {0x9E, 0xEC, 0xB2, 0x3E, 0x3F, 0x50, 0x02, 0x9A}};

// The width sets the unit of Count: at 16 bits, a Count of 2 moves four bytes.
enum EFI_PCI_IO_PROTOCOL_WIDTH : uint32_t { EfiPciIoWidthUint16 = 1 };

// Declared ahead because the function type below takes a pointer to it.
struct EFI_PCI_IO_PROTOCOL;

using EFI_PCI_IO_PROTOCOL_CONFIG = EFI_STATUS (*)(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                  uint32_t Offset, size_t Count, void* Buffer);

struct EFI_PCI_IO_PROTOCOL {
  static constexpr EFI_GUID guid = EFI_PCI_IO_PROTOCOL_GUID;

  unused_member PollMem;
  unused_member PollIo;
  struct {
    unused_member Read;
    unused_member Write;
  } Mem, Io;
  struct {
    EFI_PCI_IO_PROTOCOL_CONFIG Read;
    EFI_PCI_IO_PROTOCOL_CONFIG Write;
  } Pci;
  unused_member CopyMem;
  unused_member Map;
  unused_member Unmap;
  unused_member AllocateBuffer;
  unused_member FreeBuffer;
  unused_member Flush;
  EFI_STATUS (*GetLocation)(EFI_PCI_IO_PROTOCOL* This, size_t* SegmentNumber, size_t* BusNumber, size_t* DeviceNumber,
                            size_t* FunctionNumber);
  // Later members are not used.
};
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, Pci) == 48);
// The Pci pair ends at 48 + 16 = 64, and six more pointers lead to 112.
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, GetLocation) == 112);

}  // namespace quarn
