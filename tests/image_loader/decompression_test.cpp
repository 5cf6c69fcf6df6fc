/*
 * Tests the unpacking of the kernel payload and the thin layer over the zstd decoder beneath it.
 * The payload tests first reserve a workspace, which also reports the unpacked size, then decode
 * into pages of that size. The decoder tests use frames made on the spot and cover decoding in one
 * go, streaming, and decoding with a dictionary.
 */
#include "image_loader/decompression.h"

#include "fake_firmware/fake_firmware.h"
#include "fake_firmware/fake_image.h"
#include "fake_firmware/fake_processor.h"
#include "image_loader/frame_decoder.h"
#include "memory_allocation/pages.h"

namespace quarn {
namespace {

TEST(decompression, decodes_within_the_trailers_size_and_releases_the_workspace) {
  const bytes kernel = pattern(128 * KiB);
  // The trailer states the unpacked size. One that is too large does no harm, while one that is
  // too small stops the decoder with 70, zstd's code for a destination that is too small. The
  // damaged byte leads to 22, a wrong checksum.
  const struct {
    uint32_t trailer;
    bool damaged;
    std::string console;
  } cases[] = {
      {128 * KiB, false, ""},
      {192 * KiB, false, ""},
      {64 * KiB, false, logged({"ERROR: ZSTD-decompression failed with status 70"})},
      {128 * KiB, true, logged({"ERROR: ZSTD-decompression failed with status 22"})},
  };
  for (const auto& [trailer, damaged, console] : cases) {
    fake_firmware firmware;
    carry_kernel(kernel, 64 * KiB);
    fake_image.trailer = trailer;
    if (damaged) ++fake_image.payload[1000];

    uint64_t size = 0;
    ASSERT_EQ(decompression_workspace_reserve(&size), EFI_SUCCESS);
    // The size comes from the trailer alone, before anything is decoded, so it is 64 KiB even
    // where the kernel has 128.
    EXPECT_EQ(size, trailer);
    EXPECT_THAT(firmware.memory.allocated_pages(),
                ElementsAre(fake_region{decompression_workspace, 128 * KiB, EfiLoaderData}));

    page_block destination;
    ASSERT_EQ(destination.allocate_below(size, fake_memory::ram_start + 8 * MiB), EFI_SUCCESS);
    const bool sound = console.empty();
    EXPECT_EQ(payload_decompress(destination.address(), size), sound ? EFI_SUCCESS : EFI_LOAD_ERROR);
    EXPECT_EQ(firmware.console(), console);
    // The processor must have been given instructions after a sound decode and none after a
    // failure.
    EXPECT_EQ(fake_processor.instructions.empty(), !sound);
    // Comparing inside EXPECT_TRUE keeps 128 KiB of bytes out of the message if this fails. With
    // the larger trailer, what lies behind the kernel is not checked.
    if (sound) EXPECT_TRUE(bytes_at(destination.data(), kernel.size()) == kernel);
  }
}

TEST(decompression, fails_without_a_workspace_that_holds_the_context) {
  fake_firmware firmware;
  // Nothing has been reserved yet.
  EXPECT_EQ(payload_decompress(0, 0), EFI_LOAD_ERROR);

  uint64_t size = 0;
  ASSERT_EQ(decompression_workspace_reserve(&size), EFI_SUCCESS);
  // Eight bytes fewer are already too few for the decoder's context.
  decompression_workspace_size -= 8;
  EXPECT_EQ(payload_decompress(0, 0), EFI_LOAD_ERROR);
}

TEST(frame_decoder, inspects_and_decodes_in_a_workspace) {
  const bytes frame = zstd_frame_of("content");
  ZSTD_frameHeader header = {};
  EXPECT_EQ(frame_header_read(&header, frame.data(), frame.size()), 0U);
  EXPECT_EQ(header.windowSize, 128 * KiB);
  // The frame's end is found from its own blocks, so bytes behind it do not count.
  EXPECT_EQ(frame_compressed_size((frame + "more").data(), frame.size() + 4), frame.size());

  bytes workspace(frame_decoder_workspace_size(), '\0');
  EXPECT_EQ(frame_decoder_init_in_workspace(nullptr, workspace.size()), nullptr);
  ZSTD_DCtx* decoder = frame_decoder_init_in_workspace(workspace.data(), workspace.size());
  // Exactly as long as the content, so the capacity of 6 used below is one byte short.
  bytes output(7, '\0');
  EXPECT_EQ(frame_decoder_run(decoder, output.data(), 7, frame.data(), frame.size()), 7U);
  EXPECT_EQ(output, "content");

  // The same decoder is used again without a new init. An error comes back inside the size_t
  // result, so it has to be tested before the result is taken for a length.
  const size_t result = frame_decoder_run(decoder, output.data(), 6, frame.data(), frame.size());
  EXPECT_EQ(frame_decoder_is_error(result), 1U);
  EXPECT_EQ(frame_decoder_error_code(result), ZSTD_error_dstSize_tooSmall);
  EXPECT_STREQ(frame_decoder_error_text(result), "Destination buffer is too small");
}

TEST(frame_decoder, streams_and_restarts) {
  const bytes frame = zstd_frame_of("content");
  // A stream keeps a window of past output, so its workspace depends on the window size. 128 KiB
  // is what the header of such a frame gave in the test above.
  bytes workspace(frame_stream_workspace_size(128 * KiB), '\0');
  EXPECT_EQ(frame_stream_init_in_workspace(0, nullptr, workspace.size()), nullptr);
  ZSTD_DStream* stream = frame_stream_init_in_workspace(0, workspace.data(), workspace.size());

  bytes output(16, '\0');
  ZSTD_outBuffer out = {output.data(), output.size(), 0};
  // The first 12 bytes reach as far as the "con" of the content.
  ZSTD_inBuffer part = {frame.data(), 12, 0};
  ZSTD_inBuffer whole = {frame.data(), frame.size(), 0};
  // A result above 0 asks for more input, and 0 means that the frame is complete.
  EXPECT_GT(frame_stream_step(stream, &out, &part), 0U);
  EXPECT_EQ(frame_stream_restart(stream), 0U);
  EXPECT_EQ(frame_stream_step(stream, &out, &whole), 0U);
  // The restart resets the stream but not the caller's out.pos, so the whole text follows the
  // "con" of the first attempt.
  EXPECT_EQ(output.substr(0, out.pos), "concontent");
}

TEST(frame_decoder, creates_through_the_callers_allocator_and_refers_to_the_dictionary) {
  fake_firmware firmware;
  // The lambdas capture nothing, as zstd takes plain function pointers; the fake memory reaches
  // them through the opaque pointer at the end.
  const ZSTD_customMem allocator = {
      [](void* memory, size_t size) { return static_cast<fake_memory*>(memory)->allocate_pool(EfiLoaderData, size); },
      [](void* memory, void* block) { static_cast<fake_memory*>(memory)->free_pool(block); }, &firmware.memory};
  bytes words = "a dictionary of words";
  ZSTD_DCtx* decoder = frame_decoder_create(allocator);
  // The dictionary keeps a pointer to the text, so words must outlive it and must not move.
  ZSTD_DDict* dictionary = frame_dictionary_create_by_reference(words.data(), words.size(), allocator);
  EXPECT_EQ(firmware.memory.pool.size(), 2U);
  // Overwrites the last 4 bytes with as many new ones, so the text stays where it is. Decoding
  // "OVEN" below shows that the dictionary made no copy.
  words.replace(17, 4, "OVEN");

  // One block with no literals and one sequence, which repeats the 4 bytes that lie 4 back.
  const bytes frame = le(0xFD2FB528, 4) + zeros(2) + le(7 << 3 | 5, 3) + bytes("\x00\x01\x54\x00\x02\x01\x07", 7);
  bytes output(4, '\0');
  EXPECT_EQ(frame_decoder_run_with_dictionary(decoder, output.data(), 4, frame.data(), frame.size(), dictionary), 4U);
  EXPECT_EQ(output, "OVEN");

  EXPECT_EQ(frame_dictionary_destroy(dictionary), 0U);
  EXPECT_EQ(frame_decoder_destroy(decoder), 0U);
}

}  // namespace
}  // namespace quarn
