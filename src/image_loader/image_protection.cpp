/*
 * Makes decoded code fetchable and then sets its page permissions. Stores by the decoder may still
 * sit in the data cache while the instruction cache holds old contents, so the caches are
 * synchronised over the code region first. The permissions come second and are best effort:
 * without the firmware's protocol, or after a failed call, the boot carries on with the memory as
 * it is.
 */
#include "image_loader/image_protection.h"

#include "firmware_support/log.h"
#include "firmware_support/protocols.h"
#include "image_loader/image_inputs.h"
#include "image_loader/processor.h"
#include "uefi/memory_attribute.h"

namespace quarn {
namespace {

struct register_field {
  unsigned shift;
  unsigned width;

  // For example, ctr_dminline takes bits 16 to 19: 0x00040000 gives 4.
  constexpr uint64_t of(uint64_t value) const { return (value >> shift) & ((uint64_t{1} << width) - 1); }
};

constexpr register_field ctr_dminline = {16, 4};
constexpr register_field ctr_idc = {28, 1};
constexpr register_field clidr_louis = {21, 3};
constexpr register_field clidr_loc = {24, 3};
constexpr register_field clidr_louu = {27, 3};

// A processor that has no cache level to clean need not say so with IDC.
bool data_cache_needs_cleaning(uint64_t ctr) {
  if (ctr_idc.of(ctr) != 0) return false;
  const uint64_t clidr = processor_read_clidr_el1();
  // Cleaning is skipped if the level of coherence is 0, or if both levels of unification are.
  return clidr_loc.of(clidr) != 0 && (clidr_louis.of(clidr) != 0 || clidr_louu.of(clidr) != 0);
}

void synchronise_instruction_fetch(uint64_t start, uint64_t size) {
  if (const uint64_t ctr = processor_read_ctr_el0(); data_cache_needs_cleaning(ctr)) {
    // The field is the base-2 logarithm of the smallest line's length in 4-byte words: 4 gives 4
    // << 4 = 64 bytes.
    const uint64_t line = uint64_t{4} << ctr_dminline.of(ctr);
    // `start` must lie on a line boundary. With 64-byte lines, a start of 32 and a size of 64
    // would visit 32 only and miss the line at 64.
    for (uint64_t address = start; address < start + size; address += line) processor_dc_civac(address);
  }

  // The decoder's stores and the clean must be complete, or the invalidated cache could refill with stale bytes.
  processor_dsb_ish();
  processor_ic_ialluis();
  // Waits until the invalidation is complete; the ISB then discards instructions that this
  // processor has already fetched.
  processor_dsb_ish();
  processor_isb();
}

}  // namespace

void image_make_executable(EFI_PHYSICAL_ADDRESS image_base, uint64_t image_size) {
  synchronise_instruction_fetch(image_base, image_code_size);
  // The narrowing loses nothing for a size that came from the 32-bit trailer.
  image_protect_regions(image_base, static_cast<uint32_t>(image_size), image_code_size);
}

void image_protect_regions(EFI_PHYSICAL_ADDRESS image_base, uint32_t image_size, uint32_t code_size) {
  EFI_MEMORY_ATTRIBUTE_PROTOCOL* memory;
  if (locate_protocol(&memory) != EFI_SUCCESS) return;

  uint64_t attributes = 0;
  const EFI_STATUS status = memory->GetMemoryAttributes(memory, image_base, image_size, &attributes);
  if (status != EFI_SUCCESS) {
    log_message(LOG_WARNING "WARNING: Failed to retrieve memory attributes for image region: 0x%lx\n", status);
    return;
  }

  // Read-only first, so that we never make memory executable while it is writable.
  if (memory->SetMemoryAttributes(memory, image_base, code_size, EFI_MEMORY_RO) != EFI_SUCCESS) {
    log_message(LOG_WARNING "WARNING: Failed to remap code region read-only\n");
    return;
  }

  // The attributes were read before any change. If the whole image was non-executable, only the
  // code needs changing; if it was executable, only the data does.
  if ((attributes & EFI_MEMORY_XP) != 0) {
    if (memory->ClearMemoryAttributes(memory, image_base, code_size, EFI_MEMORY_XP) != EFI_SUCCESS) {
      log_message(LOG_WARNING "WARNING: Failed to remap code region executable\n");
    }
  } else if (const uint32_t data_size = image_size - code_size; data_size != 0) {
    if (memory->SetMemoryAttributes(memory, image_base + code_size, data_size, EFI_MEMORY_XP) != EFI_SUCCESS) {
      log_message(LOG_WARNING "WARNING: Failed to remap data region non-executable\n");
    }
  }
}

}  // namespace quarn
