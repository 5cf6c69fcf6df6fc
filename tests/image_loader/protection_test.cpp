/*
 * Checks how a loaded image is made ready to run: the cache maintenance that image_make_executable
 * issues, and the page attributes that image_protect_regions sets. Each case starts with a new
 * fake_firmware, plants register values or a failing firmware call, makes one call, and compares
 * the recorded instructions, attributes and console text with its table row.
 */
#include "fake_firmware/fake_devices.h"
#include "fake_firmware/fake_image.h"
#include "fake_firmware/fake_processor.h"
#include "image_loader/image_protection.h"

namespace quarn {
namespace {

constexpr uint64_t base = 4 * GiB;
constexpr uint32_t code_size = 64 * KiB;

TEST(cache_maintenance, cleans_the_code_unless_the_processor_needs_no_cleaning) {
  constexpr uint64_t idc = 1 << 28;
  constexpr uint64_t loc = 4 << 24;
  constexpr uint64_t louis = 4 << 21;
  constexpr uint64_t louu = 4 << 27;
  // Cleaning is expected when IDC is clear, LoC is nonzero, and LoUIS or LoUU is nonzero. The line
  // size is 4 bytes shifted left by bits 16 to 19 of ctr: 4 gives 64 bytes, and the 5 in
  // 0x2FF5FFFF gives 128.
  const struct {
    uint64_t ctr, clidr, line;  // Line 0: no clean.
  } cases[] = {
      {4 << 16, loc | louis, 64},
      {0x2FF5FFFF, loc | louu, 128},
      {idc | 4 << 16, loc | louis | louu, 0},
      {4 << 16, ~(uint64_t{7} << 24), 0},
      {4 << 16, ~(uint64_t{7} << 21 | uint64_t{7} << 27), 0},
  };
  for (const auto& [ctr, clidr, line] : cases) {
    fake_firmware firmware;
    fake_processor.ctr_el0 = ctr;
    fake_processor.clidr_el1 = clidr;
    fake_image.code_size = code_size;
    // The image is twice as long as its code, so cleaning beyond the code would show up as extra
    // lines.
    image_make_executable(base, 2 * code_size);

    // The first barrier completes the cleaning before the instruction cache is invalidated, the
    // second waits for the invalidation, and isb discards instructions that were already fetched.
    std::vector<std::string> instructions = {"dsb ish", "ic ialluis", "dsb ish", "isb"};
    if (line != 0) instructions.insert(instructions.begin(), "dc civac");
    EXPECT_EQ(fake_processor.instructions, instructions);

    std::vector<uint64_t> lines;
    for (uint64_t offset = 0; line != 0 && offset < code_size; offset += line) lines.push_back(base + offset);
    EXPECT_EQ(fake_processor.cleaned_lines, lines);
    EXPECT_EQ(firmware.console(), "");
  }
}

TEST(protection, code_becomes_read_only_and_data_not_executable) {
  constexpr uint64_t ro = EFI_MEMORY_RO;
  constexpr uint64_t xp = EFI_MEMORY_XP;
  // If the code cannot be made read-only, it keeps xp as well: it must not become executable while
  // still writable.
  const struct {
    uint64_t initial;
    planned_failure failure;
    uint64_t code, data;
    std::string console;
    uint32_t image_size = 3 * code_size;
  } cases[] = {
      {xp, {}, ro, xp},
      {0, {}, ro, xp},
      {0, {}, ro, 0, "", code_size},
      {0,
       {"GetMemoryAttributes"},
       0,
       0,
       logged({"WARNING: Failed to retrieve memory attributes for image region: 0x8000000000000007"})},
      {xp, {"SetMemoryAttributes"}, xp, xp, logged({"WARNING: Failed to remap code region read-only"})},
      {xp, {"ClearMemoryAttributes"}, ro | xp, xp, logged({"WARNING: Failed to remap code region executable"})},
      {0,
       {"SetMemoryAttributes", EFI_DEVICE_ERROR, 2},
       ro,
       0,
       logged({"WARNING: Failed to remap data region non-executable"})},
  };
  for (const auto& [initial, failure, code, data, console, image_size] : cases) {
    fake_firmware firmware;
    const fake_memory_attributes memory(initial);
    firmware.fail(failure);
    image_protect_regions(base, image_size, code_size);

    for (uint64_t offset = 0; offset < image_size; offset += EFI_PAGE_SIZE) {
      ASSERT_EQ(memory.at(base + offset), offset < code_size ? code : data) << console;
    }
    // The page right behind the image must stay untouched.
    EXPECT_FALSE(memory.changed.contains(base + image_size));
    EXPECT_EQ(firmware.console(), console);
  }
}

}  // namespace
}  // namespace quarn
