/*
 * Allocates and frees page blocks in 64 KiB granules, although the firmware deals in 4 KiB pages.
 * One way is to over-allocate below a limit and trim the block to its alignment; the other is to
 * walk a snapshot of the memory map and claim an exact address. Either way the caller ends up with
 * just the rounded size, so a release needs no alignment.
 */
#include "memory_allocation/pages.h"

#include "firmware_support/firmware.h"
#include "firmware_support/pool_block.h"
#include "memory_allocation/memory_map.h"

namespace quarn {
namespace {

void free_range(EFI_PHYSICAL_ADDRESS start, uint64_t size) {
  if (size != 0) (void)boot_services().FreePages(start, size / EFI_PAGE_SIZE);
}

}  // namespace

EFI_STATUS pages_alloc_below(uint64_t size, EFI_PHYSICAL_ADDRESS* address, uint64_t highest) {
  return pages_alloc_below_aligned(size, address, highest, allocation_granule, EfiLoaderData);
}

EFI_STATUS pages_alloc_below_aligned(uint64_t size, EFI_PHYSICAL_ADDRESS* address, uint64_t highest, uint64_t alignment,
                                     EFI_MEMORY_TYPE type) {
  if (!can_round_up(size, allocation_granule)) return EFI_OUT_OF_RESOURCES;
  size = round_up(size, allocation_granule);
  alignment = max(alignment, allocation_granule);

  // The firmware aligns to a page only. Ask for enough that an aligned block must lie inside, and return the rest.
  const uint64_t slack = alignment - EFI_PAGE_SIZE;
  // For 100 KiB aligned to 2 MiB, the size becomes 128 KiB, or 32 pages, and the slack is 2044
  // KiB, or 511 pages: 543 in all.
  const uint64_t pages = size / EFI_PAGE_SIZE + slack / EFI_PAGE_SIZE;
  // Passes the highest acceptable address in and gets the block's start back. The ceiling also
  // keeps the + 1 from wrapping for no_address_limit.
  EFI_PHYSICAL_ADDRESS base = round_down(min(highest, allocation_ceiling) + 1, alignment) - 1;
  const EFI_STATUS status = boot_services().AllocatePages(AllocateMaxAddress, type, pages, &base);
  if (status != EFI_SUCCESS) return status;

  const EFI_PHYSICAL_ADDRESS start = round_up(base, alignment);
  const uint64_t slack_before = start - base;
  free_range(base, slack_before);
  // The two trimmed parts add up to the slack. If the base is already aligned, the first is empty
  // and all of it is freed here.
  free_range(start + size, slack - slack_before);
  *address = start;
  return EFI_SUCCESS;
}

EFI_STATUS pages_alloc_first_fit(uint64_t size, uint64_t alignment, EFI_PHYSICAL_ADDRESS* address, uint64_t lowest) {
  if (!can_round_up(size, allocation_granule)) return EFI_OUT_OF_RESOURCES;
  size = round_up(size, allocation_granule);
  alignment = max(alignment, allocation_granule);

  pool_block<memory_map_snapshot> snapshot;
  if (EFI_STATUS status = memory_map_snapshot_take(snapshot.receive(), 0); status != EFI_SUCCESS) return status;

  for (const EFI_MEMORY_DESCRIPTOR& region : memory_regions(*snapshot)) {
    if (!region_is_eligible(region) || region_size(region) < size) continue;

    // Cannot underflow, because smaller regions were skipped above.
    const EFI_PHYSICAL_ADDRESS last_start = region.PhysicalStart + region_size(region) - size;
    EFI_PHYSICAL_ADDRESS start = round_up(max(region.PhysicalStart, lowest), alignment);
    if (start < lowest || start > last_start) continue;  // Below `lowest` if the rounding wrapped.

    // The snapshot may be out of date, for instance through its own allocation, so a refusal just
    // moves on to the next region.
    if (boot_services().AllocatePages(AllocateAddress, EfiLoaderData, size / EFI_PAGE_SIZE, &start) == EFI_SUCCESS) {
      *address = start;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

void pages_release(uint64_t size, EFI_PHYSICAL_ADDRESS address) {
  // Repeats the allocators' rounding, so 100 KiB frees 128 KiB. An empty page_block passes 0 and
  // frees nothing.
  free_range(address, round_up(size, allocation_granule));
}

}  // namespace quarn
