/*
 * Takes the image from the firmware's call to the kernel's boot sequence. The command line is
 * obtained first, because the options decide how the kernel is placed; then the decoder's memory
 * is reserved, the kernel gets its pages, and the payload is decoded into them. The entry function
 * owns the kernel's pages throughout, so an early return or a boot sequence that comes back frees
 * them.
 */
#include "image_loader/entry.h"

#include "boot_handover/boot_sequence.h"
#include "command_line_options/command_line.h"
#include "command_line_options/stub_options.h"
#include "firmware_support/arithmetic.h"
#include "firmware_support/firmware.h"
#include "firmware_support/log.h"
#include "firmware_support/pool_block.h"
#include "firmware_support/protocols.h"
#include "firmware_support/random.h"
#include "image_loader/decompression.h"
#include "memory_allocation/pages.h"
#include "memory_allocation/placement.h"
#include "uefi/loaded_image.h"

namespace quarn {
namespace {

// Turns KASLR off if there is no randomness to be had.
uint32_t placement_seed() {
  uint32_t seed = UINT32_MAX;  // Selects the last slot.
  if (stub_options.kaslr_off) {
    log_message(LOG_INFO "KASLR disabled on kernel command line\n");
    return seed;
  }

  const EFI_STATUS status = efi_get_random_bytes(sizeof(seed), &seed);
  if (status == EFI_NOT_FOUND) {
    log_message(LOG_INFO "EFI_RNG_PROTOCOL unavailable\n");
  } else if (status != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: efi_get_random_bytes() failed (0x%lx)\n", status);
  }
  if (status != EFI_SUCCESS) stub_options.kaslr_off = true;
  return seed;
}

// With "nokaslr" the kernel starts on a 2 MiB boundary; otherwise any multiple of 64 KiB will do,
// which gives 32 times as many candidate addresses in the same span.
EFI_STATUS place_kernel(uint64_t size, page_block* kernel) {
  // Only the user's "nokaslr" widens the alignment, so this comes before a missing generator can turn KASLR off.
  const uint64_t alignment = stub_options.kaslr_off ? 2 * MiB : 64 * KiB;
  const uint32_t seed = placement_seed();

  EFI_PHYSICAL_ADDRESS address = 0;
  const EFI_STATUS status = pages_place_randomly(size, alignment, &address, seed, EfiLoaderCode, 0, allocation_ceiling);
  // From here the caller's page_block frees the pages, also when decoding fails later.
  if (status == EFI_SUCCESS) kernel->adopt(size, address);
  return status;
}

EFI_STATUS unpack_kernel(page_block* kernel) {
  log_message(LOG_INFO "Decompressing Quarn Kernel...\n");

  uint64_t size = 0;
  // Comes first because placement needs the size. If it fails, there is nothing to undo.
  if (EFI_STATUS status = decompression_workspace_reserve(&size); status != EFI_SUCCESS) return status;

  if (EFI_STATUS status = place_kernel(size, kernel); status != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Failed to allocate memory\n");
    // Only this path has to release the workspace itself; payload_decompress does so on its own.
    decompression_workspace_release();
    return status;
  }
  return payload_decompress(kernel->address(), size);
}

}  // namespace

EFI_STATUS compressed_image_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table) {
  // Stored before anything else, since the helpers called below are not handed the system table.
  firmware_system_table = system_table;

  EFI_LOADED_IMAGE_PROTOCOL* image;
  if (EFI_STATUS status = handle_protocol(image_handle, &image); status != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Failed to locate parent's loaded image protocol\n");
    return status;
  }

  pool_block<char> command_line;
  if (EFI_STATUS status = command_line_obtain(image, command_line.receive()); status != EFI_SUCCESS) return status;

  page_block kernel;
  if (EFI_STATUS status = unpack_kernel(&kernel); status != EFI_SUCCESS) return status;

  return kernel_boot_sequence(image_handle, image, kernel.address(), command_line.get());
}

}  // namespace quarn
