// Choosing among a display's modes.
#pragma once

#include "uefi/graphics_output.h"

namespace quarn {

// The mode that `framebuffer_option` asks for, or the current one if it asks for none that can be had. For "list" it
// prints the modes and waits for a key.
uint32_t graphics_mode_choose(EFI_GRAPHICS_OUTPUT_PROTOCOL* display);

// `info` is valid during the call only. True ends the walk.
using graphics_mode_visitor = bool (*)(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info, uint32_t mode,
                                       uintptr_t context);

// Visits every mode that can be queried. Returns the one that ended the walk, or `context`, truncated, if none did.
uint32_t graphics_modes_walk(EFI_GRAPHICS_OUTPUT_PROTOCOL* display, graphics_mode_visitor visit, uintptr_t context);

}  // namespace quarn
