// The values that `make image` would build in, for tests to set.
#pragma once

#include "fake_firmware/bytes.h"

namespace quarn {

// Keep in step with fake_image_inputs.S. The payload's odd size leaves the trailer unaligned.
struct [[gnu::packed]] fake_image_inputs {
  uint32_t code_size;
  char built_in_command_line[64];
  char payload[200001];
  uint32_t trailer;
};

extern "C" fake_image_inputs fake_image;

// A zstd frame of uncompressed blocks, with a checksum and no content size.
bytes zstd_frame_of(const bytes& content);

void carry_kernel(const bytes& kernel, uint32_t code_size);

}  // namespace quarn
