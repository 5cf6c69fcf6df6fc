/*
 * Unpacks the carried zstd frame into memory that the caller places. The work is split around that
 * placement: the reservation sets aside the decoder's memory and tells how large the destination
 * must be, and the decoding then uses both. Two globals carry the workspace from one call to the
 * other.
 */
#include "image_loader/decompression.h"

#include <zstd.h>
#include <zstd_errors.h>

#include "firmware_support/arithmetic.h"
#include "firmware_support/log.h"
#include "image_loader/image_inputs.h"
#include "image_loader/image_protection.h"
#include "memory_allocation/pages.h"

namespace quarn {

EFI_PHYSICAL_ADDRESS decompression_workspace;
uint64_t decompression_workspace_size;

EFI_STATUS decompression_workspace_reserve(uint64_t* image_size) {
  decompression_workspace_size = ZSTD_estimateDCtxSize();
  const EFI_STATUS status = pages_alloc_below(decompression_workspace_size, &decompression_workspace, no_address_limit);
  // The trailer directly follows the frame, so the size is known before anything is decoded.
  if (status == EFI_SUCCESS) *image_size = uncompressed_size_trailer.value;
  return status;
}

void decompression_workspace_release() {
  if (decompression_workspace != 0) pages_release(decompression_workspace_size, decompression_workspace);
  // Zeroed so that a second release does nothing and a later payload_decompress fails instead of
  // using freed pages.
  decompression_workspace = 0;
}

EFI_STATUS payload_decompress(EFI_PHYSICAL_ADDRESS destination, uint64_t destination_size) {
  if (decompression_workspace == 0) return EFI_LOAD_ERROR;

  ZSTD_DCtx* decoder = ZSTD_initStaticDCtx(pointer_to(decompression_workspace), decompression_workspace_size);
  if (decoder == nullptr) {
    decompression_workspace_release();
    return EFI_LOAD_ERROR;
  }

  // Decoding in one call needs no window buffer, however large the frame's window: the destination is the window.
  const size_t payload_size = address_of(&uncompressed_size_trailer) - address_of(compressed_payload);
  const size_t result =
      ZSTD_decompressDCtx(decoder, pointer_to(destination), destination_size, compressed_payload, payload_size);
  // The result is a plain number, so the context can go before it is examined, on success and
  // failure alike.
  decompression_workspace_release();

  if (ZSTD_isError(result) != 0) {
    log_message(LOG_ERROR "ERROR: ZSTD-decompression failed with status %d\n",
                static_cast<int>(ZSTD_getErrorCode(result)));
    return EFI_LOAD_ERROR;
  }

  image_make_executable(destination, destination_size);
  return EFI_SUCCESS;
}

}  // namespace quarn
