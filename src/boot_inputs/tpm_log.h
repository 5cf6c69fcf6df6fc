// A copy of the firmware's measurement log for the kernel. The original lies in memory that the kernel will reuse.
#pragma once

#include "uefi/base.h"

namespace quarn {

inline constexpr EFI_GUID TPM_LOG_TABLE_GUID = {
    0xB7799CB0, 0xECA2, 0x4943, {0x96, 0x67, 0x1F, 0xAE, 0x07, 0xB7, 0x47, 0xFA}};

// The block is sizeof + log_length bytes, so three zero bytes follow the log.
struct tpm_log_table {
  uint32_t log_length;
  uint32_t final_events_length;  // How much of the firmware's final-events table repeats events of this copy.
  uint8_t log_format;            // An EFI_TCG2_EVENT_LOG_FORMAT.
  uint8_t log_bytes[];
};
static_assert(offsetof(tpm_log_table, log_bytes) == 9 && sizeof(tpm_log_table) == 12);

// Publishes the log of the TPM, or else of a confidential-computing guest. No failure concerns the caller.
void tpm_log_table_publish();

// The size of one crypto-agile event, whose digest sizes stand in the header event at `log_start`. 0 if the event
// cannot be sized.
uint32_t agile_event_size(const void* event, const void* log_start);

}  // namespace quarn
