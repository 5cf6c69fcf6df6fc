/*
 * Gets an initrd into memory, measures it and publishes its location in a configuration table. The
 * firmware's LoadFile2 loader is asked first, and the "initrd=" options are the fallback. A
 * loaded_initrd carries the pages through these steps and frees them on failure, until publish
 * gives them up. initrd_withdraw undoes the publication from the record that publish passed back.
 */
#include "boot_inputs/initrd.h"

#include "boot_inputs/option_files.h"
#include "command_line_options/stub_options.h"
#include "firmware_support/config_table.h"
#include "firmware_support/firmware.h"
#include "firmware_support/log.h"
#include "firmware_support/measurement.h"
#include "firmware_support/pool_block.h"
#include "firmware_support/protocols.h"
#include "memory_allocation/pages.h"
#include "uefi/load_file2.h"

namespace quarn {
namespace {

// The device path under which a loader offers an initrd: one vendor node and the end node.
constexpr struct {
  VENDOR_DEVICE_PATH vendor;
  EFI_DEVICE_PATH_PROTOCOL end;
} initrd_media_device_path = {
    .vendor = {{MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, sizeof(VENDOR_DEVICE_PATH)}, QUARN_EFI_INITRD_MEDIA_GUID},
    .end = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, sizeof(EFI_DEVICE_PATH_PROTOCOL)},
};
// 4 bytes of header and 16 of GUID, then a 4-byte end node. Padding between them would break the
// path, as each node is found by the length of the one before.
static_assert(sizeof(initrd_media_device_path) == 24);

struct loaded_initrd {
  page_block pages;
  uint64_t length = 0;  // May be less than the pages were allocated for.
};

// EFI_NOT_FOUND: nothing is offered, or there is no place for it. `*offered` tells which.
EFI_STATUS load_from_firmware(uint64_t limit, loaded_initrd* initrd, bool* offered) {
  constexpr BOOLEAN boot_policy = 0;

  const EFI_DEVICE_PATH_PROTOCOL* path = &initrd_media_device_path.vendor.Header;
  EFI_LOAD_FILE2_PROTOCOL* loader;
  if (EFI_STATUS status = device_path_protocol(&path, &loader); status != EFI_SUCCESS) return status;
  *offered = true;

  size_t size = 0;
  // Asked without a buffer, the loader has to refuse and report the size it needs. Any other
  // answer, even success, counts as a failed load.
  if (loader->LoadFile(loader, path, boot_policy, &size, nullptr) != EFI_BUFFER_TOO_SMALL) return EFI_LOAD_ERROR;
  // If this yields EFI_NOT_FOUND, the caller still tries the options, with `*offered` already set.
  if (EFI_STATUS status = initrd->pages.allocate_below(size, limit); status != EFI_SUCCESS) return status;

  size_t length = size;
  const EFI_STATUS status = loader->LoadFile(loader, path, boot_policy, &length, initrd->pages.data());
  // A length beyond what was allocated is refused, because measure and the kernel would read past
  // the pages.
  if (status != EFI_SUCCESS || length > size) return EFI_LOAD_ERROR;

  initrd->length = length;
  log_message(LOG_INFO "Loaded initrd from QUARN_EFI_INITRD_MEDIA_GUID device path\n");
  return EFI_SUCCESS;
}

// EFI_NOT_READY: the options yield no initrd.
EFI_STATUS load_from_options(const EFI_LOADED_IMAGE_PROTOCOL* image, uint64_t soft_limit, uint64_t hard_limit,
                             loaded_initrd* initrd) {
  static constexpr CHAR16 option[] = u"initrd=";
  if (image == nullptr) return EFI_NOT_READY;

  EFI_PHYSICAL_ADDRESS address = 0;
  const EFI_STATUS status =
      option_files_load(image, option, option_size_of(option), soft_limit, hard_limit, &address, &initrd->length);
  if (status == EFI_UNSUPPORTED) return EFI_NOT_READY;  // We were not loaded from a file system.
  if (status != EFI_SUCCESS) return status;

  initrd->pages.adopt(initrd->length, address);
  log_message(LOG_INFO "Loaded initrd from command line option\n");
  return EFI_SUCCESS;
}

// A failed measurement is not reported and does not stop the boot; only success is logged.
void measure(const loaded_initrd& initrd) {
  if (initrd.length == 0) return;
  if (tagged_event_extend(initrd.pages.data(), initrd.length, tagged_event_initrd) == EFI_SUCCESS) {
    log_message(LOG_INFO "Measured initrd data into PCR 9\n");
  }
}

EFI_STATUS publish(loaded_initrd* initrd, initrd_publication* published) {
  pool_block<initrd_location> record;
  EFI_STATUS status = record.allocate(EfiLoaderData);
  if (status != EFI_SUCCESS) return status;

  *record = {.initrd_start = initrd->pages.address(), .initrd_length = initrd->length};
  // The table refers to the record by address, so the record has to outlive this function. Until
  // the releases below, a failure frees the record here and the pages in load_and_publish.
  status = config_table_install(QUARN_EFI_INITRD_MEDIA_GUID, record.get());
  if (status != EFI_SUCCESS) return status;

  // Has to precede the releases, while the guards still hold the address and size. The allocated
  // size is kept apart from the length, which may be smaller, because freeing the pages needs the
  // former.
  if (published != nullptr) *published = {.record = record.get(), .allocated_size = initrd->pages.size()};
  record.release();  // Both now belong to the kernel.
  initrd->pages.release();
  return EFI_SUCCESS;
}

EFI_STATUS load_and_publish(const EFI_LOADED_IMAGE_PROTOCOL* image, uint64_t soft_limit, uint64_t hard_limit,
                            initrd_publication* published) {
  loaded_initrd initrd;
  bool offered = false;
  // Only the hard limit applies to the firmware's loader; the soft one is for the options. Of the
  // failures only EFI_NOT_FOUND leads on to the options, so a loader that breaks off with
  // EFI_LOAD_ERROR ends the attempt.
  EFI_STATUS status = load_from_firmware(hard_limit, &initrd, &offered);
  if (status == EFI_NOT_FOUND) {
    status = load_from_options(image, soft_limit, hard_limit, &initrd);
    // Booting without an initrd is fine. Losing one that was offered is not.
    if (status == EFI_NOT_READY) return offered ? EFI_NOT_FOUND : EFI_SUCCESS;
  }
  if (status != EFI_SUCCESS) return status;

  measure(initrd);
  return publish(&initrd, published);
}

}  // namespace

EFI_STATUS initrd_obtain(const EFI_LOADED_IMAGE_PROTOCOL* image, uint64_t soft_limit, uint64_t hard_limit,
                         initrd_publication* published) {
  // `published` is left untouched here, as it is on failure, so the caller has to pass one whose
  // record is already null if it will call initrd_withdraw.
  if (stub_options.initrd_off) return EFI_SUCCESS;

  const EFI_STATUS status = load_and_publish(image, soft_limit, hard_limit, published);
  if (status != EFI_SUCCESS) log_message(LOG_ERROR "ERROR: Failed to load initrd: 0x%lx\n", status);
  return status;
}

// The table goes first. If it cannot be removed, pages and record stay allocated, since the table
// still points to them. The pages are freed before the record because their address is read from
// it.
void initrd_withdraw(const initrd_publication& published) {
  if (published.record == nullptr || config_table_remove(QUARN_EFI_INITRD_MEDIA_GUID) != EFI_SUCCESS) return;
  pages_release(published.allocated_size, published.record->initrd_start);
  (void)boot_services().FreePool(published.record);
}

}  // namespace quarn
