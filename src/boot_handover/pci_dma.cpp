/*
 * Stops PCI DMA in two passes over one list of handles: drivers are disconnected from devices that
 * are not on bus 0, then bus mastering is cleared in the bridges. A handle whose configuration
 * cannot be read is skipped, and no failure reaches the caller.
 */
#include "boot_handover/pci_dma.h"

#include "firmware_support/firmware.h"
#include "firmware_support/log.h"
#include "firmware_support/protocols.h"
#include "uefi/pci_io.h"

namespace quarn {
namespace {

constexpr uint32_t command_offset = 0x04;
constexpr uint16_t command_bus_master = 0x0004;
// A 16-bit read at this offset puts the subclass in the low byte and the base class in the high
// one, so 0x0604 is base class 0x06 with subclass 0x04.
constexpr uint32_t class_offset = 0x0A;
constexpr uint16_t class_vga_display = 0x0300;
constexpr uint16_t class_pci_bridge = 0x0604;

bool read_config(EFI_PCI_IO_PROTOCOL* pci, uint32_t offset, uint16_t* value) {
  return pci->Pci.Read(pci, EfiPciIoWidthUint16, offset, 1, value) == EFI_SUCCESS;
}

// Any bus other than 0 is taken to lie behind a bridge. If the location cannot be had the answer
// is no, and the device keeps its driver.
bool is_behind_a_bridge(EFI_PCI_IO_PROTOCOL* pci) {
  size_t segment = 0;
  size_t bus = 0;
  size_t device = 0;
  size_t function = 0;
  return pci->GetLocation(pci, &segment, &bus, &device, &function) == EFI_SUCCESS && bus != 0;
}

void disconnect_drivers(EFI_HANDLE handle) {
  EFI_PCI_IO_PROTOCOL* pci;
  if (handle_protocol(handle, &pci) != EFI_SUCCESS || pci == nullptr || !is_behind_a_bridge(pci)) return;

  // The display keeps its driver, or the framebuffer that we described to the kernel would go dark.
  uint16_t device_class = 0;
  if (!read_config(pci, class_offset, &device_class) || device_class == class_vga_display) return;

  (void)boot_services().DisconnectController(handle, nullptr, nullptr);
}

// Unlike the first pass this one includes bus 0, where the bridges nearest the root sit.
void stop_bridge_mastering(EFI_HANDLE handle) {
  EFI_PCI_IO_PROTOCOL* pci;
  if (handle_protocol(handle, &pci) != EFI_SUCCESS || pci == nullptr) return;

  uint16_t device_class = 0;
  if (!read_config(pci, class_offset, &device_class) || device_class != class_pci_bridge) return;

  uint16_t command = 0;
  if (!read_config(pci, command_offset, &command) || (command & command_bus_master) == 0) return;

  // Clears one bit and keeps the rest of the register: 0x0007 becomes 0x0003.
  command &= ~command_bus_master;
  if (pci->Pci.Write(pci, EfiPciIoWidthUint16, command_offset, 1, &command) != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Failed to disable PCI busmastering\n");
  }
}

}  // namespace

void pci_dma_stop() {
  handle_list<EFI_PCI_IO_PROTOCOL> devices;
  if (devices.locate() != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Failed to locate PCI I/O handles\n");
    return;
  }

  // All drivers first: one may still need DMA to shut its device down.
  for (EFI_HANDLE device : devices) disconnect_drivers(device);
  for (EFI_HANDLE device : devices) stop_bridge_mastering(device);
}

}  // namespace quarn
