// Page blocks: whole granules of memory, aligned to at least a granule.
//
// Every allocator writes its `address` only on success, and answers EFI_OUT_OF_RESOURCES to a size so large that it
// cannot be rounded up. Alignments are powers of two.
#pragma once

#include "firmware_support/arithmetic.h"
#include "uefi/base.h"
#include "uefi/memory_map.h"

namespace quarn {

// The largest page size of AArch64: whichever the kernel uses, it can map a block without touching a neighbour.
inline constexpr uint64_t allocation_granule = 64 * KiB;

inline constexpr uint64_t allocation_ceiling = (uint64_t{1} << 48) - 1;
inline constexpr uint64_t no_address_limit = UINT64_MAX;

// EfiLoaderData whose last byte is at or below `highest`.
EFI_STATUS pages_alloc_below(uint64_t size, EFI_PHYSICAL_ADDRESS* address, uint64_t highest);

EFI_STATUS pages_alloc_below_aligned(uint64_t size, EFI_PHYSICAL_ADDRESS* address, uint64_t highest, uint64_t alignment,
                                     EFI_MEMORY_TYPE type);

// EfiLoaderData at or above `lowest`, in the first eligible region that takes it; EFI_NOT_FOUND if none does.
EFI_STATUS pages_alloc_first_fit(uint64_t size, uint64_t alignment, EFI_PHYSICAL_ADDRESS* address, uint64_t lowest);

// `size` is the size that the block was asked for with. 0 releases nothing.
void pages_release(uint64_t size, EFI_PHYSICAL_ADDRESS address);

// Owns one page block, and frees it unless it was released to another owner.
class page_block {
 public:
  page_block() = default;
  page_block(const page_block&) = delete;
  page_block& operator=(const page_block&) = delete;
  ~page_block() { pages_release(size_, address_); }

  EFI_STATUS allocate_below(uint64_t size, uint64_t highest) {
    EFI_PHYSICAL_ADDRESS address = 0;
    const EFI_STATUS status = pages_alloc_below(size, &address, highest);
    if (status == EFI_SUCCESS) adopt(size, address);
    return status;
  }

  // Frees the block held so far.
  void adopt(uint64_t size, EFI_PHYSICAL_ADDRESS address) {
    pages_release(size_, address_);
    size_ = size;
    address_ = address;
  }

  EFI_PHYSICAL_ADDRESS release() {
    const EFI_PHYSICAL_ADDRESS address = address_;
    size_ = 0;
    address_ = 0;
    return address;
  }

  EFI_PHYSICAL_ADDRESS address() const { return address_; }
  uint64_t size() const { return size_; }
  void* data() const { return pointer_to(address_); }

 private:
  uint64_t size_ = 0;
  EFI_PHYSICAL_ADDRESS address_ = 0;
};

}  // namespace quarn
