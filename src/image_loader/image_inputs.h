// What the image knows of the kernel that it carries. image_inputs.S defines these anew for every image.
#pragma once

#include <stdint.h>

namespace quarn {

struct [[gnu::packed]] unaligned_u32 {
  uint32_t value;
};

extern "C" {

// One zstd frame. It ends where the trailer begins.
extern const uint8_t compressed_payload[];

extern const unaligned_u32 uncompressed_size_trailer;

// How much of the kernel, from its first byte, is code: a multiple of 64 KiB, not 0 and not more than all of it.
extern const uint32_t image_code_size;
}
}  // namespace quarn
