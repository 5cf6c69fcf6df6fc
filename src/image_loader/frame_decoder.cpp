/*
 * Passes each call on to zstd, adding little beyond a null check on caller-supplied workspaces. A
 * decoder or stream lives either in such a workspace, sized by the matching size function, or in
 * memory from the caller's allocator; only the second kind is to be destroyed.
 */
#include "image_loader/frame_decoder.h"

namespace quarn {

unsigned frame_decoder_is_error(size_t result) { return ZSTD_isError(result); }

ZSTD_ErrorCode frame_decoder_error_code(size_t result) { return ZSTD_getErrorCode(result); }

const char* frame_decoder_error_text(size_t result) { return ZSTD_getErrorName(result); }

size_t frame_decoder_workspace_size() { return ZSTD_estimateDCtxSize(); }

// zstd also answers null if the workspace is too small or not aligned to 8 bytes.
ZSTD_DCtx* frame_decoder_init_in_workspace(void* workspace, size_t workspace_size) {
  return workspace != nullptr ? ZSTD_initStaticDCtx(workspace, workspace_size) : nullptr;
}

ZSTD_DCtx* frame_decoder_create(ZSTD_customMem allocator) { return ZSTD_createDCtx_advanced(allocator); }

size_t frame_decoder_destroy(ZSTD_DCtx* decoder) { return ZSTD_freeDCtx(decoder); }

size_t frame_decoder_run(ZSTD_DCtx* decoder, void* destination, size_t capacity, const void* source,
                         size_t source_size) {
  return ZSTD_decompressDCtx(decoder, destination, capacity, source, source_size);
}

// With automatic detection, bytes that begin with zstd's dictionary magic number are parsed as a
// full dictionary, and others serve as raw content.
ZSTD_DDict* frame_dictionary_create_by_reference(const void* bytes, size_t size, ZSTD_customMem allocator) {
  return ZSTD_createDDict_advanced(bytes, size, ZSTD_dlm_byRef, ZSTD_dct_auto, allocator);
}

size_t frame_dictionary_destroy(ZSTD_DDict* dictionary) { return ZSTD_freeDDict(dictionary); }

size_t frame_decoder_run_with_dictionary(ZSTD_DCtx* decoder, void* destination, size_t capacity, const void* source,
                                         size_t source_size, const ZSTD_DDict* dictionary) {
  return ZSTD_decompress_usingDDict(decoder, destination, capacity, source, source_size, dictionary);
}

size_t frame_stream_workspace_size(size_t largest_window) { return ZSTD_estimateDStreamSize(largest_window); }

// The window limit follows from the workspace's size, so the first parameter is not needed.
ZSTD_DStream* frame_stream_init_in_workspace(size_t /*largest_window*/, void* workspace, size_t workspace_size) {
  return workspace != nullptr ? ZSTD_initStaticDStream(workspace, workspace_size) : nullptr;
}

// Drops the frame in progress but keeps the parameters and any dictionary reference.
size_t frame_stream_restart(ZSTD_DStream* stream) { return ZSTD_DCtx_reset(stream, ZSTD_reset_session_only); }

// 0 means that a frame is finished and flushed; another value that is no error means there is more
// to do.
size_t frame_stream_step(ZSTD_DStream* stream, ZSTD_outBuffer* output, ZSTD_inBuffer* input) {
  return ZSTD_decompressStream(stream, output, input);
}

size_t frame_compressed_size(const void* source, size_t source_size) {
  return ZSTD_findFrameCompressedSize(source, source_size);
}

// 0 means that the header was read; a larger value that is no error is the number of source bytes
// needed.
size_t frame_header_read(ZSTD_frameHeader* header, const void* source, size_t source_size) {
  return ZSTD_getFrameHeader(header, source, source_size);
}

}  // namespace quarn
