// The UEFI memory map and configuration tables.

#include "board.h"
#include "probe.h"

namespace probe {
namespace {

using board::hex;
using board::hex_digits;
using board::print;

// `size` is in bytes, converted from the descriptor's count of 4 KiB pages.
struct region {
  uint64_t type;
  uint64_t physical;
  uint64_t virtual_start;
  uint64_t size;
  bool runtime;
};

// The descriptor size must not be zero; probe_main checks that before any report.
uint64_t region_count(const uefi_handover& uefi) { return uefi.map_size / uefi.descriptor_size; }

region region_at(const uefi_handover& uefi, uint64_t index) {
  // Steps by the reported descriptor size, which may be larger than the 40 bytes read here.
  const uint64_t at = uefi.map_start + index * uefi.descriptor_size;
  return {.type = little_endian(at, 4),
          .physical = little_endian(at + 8, 8),
          .virtual_start = little_endian(at + 16, 8),
          .size = little_endian(at + 24, 8) * 4096,
          .runtime = little_endian(at + 32, 8) >> 63 != 0};
}

// SetVirtualAddressMap converts the system table's pointers, but we still run on the firmware's page tables.
uint64_t to_physical(const uefi_handover& uefi, uint64_t address) {
  for (uint64_t i = 0; i < region_count(uefi); ++i) {
    const region found = region_at(uefi, i);
    // The subtraction is unsigned, so an address below the region wraps to a huge value and one
    // comparison checks both ends. With a region at 0x2000 of size 0x1000, 0x2800 gives 0x800 and
    // matches, while 0x1000 wraps and does not.
    if (found.runtime && address - found.virtual_start < found.size) {
      return found.physical + (address - found.virtual_start);
    }
  }
  // An address in no runtime region is taken to be physical already.
  return address;
}

// `fields` is the address of the channel's width, which its position follows.
uint64_t full_channel(uint64_t fields) {
  // A width of 8 at position 16 gives 0xFF shifted left by 16, or 0xFF0000.
  return ((uint64_t{1} << little_endian(fields, 1)) - 1) << little_endian(fields + 1, 1);
}

// Red and green above, blue and white below.
void report_and_paint_framebuffer(uint64_t record) {
  const uint64_t width = little_endian(record + 0x12, 2);
  const uint64_t height = little_endian(record + 0x14, 2);
  const uint64_t depth = little_endian(record + 0x16, 2);
  // The base address is stored in two separate halves, low and high.
  const uint64_t base = little_endian(record + 0x18, 4) | little_endian(record + 0x3A, 4) << 32;
  const uint64_t line_bytes = little_endian(record + 0x24, 2);
  print("framebuffer, ", width, "x", height, ", ", depth, " bits per pixel, at ", hex{base});

  const uint64_t red = full_channel(record + 0x26);
  const uint64_t green = full_channel(record + 0x28);
  const uint64_t blue = full_channel(record + 0x2A);
  const uint64_t colours[2][2] = {{red, green}, {blue, red | green | blue}};
  for (uint64_t y = 0; y < height; ++y) {
    // Each row starts from line_bytes, since a line can be longer than its visible pixels.
    auto* byte = reinterpret_cast<volatile uint8_t*>(base + y * line_bytes);
    for (uint64_t x = 0; x < width; ++x) {
      // Picks the quadrant: at width 800, x = 399 gives 798 / 800 = 0 and x = 400 gives 1.
      const uint64_t colour = colours[2 * y / height][2 * x / width];
      // Writes the pixel lowest byte first, so 32 bits per pixel take four writes.
      for (uint64_t bit = 0; bit < depth; bit += 8) *byte++ = static_cast<uint8_t>(colour >> bit);
    }
  }
}

void print_guid(uint64_t guid) {
  // The first three fields are stored little-endian, but the last eight bytes are printed in
  // memory order, hence big_endian.
  print(hex_digits{little_endian(guid, 4), 8}, "-", hex_digits{little_endian(guid + 4, 2), 4}, "-",
        hex_digits{little_endian(guid + 6, 2), 4}, "-", hex_digits{big_endian(guid + 8, 2), 4}, "-",
        hex_digits{big_endian(guid + 10, 6), 12});
}

// A GUID's first field tells the stub's tables apart well enough for a report.
void describe_table(uint64_t guid, uint64_t table) {
  switch (little_endian(guid, 4)) {
    case 0x800F683F: print("boot memory map"); break;
    case 0x888EB0C6: print("memory reservations"); break;
    case 0x1CE1E5BC: print("random seed, ", little_endian(table, 4), " bytes"); break;
    case 0x5568E427: print("initrd, ", little_endian(table + 8, 8), " bytes at ", hex{little_endian(table, 8)}); break;
    case 0xB7799CB0:
      print("event log, ", little_endian(table, 4), " bytes in format ", little_endian(table + 8, 1));
      break;
    case 0xE03FC20A: report_and_paint_framebuffer(table); break;
    default: print("(the firmware's)"); break;
  }
}

}  // namespace

void report_memory_map(const uefi_handover& uefi) {
  uint64_t free_size = 0;
  uint64_t loader_size = 0;
  uint64_t runtime_regions = 0;
  uint64_t remapped_regions = 0;
  for (uint64_t i = 0; i < region_count(uefi); ++i) {
    const region found = region_at(uefi, i);
    // UEFI numbers free memory 7, and the loader's code and data 1 and 2.
    if (found.type == 7) free_size += found.size;
    if (found.type == 1 || found.type == 2) loader_size += found.size;
    if (found.runtime) ++runtime_regions;
    if (found.runtime && found.virtual_start != found.physical) ++remapped_regions;
  }
  print("Memory map of ", region_count(uefi), " regions\n");
  // The shifts turn bytes into MiB and KiB, rounding down.
  print("  ", free_size >> 20, " MiB free, ", loader_size >> 10, " KiB the loader's\n");
  print("  ", runtime_regions, " runtime regions, ", remapped_regions, " of them remapped\n");
}

void report_tables(const uefi_handover& uefi) {
  // ExitBootServices clears this pointer in the system table.
  print("Boot services ", little_endian(uefi.system_table + 96, 8) == 0 ? "have ended" : "are still there", "\n");

  print("Configuration tables\n");
  const uint64_t count = little_endian(uefi.system_table + 104, 8);
  // The array's pointer may have been converted to a virtual address, so it is mapped back before
  // anything is read through it.
  const uint64_t entries = to_physical(uefi, little_endian(uefi.system_table + 112, 8));
  // An entry is a 16-byte GUID followed by an 8-byte table pointer.
  for (uint64_t entry = entries; entry < entries + 24 * count; entry += 24) {
    const uint64_t table = little_endian(entry + 16, 8);
    print("  ");
    print_guid(entry);
    print(" at ", hex{table}, "  ");
    describe_table(entry, table);
    print("\n");
  }
}

}  // namespace probe
