/*
 * Ends boot services with the key of a freshly taken memory map. The hook works on the snapshot
 * before its key is used. If the firmware answers that the key is stale, the same snapshot is
 * refreshed, shown to the hook again and tried once more.
 */
#include "boot_handover/boot_services_exit.h"

#include "boot_handover/pci_dma.h"
#include "command_line_options/stub_options.h"
#include "firmware_support/config_table.h"
#include "firmware_support/firmware.h"
#include "firmware_support/pool_block.h"

namespace quarn {

EFI_STATUS boot_services_leave(EFI_HANDLE image_handle, void* context, memory_map_hook hook) {
  // Comes before the snapshot because disconnecting drivers can allocate and free memory, which
  // would make the map's key stale.
  if (stub_options.early_pci_dma_off) pci_dma_stop();

  pool_block<memory_map_snapshot> block;
  if (EFI_STATUS status = memory_map_snapshot_take(block.receive(), install_as_table); status != EFI_SUCCESS) {
    return status;
  }
  if (EFI_STATUS status = hook(block.get(), context); status != EFI_SUCCESS) {
    (void)config_table_remove(MEMORY_MAP_SNAPSHOT_TABLE_GUID);
    return status;
  }

  // Given up before the first attempt, so that no return below frees the block: boot services may
  // already be gone by then.
  memory_map_snapshot* snapshot = block.release();
  const EFI_STATUS first_attempt = boot_services().ExitBootServices(image_handle, snapshot->map_key);
  if (first_attempt != EFI_INVALID_PARAMETER) return first_attempt;

  // A firmware event changed the map after we read it. The first attempt has stopped those events, so one retry is
  // enough.
  if (EFI_STATUS status = memory_map_snapshot_refresh(snapshot); status != EFI_SUCCESS) return status;
  if (EFI_STATUS status = hook(snapshot, context); status != EFI_SUCCESS) return status;
  return boot_services().ExitBootServices(image_handle, snapshot->map_key);
}

}  // namespace quarn
