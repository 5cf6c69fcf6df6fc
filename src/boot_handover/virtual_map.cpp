/*
 * Lays out the firmware's runtime regions in a virtual range that grows upward from
 * runtime_virtual_base, and hands that layout to the firmware. The buffer is allocated first,
 * virtual_map_build fills it from the final map, and virtual_map_install passes it on once boot
 * services have ended.
 */
#include "boot_handover/virtual_map.h"

#include "command_line_options/stub_options.h"
#include "firmware_support/firmware.h"
#include "firmware_support/memory.h"
#include "firmware_support/pool_block.h"

namespace quarn {
namespace {

constexpr uint64_t largest_page = 64 * KiB;
constexpr uint64_t block_mapping = 2 * MiB;
constexpr uint64_t unmapped = UINT64_MAX;

// The low 16 address bits are preserved, so the kernel can map the region with pages of any size. One that could use
// block mappings is aligned for them.
uint64_t assign_address(const EFI_MEMORY_DESCRIPTOR& region, uint64_t* next_free) {
  // With `*next_free` at 0x20000000, a region of 0x5000 bytes at 0x7F123000 has offset 0x3000 and
  // span 0x8000. It gets 0x20003000, and `*next_free` becomes 0x20008000. A 4 MiB region at
  // 0x80000000 then suits blocks and goes to 0x20200000.
  const uint64_t offset = region.PhysicalStart % largest_page;
  const uint64_t span = offset + region_size(region);
  const bool suits_blocks = span >= block_mapping && region.PhysicalStart % block_mapping == 0;

  const uint64_t base = round_up(*next_free, suits_blocks ? block_mapping : largest_page);
  *next_free = base + span;
  return base + offset;
}

}  // namespace

EFI_STATUS virtual_map_buffer_alloc(uint8_t** buffer, uint64_t* capacity, uint64_t* descriptor_size,
                                    uint32_t* descriptor_version) {
  if (EFI_STATUS status = memory_map_measure(capacity, descriptor_size, descriptor_version); status != EFI_SUCCESS) {
    return status;
  }
  pool_block<uint8_t> block;
  if (EFI_STATUS status = block.allocate(EfiLoaderData, *capacity); status != EFI_SUCCESS) return status;
  *buffer = block.release();
  return EFI_SUCCESS;
}

EFI_STATUS virtual_map_build(void* descriptors, uint64_t map_size, uint64_t descriptor_size, uint8_t* buffer,
                             uint64_t capacity, int32_t* count) {
  uint64_t next_free = runtime_virtual_base;
  uint64_t used = 0;
  *count = 0;

  for (EFI_MEMORY_DESCRIPTOR& region : memory_regions(descriptors, map_size, descriptor_size)) {
    if (!region_has(region, EFI_MEMORY_RUNTIME)) continue;
    // The final value if the map is off; otherwise replaced below.
    region.VirtualStart = region.PhysicalStart;
    if (stub_options.virtual_map_off) continue;

    // `used` never exceeds `capacity`, so the subtraction cannot wrap. The final map may hold more
    // descriptors than the one that was measured.
    if (capacity - used < descriptor_size) return EFI_LOAD_ERROR;
    region.VirtualStart = assign_address(region, &next_free);
    // Copies and advances by the firmware's descriptor size, which may be larger than the struct.
    // The address is assigned first, so that the buffer and the final map agree.
    memmove(buffer + used, &region, descriptor_size);
    used += descriptor_size;
    ++*count;
  }
  return EFI_SUCCESS;
}

void virtual_map_install(uint8_t* buffer, int32_t count, uint64_t descriptor_size, uint32_t descriptor_version,
                         memory_map_snapshot* final_map) {
  const uint64_t size = static_cast<uint64_t>(count) * descriptor_size;
  // On success the final map keeps the addresses that virtual_map_build assigned, which are now
  // the ones the firmware uses.
  if (runtime_services().SetVirtualAddressMap(size, descriptor_size, descriptor_version, buffer) == EFI_SUCCESS) return;

  for (EFI_MEMORY_DESCRIPTOR& region : memory_regions(*final_map)) {
    if (region_has(region, EFI_MEMORY_RUNTIME)) region.VirtualStart = unmapped;
  }
}

}  // namespace quarn
