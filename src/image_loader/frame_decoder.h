// A thin interface over the whole of the zstd decoder. The boot does not use it, so it costs the image nothing.
//
// A `size_t` result is zstd's: a size, or an error that frame_decoder_is_error recognises. A pointer result is null on
// failure. The image has no heap, so whatever is created takes an allocator.
#pragma once

#include <zstd.h>
#include <zstd_errors.h>

namespace quarn {

unsigned frame_decoder_is_error(size_t result);
ZSTD_ErrorCode frame_decoder_error_code(size_t result);
const char* frame_decoder_error_text(size_t result);

// Decoding whole frames in one call.
size_t frame_decoder_workspace_size();
ZSTD_DCtx* frame_decoder_init_in_workspace(void* workspace, size_t workspace_size);
ZSTD_DCtx* frame_decoder_create(ZSTD_customMem allocator);
size_t frame_decoder_destroy(ZSTD_DCtx* decoder);
size_t frame_decoder_run(ZSTD_DCtx* decoder, void* destination, size_t capacity, const void* source,
                         size_t source_size);

// Dictionaries. The bytes are not copied, and must outlive the dictionary.
ZSTD_DDict* frame_dictionary_create_by_reference(const void* bytes, size_t size, ZSTD_customMem allocator);
size_t frame_dictionary_destroy(ZSTD_DDict* dictionary);
size_t frame_decoder_run_with_dictionary(ZSTD_DCtx* decoder, void* destination, size_t capacity, const void* source,
                                         size_t source_size, const ZSTD_DDict* dictionary);

// Decoding piece by piece.
size_t frame_stream_workspace_size(size_t largest_window);
ZSTD_DStream* frame_stream_init_in_workspace(size_t largest_window, void* workspace, size_t workspace_size);
size_t frame_stream_restart(ZSTD_DStream* stream);
size_t frame_stream_step(ZSTD_DStream* stream, ZSTD_outBuffer* output, ZSTD_inBuffer* input);

// Looking at a frame without decoding it.
size_t frame_compressed_size(const void* source, size_t source_size);
size_t frame_header_read(ZSTD_frameHeader* header, const void* source, size_t source_size);

}  // namespace quarn
