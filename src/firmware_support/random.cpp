/*
 * Gets random bytes from the firmware's RNG protocol, which is looked up on each call, and passes
 * failures on as they come.
 */
#include "firmware_support/random.h"

#include "firmware_support/protocols.h"
#include "uefi/rng.h"

namespace quarn {

EFI_STATUS efi_get_random_bytes(size_t count, void* buffer) {
  EFI_RNG_PROTOCOL* rng;
  if (EFI_STATUS status = locate_protocol(&rng); status != EFI_SUCCESS) return status;
  return rng->GetRNG(rng, nullptr, count, buffer);
}

}  // namespace quarn
