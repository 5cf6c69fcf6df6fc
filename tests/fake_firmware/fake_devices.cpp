/*
 * Implements the fake devices as UEFI protocols whose function pointers are filled in by the
 * constructors. The base class attaches the device to the current fake firmware, so one must exist
 * first. A call arrives with the protocol pointer, which is cast back to the fake to reach its
 * state, and its body runs inside serve under the call's name, by which tests count calls. Tests
 * prepare a device by setting its fields and afterwards read what the calls left there.
 */
#include "fake_firmware/fake_devices.h"

#include <cstring>

namespace quarn {
namespace {

constexpr auto serve = fake_firmware::serve;

// Serves both the setting and the clearing of attributes; either caller passes 0 for the mask it
// does not use.
EFI_STATUS change_attributes(const char* call, EFI_MEMORY_ATTRIBUTE_PROTOCOL* self, uint64_t start, uint64_t size,
                             uint64_t set, uint64_t clear) {
  return serve(call, [&] {
    // Joining the two with OR checks both for page alignment at once: start 0x1000 with size
    // 0x1800 gives 0x1800, which is no multiple of 0x1000.
    if (size == 0 || (start | size) % EFI_PAGE_SIZE != 0) return EFI_INVALID_PARAMETER;
    auto& memory = *static_cast<fake_memory_attributes*>(self);
    for (uint64_t page = start; page < start + size; page += EFI_PAGE_SIZE) {
      const uint64_t attributes = (memory.at(page) | set) & ~clear;
      // With neither bit left, a page could be both written and executed. The check runs page by
      // page, so even a passing state between two calls fails the test.
      EXPECT_NE(attributes & (EFI_MEMORY_RO | EFI_MEMORY_XP), 0U) << "memory was made writable and executable";
      memory.changed[page] = attributes;
    }
    return EFI_SUCCESS;
  });
}

}  // namespace

fake_rng::fake_rng() {
  GetRNG = [](EFI_RNG_PROTOCOL* self, const EFI_GUID* algorithm, size_t count, void* buffer) {
    return serve("GetRNG", [&] {
      auto& rng = *static_cast<fake_rng*>(self);
      // A null algorithm asks for the default one, which is served even when raw output is not
      // offered.
      if (algorithm != nullptr) {
        if (*algorithm != EFI_RNG_ALGORITHM_RAW || !rng.offers_raw) return EFI_UNSUPPORTED;
        ++rng.raw_requests;
      }
      // copy returns less than count once the supply runs out, which fails the test. Erasing what
      // was handed out makes the next call return different bytes.
      EXPECT_EQ(rng.supply.copy(static_cast<char*>(buffer), count), count);
      rng.supply.erase(0, count);
      return EFI_SUCCESS;
    });
  };
}

template <typename Protocol>
fake_measurer<Protocol>::fake_measurer() {
  // The base class depends on the template parameter, so its members are found only through this.
  this->GetEventLog = [](Protocol* self, uint32_t format, uint64_t* start, uint64_t* last, BOOLEAN* truncated) {
    return serve("GetEventLog", [&] {
      const auto& all = static_cast<fake_measurer*>(self)->logs;
      if (!all.contains(format)) return EFI_INVALID_PARAMETER;
      // The start is the address of the string's own bytes, so the contents must stay unchanged
      // while the address is in use. The last event is reported as an address too, start plus
      // offset, or 0 if there is none. Every log is flagged as truncated.
      const fake_event_log& log = all.at(format);
      *start = log.contents.empty() ? 0 : address_of(log.contents.data());
      *last = log.last_event ? *start + *log.last_event : 0;
      *truncated = 1;
      return EFI_SUCCESS;
    });
  };
  this->HashLogExtendEvent = [](Protocol* self, uint64_t flags, uint64_t data, uint64_t size, EFI_TCG2_EVENT* event) {
    return serve("HashLogExtendEvent", [&] {
      EXPECT_EQ(flags, 0U);
      // Keeps copies, so the caller may reuse or free its buffers afterwards.
      static_cast<fake_measurer*>(self)->measurements.push_back({bytes_at(data, size), bytes_at(event, event->Size)});
      return EFI_SUCCESS;
    });
  };
}

// The constructor is defined in this source file, so a protocol needs an instantiation here before
// other files can use its fake.
template struct fake_measurer<EFI_TCG2_PROTOCOL>;
template struct fake_measurer<EFI_CC_MEASUREMENT_PROTOCOL>;

fake_cc_guest::fake_cc_guest() {
  MapPcrToMrIndex = [](EFI_CC_MEASUREMENT_PROTOCOL*, uint32_t pcr, uint32_t* index) {
    return serve("MapPcrToMrIndex", [&] {
      *index = 100 + pcr;
      return EFI_SUCCESS;
    });
  };
}

// probed_size is taken from contents, since initrd has been moved from by then. A test can change
// it later to make the two calls disagree.
fake_initrd_offer::fake_initrd_offer(bytes initrd) : contents(std::move(initrd)), probed_size(contents.size()) {
  // One vendor media node: a 4-byte header, whose length field 0x14 counts 20 bytes, and a 16-byte
  // GUID.
  handle.device_path = le(0x00140304, 4) + "\x27\xE4\x68\x55\xFC\x68\x3D\x4F\xAC\x74\xCA\x55\x52\x31\xCC\x68";
  LoadFile = [](EFI_LOAD_FILE2_PROTOCOL* self, const EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN boot_policy, size_t* size,
                void* buffer) {
    return serve("LoadFile", [&] {
      const auto& offer = *static_cast<fake_initrd_offer*>(self);
      // What remains of the path after the matching node must be the end node.
      EXPECT_EQ(bytes_at(path, 4), le(0x0004FF7F, 4));
      EXPECT_EQ(boot_policy, 0);
      // The first call passes no buffer to learn the size and normally gets EFI_BUFFER_TOO_SMALL.
      // The second copies no more than the size it was given, then reports the full one.
      if (buffer == nullptr) {
        *size = offer.probed_size;
        return offer.probe_status;
      }
      offer.contents.copy(static_cast<char*>(buffer), *size);
      *size = offer.contents.size();
      return offer.load_status;
    });
  };
}

fake_mode mode_of(uint32_t width, uint32_t height, uint32_t format, EFI_PIXEL_BITMASK masks) {
  // Gives a line length that differs from the width, such as 1040 for 1024, so mixing them up
  // changes the result.
  return {0, width, height, static_cast<EFI_GRAPHICS_PIXEL_FORMAT>(format), masks, width + 16};
}

fake_display::fake_display(std::vector<fake_mode> all_modes, uint32_t current) : modes(std::move(all_modes)) {
  // Points into modes, so that vector must not grow or shrink from here on. An out-of-range
  // current throws.
  state = {static_cast<uint32_t>(modes.size()), current, &modes.at(current), sizeof(fake_mode), 2 * GiB, 64 * MiB};
  Mode = &state;
  QueryMode = [](EFI_GRAPHICS_OUTPUT_PROTOCOL* self, uint32_t mode, size_t* size, fake_mode** info) {
    return serve("QueryMode", [&] {
      *size = sizeof(fake_mode);
      // The caller gets a pool copy that it has to free, as the protocol demands, and not a
      // pointer into modes.
      const bytes wanted = bytes_at(&static_cast<fake_display*>(self)->modes.at(mode), *size);
      *info = static_cast<fake_mode*>(fake_firmware::current().memory.pool_copy(wanted));
      return EFI_SUCCESS;
    });
  };
  SetMode = [](EFI_GRAPHICS_OUTPUT_PROTOCOL* self, uint32_t mode) {
    return serve("SetMode", [&] {
      self->Mode->Mode = mode;
      self->Mode->Info = &static_cast<fake_display*>(self)->modes.at(mode);
      return EFI_SUCCESS;
    });
  };
}

fake_pci_device::fake_pci_device(size_t on_bus, uint16_t of_class, uint16_t initial_command)
    : bus(on_bus), device_class(of_class), command(initial_command) {
  handle.on_disconnect = [this] {
    // Counts writes to all devices: every driver has to be disconnected before the first command
    // register is changed.
    EXPECT_EQ(fake_firmware::current().count("Pci.Write"), 0U) << "a driver was stopped after a bridge";
    disconnected = true;
  };
  GetLocation = [](EFI_PCI_IO_PROTOCOL* self, size_t* segment, size_t* bus_number, size_t* device, size_t* function) {
    return serve("GetLocation", [&] {
      *segment = *device = *function = 7;
      *bus_number = static_cast<fake_pci_device*>(self)->bus;
      return EFI_SUCCESS;
    });
  };
  Pci.Read = [](EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH, uint32_t offset, size_t count, void* buffer) {
    return serve("Pci.Read", [&] {
      const auto& device = *static_cast<fake_pci_device*>(self);
      // The command register lands at offset 4 and the class at 4 + 2 + 4 = 10. The width argument
      // is ignored and units of 2 bytes are assumed.
      const bytes header = zeros(4) + le(device.command, 2) + zeros(4) + le(device.device_class, 2);
      header.copy(static_cast<char*>(buffer), 2 * count, offset);
      return EFI_SUCCESS;
    });
  };
  Pci.Write = [](EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH, uint32_t offset, size_t count, void* buffer) {
    return serve("Pci.Write", [&] {
      EXPECT_TRUE(offset == 4 && count == 1);
      static_cast<fake_pci_device*>(self)->command = *static_cast<uint16_t*>(buffer);
      return EFI_SUCCESS;
    });
  };
}

fake_smbios::fake_smbios(uint64_t processor_id, uint8_t version_number, const std::vector<std::string>& strings) {
  // The fixed part is 1 + 1 + 6 + 8 + 1 + 9 = 26 bytes, the 0x1A in its length field. The version
  // is the number of a string, counted from 1.
  record = le(4, 1) + le(0x1A, 1) + zeros(6) + le(processor_id, 8) + le(version_number, 1) + zeros(9);
  for (const std::string& text : strings) record += text + '\0';
  // An extra NUL closes the list of strings; without strings there must be two.
  record += zeros(strings.empty() ? 2 : 1);

  GetNext = [](EFI_SMBIOS_PROTOCOL* self, uint16_t* cursor, const uint8_t* type, const EFI_SMBIOS_TABLE_HEADER** found,
               EFI_HANDLE*) {
    return serve("GetNext", [&] {
      // Resets the cursor on every call, so a search that begins at 0xFFFE finds the record once
      // and its next call ends it.
      if (std::exchange(*cursor, uint16_t{0}) != 0xFFFE || *type != 4) return EFI_NOT_FOUND;
      *found = reinterpret_cast<const EFI_SMBIOS_TABLE_HEADER*>(static_cast<fake_smbios*>(self)->record.data());
      return EFI_SUCCESS;
    });
  };
}

fake_memory_attributes::fake_memory_attributes(uint64_t of_fresh_pages) : initial(of_fresh_pages) {
  GetMemoryAttributes = [](EFI_MEMORY_ATTRIBUTE_PROTOCOL* self, uint64_t start, uint64_t, uint64_t* attributes) {
    return serve("GetMemoryAttributes", [&] {
      *attributes = static_cast<fake_memory_attributes*>(self)->at(start);
      return EFI_SUCCESS;
    });
  };
  SetMemoryAttributes = [](EFI_MEMORY_ATTRIBUTE_PROTOCOL* self, uint64_t start, uint64_t size, uint64_t attributes) {
    return change_attributes("SetMemoryAttributes", self, start, size, attributes, 0);
  };
  ClearMemoryAttributes = [](EFI_MEMORY_ATTRIBUTE_PROTOCOL* self, uint64_t start, uint64_t size, uint64_t attributes) {
    return change_attributes("ClearMemoryAttributes", self, start, size, 0, attributes);
  };
}

}  // namespace quarn
