#pragma once

#include "firmware_support/firmware.h"

namespace quarn {

// Owns one block of the firmware's pool, and frees it unless it was released to another owner.
template <typename T>
class pool_block {
 public:
  pool_block() = default;
  explicit pool_block(T* block) : block_(block) {}
  pool_block(const pool_block&) = delete;
  pool_block& operator=(const pool_block&) = delete;
  ~pool_block() { reset(); }

  // The new block's contents are whatever the pool held.
  EFI_STATUS allocate(EFI_MEMORY_TYPE type, size_t size = sizeof(T)) {
    reset();
    void* block = nullptr;
    const EFI_STATUS status = boot_services().AllocatePool(type, size, &block);
    if (status == EFI_SUCCESS) block_ = static_cast<T*>(block);
    return status;
  }

  // For the out-parameter of a call that hands its caller a pool block.
  T** receive() {
    reset();
    return &block_;
  }

  T* release() {
    T* block = block_;
    block_ = nullptr;
    return block;
  }

  void reset() {
    if (block_ != nullptr) (void)boot_services().FreePool(static_cast<void*>(release()));
  }

  T* get() const { return block_; }
  T& operator*() const { return *block_; }
  T* operator->() const { return block_; }

 private:
  T* block_ = nullptr;
};

}  // namespace quarn
