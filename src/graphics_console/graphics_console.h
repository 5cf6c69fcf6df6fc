#pragma once

#include "graphics_console/framebuffer_description.h"
#include "uefi/base.h"

namespace quarn {

struct edid_block {
  uint8_t bytes[128];
};

// Finds the console's display, sets the mode that the "video" option asks for, and fills `record` from the
// resulting mode. `edid` receives the display's EDID, or zeros if it has none. Either may be null.
//
// Fails, silently, only if there is no display with a framebuffer. A mode that cannot be set is no failure.
EFI_STATUS graphics_console_prepare(framebuffer_description* record, edid_block* edid);

}  // namespace quarn
