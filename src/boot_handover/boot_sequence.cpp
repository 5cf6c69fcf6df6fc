#include "boot_handover/boot_sequence.h"

#include "boot_handover/handover.h"
#include "boot_handover/virtual_map_policy.h"
#include "boot_inputs/initrd.h"
#include "boot_inputs/rng_seed.h"
#include "boot_inputs/tpm_log.h"
#include "firmware_support/arithmetic.h"
#include "firmware_support/config_table.h"
#include "firmware_support/log.h"
#include "firmware_support/pool_block.h"
#include "graphics_console/framebuffer_description.h"
#include "graphics_console/graphics_console.h"
#include "memory_allocation/pages.h"

namespace quarn {
namespace {

// Null if there is no framebuffer to describe.
framebuffer_description* framebuffer_publish() {
  framebuffer_description* record = framebuffer_description_create();
  if (record == nullptr || graphics_console_prepare(record, nullptr) == EFI_SUCCESS) return record;
  framebuffer_description_remove(record);
  return nullptr;
}

// The initrd has to lie within the kernel's reach, which is counted from the gigabyte that the kernel lies in.
uint64_t initrd_limit(EFI_PHYSICAL_ADDRESS kernel_address) {
  constexpr uint64_t kernel_reach = uint64_t{1} << 47;
  return round_down(kernel_address, GiB) + kernel_reach;
}

void memreserve_entry_publish() {
  pool_block<memreserve_entry> entry;
  if (entry.allocate(EfiLoaderData) != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Failed to allocate memreserve entry!\n");
    return;
  }
  *entry = {};
  if (config_table_install(MEMRESERVE_ENTRY_TABLE_GUID, entry.get()) != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Failed to install memreserve config table!\n");
    return;
  }
  entry.release();
}

}  // namespace

EFI_STATUS kernel_boot_sequence(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL* image,
                                EFI_PHYSICAL_ADDRESS kernel_address, const char* command_line) {
  virtual_map_policy_probe();
  framebuffer_description* framebuffer = framebuffer_publish();
  tpm_log_table_publish();
  initrd_publication initrd;
  (void)initrd_obtain(image, no_address_limit, initrd_limit(kernel_address), &initrd);
  (void)rng_seed_table_publish();
  virtual_map_policy_check_support();
  memreserve_entry_publish();

  const EFI_STATUS status = device_tree_finalize_and_boot(image_handle, image, kernel_address, command_line);
  initrd_withdraw(initrd);  // Or the next kernel to be started would take it for its own.
  framebuffer_description_remove(framebuffer);
  return status;
}

}  // namespace quarn
