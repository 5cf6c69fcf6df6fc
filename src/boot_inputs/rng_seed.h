// Early entropy for the kernel.
#pragma once

#include "uefi/base.h"

namespace quarn {

// The "RandomSeed" variable lives under this GUID too.
inline constexpr EFI_GUID RNG_SEED_TABLE_GUID = {
    0x1CE1E5BC, 0x7CEB, 0x42F2, {0x81, 0xE5, 0x8A, 0xAD, 0xF1, 0x80, 0xF5, 0x7B}};

struct rng_seed_table {
  uint32_t seed_length;
  uint8_t seed_bytes[];
};
static_assert(sizeof(rng_seed_table) == 4);

// Publishes, joined in this order: bytes from the firmware's generator, the "RandomSeed" variable (which is deleted),
// and the table of an earlier boot stage. Unless one of the first two yields something and the new table can be
// installed, the earlier one stays as it is. No seed byte is left behind in freed memory.
EFI_STATUS rng_seed_table_publish();

}  // namespace quarn
