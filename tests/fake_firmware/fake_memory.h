// The fake firmware's memory: a map, a page allocator and a pool.
#pragma once

#include <map>
#include <vector>

#include "fake_firmware/bytes.h"
#include "uefi/boot_services.h"

namespace quarn {

struct fake_region {
  uint64_t start;
  uint64_t size;
  EFI_MEMORY_TYPE type = EfiConventionalMemory;
  uint64_t attributes = 0;
  size_t allocation = 0;  // Which AllocatePages call it came from; 0 if none.

  uint64_t end() const { return start + size; }
  bool operator==(const fake_region& other) const {
    return start == other.start && size == other.size && type == other.type;
  }
};

// Memory within [ram_start, ram_end) really exists at that address: it is dirty when it is handed out, and touching it
// at any other time is a sanitizer report. A test may also list regions elsewhere, as long as nothing touches them.
class fake_memory {
 public:
  static constexpr uint64_t ram_start = 1 * GiB;
  static constexpr uint64_t ram_end = ram_start + 32 * MiB;
  static constexpr size_t descriptor_size = 48;
  static constexpr uint32_t descriptor_version = 1;
  static constexpr char dirt = '\xA5';

  struct pool_entry {
    EFI_MEMORY_TYPE type;
    size_t size;
  };

  fake_memory();
  ~fake_memory();

  EFI_STATUS allocate_pages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, size_t pages, uint64_t* address);
  void free_pages(uint64_t address, size_t pages);
  void* allocate_pool(EFI_MEMORY_TYPE type, size_t size);  // Null if it is too large.
  void* pool_copy(const bytes& contents);
  void free_pool(void* block);
  EFI_STATUS get_map(size_t* size, void* buffer, size_t* key) const;

  std::vector<fake_region> allocated_pages() const;

  // The map as GetMemoryMap gives it.
  bytes descriptors() const;

  std::vector<fake_region> regions;
  std::map<void*, pool_entry> pool;
  bytes freed_pool;  // What every freed block held.
  size_t map_key = 1;

 private:
  void replace_part(size_t index, const fake_region& part);

  size_t allocations_ = 0;
};

}  // namespace quarn
