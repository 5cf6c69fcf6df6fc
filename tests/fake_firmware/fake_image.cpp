#include "fake_firmware/fake_image.h"

// The library's own hash, under the name that it has there.
extern "C" unsigned long long ZSTD_XXH64(const void* input, size_t length, unsigned long long seed);

namespace quarn {

bytes zstd_frame_of(const bytes& content) {
  constexpr size_t block_size = 50000;
  bytes frame = le(0xFD2FB528, 4) + "\x04\x38";  // A window of 128 KiB.
  for (size_t offset = 0; offset < content.size(); offset += block_size) {
    const bytes block = content.substr(offset, block_size);
    const size_t is_last = offset + block_size >= content.size() ? 1 : 0;
    frame += le(block.size() << 3 | is_last, 3) + block;
  }
  return frame + le(ZSTD_XXH64(content.data(), content.size(), 0), 4);
}

void carry_kernel(const bytes& kernel, uint32_t code_size) {
  // The payload's size is fixed when the tests are linked, so a skippable frame takes up the rest.
  bytes payload = zstd_frame_of(kernel);
  const size_t rest = sizeof(fake_image.payload) - payload.size() - 8;
  payload += le(0x184D2A50, 4) + le(rest, 4) + zeros(rest);
  payload.copy(fake_image.payload, payload.size());
  fake_image.trailer = static_cast<uint32_t>(kernel.size());
  fake_image.code_size = code_size;
}

}  // namespace quarn
