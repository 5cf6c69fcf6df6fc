/*
 * Reads the firmware's memory map into a block that can be reused. Taking a snapshot measures the
 * map, allocates room for it with some to spare, publishes the block if asked, and only then reads
 * the map, so that the result covers those allocations. A later refresh reads into the same block,
 * and the eligibility test judges single descriptors.
 */
#include "memory_allocation/memory_map.h"

#include "command_line_options/stub_options.h"
#include "firmware_support/config_table.h"
#include "firmware_support/firmware.h"
#include "firmware_support/pool_block.h"

namespace quarn {
namespace {

// The map grows while we allocate the snapshot, and may grow again when nothing can be allocated any more.
constexpr uint64_t spare_descriptors = 32;

}  // namespace

EFI_STATUS memory_map_snapshot_take(memory_map_snapshot** snapshot, uint32_t flags) {
  const bool publish = (flags & install_as_table) != 0;

  uint64_t map_size = 0;
  uint64_t descriptor_size = 0;
  uint32_t descriptor_version = 0;
  EFI_STATUS status = memory_map_measure(&map_size, &descriptor_size, &descriptor_version);
  if (status != EFI_SUCCESS) return status;

  // With 48-byte descriptors, the spare room is 32 * 48 = 1536 bytes.
  const uint64_t capacity = map_size + spare_descriptors * descriptor_size;
  pool_block<memory_map_snapshot> block;
  // A published snapshot must outlast boot services. The kernel may reuse loader data at once, but
  // keeps ACPI reclaim memory until it has finished with the tables.
  status = block.allocate(publish ? EfiACPIReclaimMemory : EfiLoaderData, sizeof(memory_map_snapshot) + capacity);
  if (status != EFI_SUCCESS) return status;

  // Install first: installing may allocate, and the map we read must already include that.
  if (publish) {
    status = config_table_install(MEMORY_MAP_SNAPSHOT_TABLE_GUID, block.get());
    if (status != EFI_SUCCESS) return status;
  }

  block->map_capacity = capacity;
  status = memory_map_snapshot_refresh(block.get());
  if (status != EFI_SUCCESS) {
    // The block is freed on return, so the table must not go on pointing to it.
    if (publish) (void)config_table_remove(MEMORY_MAP_SNAPSHOT_TABLE_GUID);
    return status;
  }

  *snapshot = block.release();
  return EFI_SUCCESS;
}

EFI_STATUS memory_map_snapshot_refresh(memory_map_snapshot* snapshot) {
  // GetMemoryMap takes the buffer's size here and overwrites it with the map's, so each refresh
  // has to restore the full capacity.
  snapshot->memory_map_size = snapshot->map_capacity;
  return boot_services().GetMemoryMap(&snapshot->memory_map_size, snapshot->descriptors, &snapshot->map_key,
                                      &snapshot->descriptor_size, &snapshot->descriptor_version);
}

EFI_STATUS memory_map_measure(uint64_t* map_size, uint64_t* descriptor_size, uint32_t* descriptor_version) {
  size_t key = 0;
  *map_size = 0;
  // An empty buffer makes the firmware report the sizes and answer EFI_BUFFER_TOO_SMALL, which is
  // the expected result. The key is dropped, as the next allocation would outdate it.
  const EFI_STATUS status = boot_services().GetMemoryMap(map_size, nullptr, &key, descriptor_size, descriptor_version);
  return status == EFI_BUFFER_TOO_SMALL ? EFI_SUCCESS : EFI_LOAD_ERROR;
}

bool region_is_eligible(const EFI_MEMORY_DESCRIPTOR& region) {
  if (region.Type != EfiConventionalMemory || region_has(region, EFI_MEMORY_HOT_PLUGGABLE)) return false;
  return !(region_has(region, EFI_MEMORY_SP) && soft_reserved_memory_honoured());
}

}  // namespace quarn
