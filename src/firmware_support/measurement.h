// Measuring what the boot was given into PCR 9.
#pragma once

#include "uefi/base.h"

namespace quarn {

enum tagged_event_kind : uint32_t { tagged_event_initrd = 0, tagged_event_load_options = 1 };

// Has the firmware hash the bytes, extend the PCR and log an EV_EVENT_TAG event that says what they are. Uses the TPM,
// or else a confidential-computing guest's measurement register. With neither it answers EFI_UNSUPPORTED silently;
// every other failure is logged as a warning.
EFI_STATUS tagged_event_extend(const void* data, uint64_t size, tagged_event_kind kind);

}  // namespace quarn
