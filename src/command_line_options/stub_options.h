// The settings that the command line controls. Two more live with their subjects: `log_threshold` and
// `framebuffer_option`.
#pragma once

#include "uefi/base.h"

namespace quarn {

// The longest command line in bytes, without its terminator.
inline constexpr size_t command_line_max_length = 2047;

struct stub_settings {
  bool kaslr_off;  // Also set when there are no random bytes.
  bool initrd_off;
  bool virtual_map_off;  // Also set on every platform that is not known to need the map.
  bool soft_reserve_off;
  bool early_pci_dma_off;
};

extern stub_settings stub_options;

// Applies the options that concern us, from left to right, and ignores all others. The line is not changed, and may
// be null. Fails only if its working copy cannot be allocated, and has then changed no setting.
EFI_STATUS stub_options_parse(const char* line);

// Whether allocations keep out of specific-purpose memory (EFI_MEMORY_SP).
inline bool soft_reserved_memory_honoured() { return !stub_options.soft_reserve_off; }

}  // namespace quarn
