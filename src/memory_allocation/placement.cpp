/*
 * Turns a random seed into an aligned address and allocates pages exactly there. A first pass over
 * a copy of the memory map counts the slots of the regions and leaves the counts in the
 * descriptors. The seed is scaled to a slot number, and a second pass in the same order subtracts
 * counts until the number falls inside a region. The two passes must agree on which regions count,
 * or the number would point at the wrong place.
 */
#include "memory_allocation/placement.h"

#include "firmware_support/arithmetic.h"
#include "firmware_support/firmware.h"
#include "firmware_support/pool_block.h"
#include "memory_allocation/memory_map.h"
#include "memory_allocation/pages.h"

namespace quarn {
namespace {

struct placement_rule {
  uint64_t size;
  uint64_t alignment;
  uint64_t lowest;
  uint64_t highest;
};

EFI_PHYSICAL_ADDRESS first_slot(const EFI_MEMORY_DESCRIPTOR& region, const placement_rule& rule) {
  return round_up(max(region.PhysicalStart, rule.lowest), rule.alignment);
}

uint64_t count_slots(const EFI_MEMORY_DESCRIPTOR& region, const placement_rule& rule) {
  if (!region_is_eligible(region)) return 0;

  // For a region that ends at the top of the address space the sum wraps to 0, and the subtraction
  // brings it back to the last byte.
  const uint64_t last_byte = min(region.PhysicalStart + region_size(region) - 1, rule.highest);
  if (last_byte < rule.size) return 0;

  const EFI_PHYSICAL_ADDRESS first = first_slot(region, rule);
  // The last start that still fits. A region from 0x100000 to 0x4FFFFF with size 0x200000 and
  // alignment 0x100000 gives 0x300000, so the starts 0x100000, 0x200000 and 0x300000 make three
  // slots.
  const EFI_PHYSICAL_ADDRESS last = round_down(last_byte - rule.size + 1, rule.alignment);
  if (first < rule.lowest || first > last) return 0;  // Below `lowest` if the rounding wrapped.
  return (last - first) / rule.alignment + 1;
}

// The snapshot is private and nothing else reads this field, which saves an array of counts.
uint64_t& slots_in(EFI_MEMORY_DESCRIPTOR& region) { return region.VirtualStart; }

bool is_mirrored(const EFI_MEMORY_DESCRIPTOR& region) { return region_has(region, EFI_MEMORY_MORE_RELIABLE); }

}  // namespace

EFI_STATUS pages_place_randomly(uint64_t size, uint64_t alignment, EFI_PHYSICAL_ADDRESS* address, uint32_t seed,
                                EFI_MEMORY_TYPE type, uint64_t lowest, uint64_t highest) {
  if (!can_round_up(size, allocation_granule)) return EFI_OUT_OF_RESOURCES;
  alignment = max(alignment, allocation_granule);
  // A `lowest` of 0 becomes the alignment, the smallest multiple above address 0.
  const placement_rule rule = {.size = round_up(size, allocation_granule),
                               .alignment = alignment,
                               .lowest = lowest != 0 ? lowest : alignment,
                               .highest = highest};

  pool_block<memory_map_snapshot> snapshot;
  if (EFI_STATUS status = memory_map_snapshot_take(snapshot.receive(), 0); status != EFI_SUCCESS) return status;

  uint64_t all_slots = 0;
  uint64_t mirrored_slots = 0;
  for (EFI_MEMORY_DESCRIPTOR& region : memory_regions(*snapshot)) {
    slots_in(region) = count_slots(region, rule);
    all_slots += slots_in(region);
    if (is_mirrored(region)) mirrored_slots += slots_in(region);
  }

  const bool mirrored_only = mirrored_slots != 0;
  // A 32-bit fraction of the count: 10 slots and seed 0x80000000 give slot 5. With no slots the
  // result is 0, which the loop below finds in no region.
  uint64_t slot = ((mirrored_only ? mirrored_slots : all_slots) * seed) >> 32;
  for (EFI_MEMORY_DESCRIPTOR& region : memory_regions(*snapshot)) {
    if (mirrored_only && !is_mirrored(region)) continue;
    if (slot >= slots_in(region)) {
      slot -= slots_in(region);
      continue;
    }

    EFI_PHYSICAL_ADDRESS start = first_slot(region, rule) + slot * rule.alignment;
    const EFI_STATUS status = boot_services().AllocatePages(AllocateAddress, type, rule.size / EFI_PAGE_SIZE, &start);
    if (status == EFI_SUCCESS) *address = start;
    return status;
  }
  return EFI_OUT_OF_RESOURCES;
}

}  // namespace quarn
