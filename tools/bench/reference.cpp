// The yardstick: Debian's build of the decoder unpacks the payload of the benchmark's image, and nothing else happens.

#include <zstd.h>

#include "board.h"

namespace {

constexpr uintptr_t image_address = 0x48000000;  // measure.py loads the image file here.
constexpr uintptr_t destination_address = 0x50000000;

alignas(8) char workspace[128 * 1024];

uint32_t word_at(uintptr_t offset) {
  uint32_t word = 0;
  __builtin_memcpy(&word, reinterpret_cast<const void*>(image_address + offset), sizeof(word));
  return word;
}

}  // namespace

extern "C" [[noreturn]] void reference_main() {
  const uint32_t payload_offset = word_at(8);
  const uint32_t payload_size = word_at(12);
  const uint32_t kernel_size = word_at(payload_offset + payload_size);

  const uint64_t start = board::ticks();
  ZSTD_DCtx* decoder = ZSTD_initStaticDCtx(workspace, sizeof(workspace));
  const size_t result =
      ZSTD_decompressDCtx(decoder, reinterpret_cast<void*>(destination_address), kernel_size,
                          reinterpret_cast<const void*>(image_address + payload_offset), payload_size);
  const uint64_t end = board::ticks();

  board::print("zstd ", ZSTD_versionString(), " decoded ", result, " bytes in ", end - start, " ticks\n");
  board::power_off();
}
