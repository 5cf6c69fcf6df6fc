// Snapshots of the firmware's memory map, and the one way to walk them.
#pragma once

#include "uefi/base.h"
#include "uefi/memory_map.h"

namespace quarn {

inline constexpr EFI_GUID MEMORY_MAP_SNAPSHOT_TABLE_GUID = {
    0x800F683F, 0xD08B, 0x423A, {0xA2, 0x93, 0x96, 0x5C, 0x3C, 0x6F, 0xE2, 0xB4}};

// The kernel reads the final snapshot as a configuration table, so this layout is fixed.
struct memory_map_snapshot {
  uint64_t memory_map_size;  // Bytes of `descriptors` in use.
  uint64_t descriptor_size;
  uint32_t descriptor_version;
  uint64_t map_key;
  uint64_t map_capacity;  // Bytes of `descriptors` allocated.
  uint8_t descriptors[];
};
static_assert(offsetof(memory_map_snapshot, map_key) == 24);
static_assert(offsetof(memory_map_snapshot, descriptors) == 40 && sizeof(memory_map_snapshot) == 40);

// A flag of memory_map_snapshot_take: publish the snapshot under MEMORY_MAP_SNAPSHOT_TABLE_GUID.
inline constexpr uint32_t install_as_table = 1;

// On success `*snapshot` is a pool block of the caller's. A failure leaves nothing allocated or installed.
EFI_STATUS memory_map_snapshot_take(memory_map_snapshot** snapshot, uint32_t flags);

// Reads the map again into the same block, without allocating.
EFI_STATUS memory_map_snapshot_refresh(memory_map_snapshot* snapshot);

// Asks for the size and layout of the map as it is now. EFI_LOAD_ERROR if the firmware does not tell.
EFI_STATUS memory_map_measure(uint64_t* map_size, uint64_t* descriptor_size, uint32_t* descriptor_version);

// The descriptors of a map, for a range-based for.
class memory_regions {
 public:
  struct iterator {
    uint8_t* position;
    uint64_t stride;

    EFI_MEMORY_DESCRIPTOR& operator*() const { return *reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(position); }
    void operator++() { position += stride; }
    bool operator!=(const iterator& end) const { return position < end.position; }
  };

  memory_regions(void* descriptors, uint64_t map_size, uint64_t descriptor_size)
      : first_(static_cast<uint8_t*>(descriptors)), size_(map_size), stride_(descriptor_size) {}
  explicit memory_regions(memory_map_snapshot& snapshot)
      : memory_regions(snapshot.descriptors, snapshot.memory_map_size, snapshot.descriptor_size) {}

  iterator begin() const { return {first_, stride_}; }
  iterator end() const { return {first_ + size_, stride_}; }

 private:
  uint8_t* first_;
  uint64_t size_;
  uint64_t stride_;
};

inline uint64_t region_size(const EFI_MEMORY_DESCRIPTOR& region) { return region.NumberOfPages * EFI_PAGE_SIZE; }

inline bool region_has(const EFI_MEMORY_DESCRIPTOR& region, uint64_t attribute) {
  return (region.Attribute & attribute) != 0;
}

// Whether we may choose an address here: the memory is free, cannot be unplugged, and is not set aside.
bool region_is_eligible(const EFI_MEMORY_DESCRIPTOR& region);

}  // namespace quarn
