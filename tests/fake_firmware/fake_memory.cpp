/*
 * Models physical memory as a list of regions over a range mapped at a fixed address, and pool as
 * tracked heap blocks. Allocating or freeing pages swaps part of a region for a new one, while
 * sanitizer poison follows, so only allocated pages may be touched. Each such change, in pages or
 * pool, moves map_key, which get_map hands out with the descriptors.
 */
#include "fake_firmware/fake_memory.h"

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quarn {
namespace {

constexpr size_t ram_size = fake_memory::ram_end - fake_memory::ram_start;

// Regions that a test lists elsewhere have no memory behind them, so they must be neither filled
// nor poisoned.
bool is_ram(const fake_region& region) {
  return region.start >= fake_memory::ram_start && region.end() <= fake_memory::ram_end;
}

}  // namespace

fake_memory::fake_memory() {
  void* const wanted = pointer_to(ram_start);
  // The flag refuses to replace an existing mapping. A kernel that does not know it may pick
  // another address, so the result is compared with the wanted one.
  if (mmap(wanted, ram_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) !=
      wanted) {
    throw std::runtime_error("cannot map the fake firmware's RAM; is there a second fake_firmware?");
  }
  ASAN_POISON_MEMORY_REGION(wanted, ram_size);

  // Free memory neither begins nor ends on a convenient boundary.
  const uint64_t free_start = ram_start + 20 * KiB;
  const uint64_t free_end = ram_end - 1 * MiB - 12 * KiB;
  // The regions adjoin without gaps. The free one starts five pages in and spans 31 MiB less 32
  // KiB, so an aligned allocation has to round at either end.
  regions = {
      {ram_start, free_start - ram_start, EfiBootServicesData},
      {free_start, free_end - free_start},
      {free_end, 12 * KiB, EfiRuntimeServicesData, EFI_MEMORY_RUNTIME},
      {ram_end - 1 * MiB, 1 * MiB, EfiRuntimeServicesData, EFI_MEMORY_RUNTIME},
  };
}

fake_memory::~fake_memory() {
  for (const auto& [block, entry] : pool) std::free(block);
  // The poison marks are kept outside this mapping, so they are cleared before the next test maps
  // the range again.
  ASAN_UNPOISON_MEMORY_REGION(pointer_to(ram_start), ram_size);
  munmap(pointer_to(ram_start), ram_size);
}

// Splits the region at index into what precedes part, part itself and what follows; part must lie
// inside it. Empty pieces are dropped, and the outer pieces keep the old type and allocation
// number.
void fake_memory::replace_part(size_t index, const fake_region& part) {
  fake_region before = regions[index];
  fake_region after = regions[index];
  before.size = part.start - before.start;
  after.size = after.end() - part.end();
  after.start = part.end();
  regions[index] = before;
  regions.insert(regions.begin() + static_cast<ptrdiff_t>(index) + 1, {part, after});
  std::erase_if(regions, [](const fake_region& region) { return region.size == 0; });

  // Going backwards keeps the remaining indexes valid after an erase. Only free neighbours merge;
  // allocated ones stay apart because free_pages works within one allocation.
  for (size_t i = regions.size() - 1; i > 0; --i) {
    fake_region& left = regions[i - 1];
    const fake_region& right = regions[i];
    if (left.type == EfiConventionalMemory && right.type == left.type && left.attributes == right.attributes &&
        left.end() == right.start) {
      left.size += right.size;
      regions.erase(regions.begin() + static_cast<ptrdiff_t>(i));
    }
  }
  ++map_key;
}

EFI_STATUS fake_memory::allocate_pages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, size_t pages, uint64_t* address) {
  if (pages == 0) return EFI_INVALID_PARAMETER;
  if (pages > UINT64_MAX / EFI_PAGE_SIZE) return EFI_OUT_OF_RESOURCES;
  const uint64_t size = pages * EFI_PAGE_SIZE;

  // Starts from the last region, so free memory is used from the top down while the list is in
  // address order.
  for (size_t i = regions.size(); i-- > 0;) {
    const fake_region region = regions[i];
    // Unless an exact address is asked for, *address is the highest usable byte. A limit of
    // 0x40007FFF gives an end of 0x40008000, and two pages then start at 0x40006000.
    const uint64_t end =
        how == AllocateAddress ? *address + size : std::min(region.end(), round_down(*address + 1, EFI_PAGE_SIZE));
    // Testing end against size first keeps the subtraction from wrapping below zero.
    if (region.type != EfiConventionalMemory || end > region.end() || end < size || end - size < region.start) continue;

    // Numbering starts at 1, because 0 marks a region that no allocation owns.
    const fake_region block = {end - size, size, type, region.attributes, ++allocations_};
    replace_part(i, block);
    if (is_ram(block)) {
      // Unpoisoning comes first, or the fill itself would be reported.
      ASAN_UNPOISON_MEMORY_REGION(pointer_to(block.start), size);
      std::memset(pointer_to(block.start), dirt, size);
    }
    *address = block.start;
    return EFI_SUCCESS;
  }
  return how == AllocateAddress ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
}

void fake_memory::free_pages(uint64_t address, size_t pages) {
  const uint64_t size = pages * EFI_PAGE_SIZE;
  // Part of an allocation may be freed: giving back the middle two of four pages leaves two single
  // pages that can still be freed separately.
  const auto owner = std::ranges::find_if(regions, [&](const fake_region& region) {
    return region.allocation != 0 && address >= region.start && address + size <= region.end();
  });
  ASSERT_TRUE(pages != 0 && address % EFI_PAGE_SIZE == 0 && owner != regions.end())
      << "FreePages of " << pages << " pages at " << pointer_to(address) << ", which are not within one allocation";

  const fake_region block = {address, size, EfiConventionalMemory, owner->attributes};
  replace_part(static_cast<size_t>(owner - regions.begin()), block);
  if (is_ram(block)) ASAN_POISON_MEMORY_REGION(pointer_to(address), size);
}

void* fake_memory::allocate_pool(EFI_MEMORY_TYPE type, size_t size) {
  // Refuses sizes beyond the fake RAM, so that a huge request fails as on a full machine.
  if (size > ram_size) return nullptr;
  void* block = std::memset(std::malloc(size), dirt, size);
  pool[block] = {type, size};
  ++map_key;
  return block;
}

void* fake_memory::pool_copy(const bytes& contents) {
  return std::memcpy(allocate_pool(EfiBootServicesData, contents.size()), contents.data(), contents.size());
}

void fake_memory::free_pool(void* block) {
  const auto entry = pool.find(block);
  ASSERT_TRUE(entry != pool.end()) << "FreePool of " << block << ", which is not allocated";
  freed_pool += bytes_at(block, entry->second.size);
  pool.erase(entry);
  std::free(block);
  ++map_key;
}

bytes fake_memory::descriptors() const {
  bytes map;
  for (const fake_region& region : regions) {
    // The fields take 40 bytes and the filler brings each entry to 48, so a reader that steps by
    // its own struct size instead of the reported one goes astray.
    map += le(region.type, 8) + le(region.start, 8) + zeros(8) + le(region.size / EFI_PAGE_SIZE, 8) +
           le(region.attributes, 8) + bytes(descriptor_size - 40, dirt);
  }
  return map;
}

EFI_STATUS fake_memory::get_map(size_t* size, void* buffer, size_t* key) const {
  const bytes map = descriptors();
  // The needed size is stored even on failure, but the key only on success.
  if (std::exchange(*size, map.size()) < map.size() || buffer == nullptr) return EFI_BUFFER_TOO_SMALL;
  map.copy(static_cast<char*>(buffer), map.size());
  *key = map_key;
  return EFI_SUCCESS;
}

std::vector<fake_region> fake_memory::allocated_pages() const {
  std::vector<fake_region> blocks = regions;
  std::erase_if(blocks, [](const fake_region& region) { return region.allocation == 0; });
  return blocks;
}

}  // namespace quarn
