// The command line: the firmware gives it in UTF-16, and the kernel wants UTF-8.
#pragma once

#include "uefi/loaded_image.h"

namespace quarn {

// Fixed when the image is made. Its options apply if the load options give an empty line; the kernel never sees it.
extern "C" const char built_in_command_line[];

// Measures, converts and parses the load options. On success `*line` is a pool block of the caller's, and may be
// empty. A failure has been logged, and leaves `*line` alone and nothing allocated.
EFI_STATUS command_line_obtain(const EFI_LOADED_IMAGE_PROTOCOL* image, char** line);

// Measures the load options and converts them up to the first NUL or line feed. A line that is too long is cut between
// two tokens, with a message. The result is a pool block of the caller's, or null if there is no memory.
char* load_options_to_utf8(const EFI_LOADED_IMAGE_PROTOCOL* image);

// The place to repair load options that a firmware garbles, before they are searched for file names. `*size` is in
// bytes. No firmware needs it, so it changes nothing.
void load_options_fixup_hook(const void** options, uint32_t* size);

}  // namespace quarn
