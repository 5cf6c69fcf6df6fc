// What a machine may have. Constructing one of these plugs it into the current fake firmware.
#pragma once

#include <array>
#include <set>

#include "fake_firmware/fake_firmware.h"
#include "uefi/cc_measurement.h"
#include "uefi/graphics_output.h"
#include "uefi/load_file2.h"
#include "uefi/memory_attribute.h"
#include "uefi/pci_io.h"
#include "uefi/rng.h"
#include "uefi/smbios.h"
#include "uefi/tcg2.h"

namespace quarn {

// The firmware keeps the address of a device, so it cannot be copied.
template <typename Protocol>
struct fake_device : Protocol {
  fake_device() : Protocol{} { handle.add<Protocol>(this); }
  fake_device(const fake_device&) = delete;
  fake_device& operator=(const fake_device&) = delete;

  fake_handle& handle = fake_firmware::current().new_handle();
};

struct fake_rng : fake_device<EFI_RNG_PROTOCOL> {
  fake_rng();

  bytes supply = pattern(256, 77);  // Handed out from the front.
  bool offers_raw = true;
  int raw_requests = 0;
};

struct fake_event_log {
  bytes contents;
  std::optional<uint64_t> last_event;  // An offset. None for an empty log.
};

struct fake_measurement {
  bytes data;
  bytes record;
};

template <typename Protocol>
struct fake_measurer : fake_device<Protocol> {
  fake_measurer();

  std::map<uint32_t, fake_event_log> logs;  // By format. One without contents has the location 0.
  std::vector<fake_measurement> measurements;
};

using fake_tpm = fake_measurer<EFI_TCG2_PROTOCOL>;

// Maps PCR n to register 100 + n.
struct fake_cc_guest : fake_measurer<EFI_CC_MEASUREMENT_PROTOCOL> {
  fake_cc_guest();
};

struct fake_initrd_offer : fake_device<EFI_LOAD_FILE2_PROTOCOL> {
  explicit fake_initrd_offer(bytes initrd);

  bytes contents;
  size_t probed_size;
  EFI_STATUS probe_status = EFI_BUFFER_TOO_SMALL;
  EFI_STATUS load_status = EFI_SUCCESS;
};

using fake_mode = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

// Its lines are 16 pixels longer than it is wide.
fake_mode mode_of(uint32_t width, uint32_t height, uint32_t format = PixelBlueGreenRedReserved8BitPerColor,
                  EFI_PIXEL_BITMASK masks = {});

struct fake_display : fake_device<EFI_GRAPHICS_OUTPUT_PROTOCOL> {
  explicit fake_display(std::vector<fake_mode> all_modes, uint32_t current = 0);

  std::vector<fake_mode> modes;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE state = {};
};

struct fake_pci_device : fake_device<EFI_PCI_IO_PROTOCOL> {
  fake_pci_device(size_t on_bus, uint16_t of_class, uint16_t initial_command);

  size_t bus;
  uint16_t device_class;
  uint16_t command;
  bool disconnected = false;
};

// Holds one Processor Information record.
struct fake_smbios : fake_device<EFI_SMBIOS_PROTOCOL> {
  fake_smbios(uint64_t processor_id, uint8_t version_number, const std::vector<std::string>& strings);

  bytes record;
};

struct fake_memory_attributes : fake_device<EFI_MEMORY_ATTRIBUTE_PROTOCOL> {
  explicit fake_memory_attributes(uint64_t of_fresh_pages);

  uint64_t at(uint64_t address) const { return changed.contains(address) ? changed.at(address) : initial; }

  uint64_t initial;
  std::map<uint64_t, uint64_t> changed;  // By page.
};

}  // namespace quarn
