/*
 * Tests how pages_place_randomly turns a seed into an address. It counts the aligned slots in
 * eligible memory, in map order, and lets the 32-bit seed pick one in proportion. Each case lays
 * out a memory map, parses its options, places one block and checks the address, the allocated
 * region and the status. The fake firmware's map and the parsed options are the inputs besides the
 * arguments.
 */
#include "memory_allocation/placement.h"

#include "command_line_options/stub_options.h"
#include "fake_firmware/fake_firmware.h"
#include "memory_allocation/pages.h"

namespace quarn {
namespace {

// The slot index is seed * slots / 2^32, rounded down. Of 54 slots, these seeds pick 0, 27 and 53,
// which at 2 MiB each lie 0, 54 and 106 MiB into the region.
constexpr uint32_t first = 0;
constexpr uint32_t middle = 0x80000000;
constexpr uint32_t last = 0xFFFFFFFF;
// No aligned block can have this address, so finding it afterwards proves that the output was not
// written.
constexpr uint64_t nowhere = 1;

fake_region free_memory(uint64_t start, uint64_t size, uint64_t attributes = 0) {
  return {start, size, EfiConventionalMemory, attributes};
}

TEST(placement, the_seed_selects_among_the_slots_of_eligible_memory) {
  // The block is 21 MiB and the alignment 2 MiB.
  const fake_region ten_slots = free_memory(4 * GiB, 40 * MiB);
  const fake_region five_slots = free_memory(2 * GiB, 30 * MiB);
  const fake_region five_mirrored = free_memory(2 * GiB, 30 * MiB, EFI_MEMORY_MORE_RELIABLE);
  const fake_region set_aside = free_memory(8 * GiB, 21 * MiB, EFI_MEMORY_SP);
  const struct {
    const char* what;
    std::vector<fake_region> map;
    uint32_t seed;
    uint64_t expected;
    uint64_t lowest = 0;
    // Inclusive: a block may end on this very byte.
    uint64_t highest = allocation_ceiling;
    const char* options = "";
  } cases[] = {
      {"first of 54", {free_memory(4 * GiB, 128 * MiB)}, first, 4 * GiB},
      {"middle of 54", {free_memory(4 * GiB, 128 * MiB)}, middle, 4 * GiB + 54 * MiB},
      {"last of 54", {free_memory(4 * GiB, 128 * MiB)}, last, 4 * GiB + 106 * MiB},
      {"counted across regions", {ten_slots, five_slots}, middle, 4 * GiB + 14 * MiB},
      {"map order, not address order", {ten_slots, five_slots}, last, 2 * GiB + 8 * MiB},
      {"only mirrored memory", {ten_slots, five_mirrored}, middle, 2 * GiB + 4 * MiB},
      {"mirrored but too small", {free_memory(2 * GiB, MiB, EFI_MEMORY_MORE_RELIABLE), ten_slots}, first, 4 * GiB},
      {"unaligned start", {free_memory(4 * GiB + 4 * KiB, 40 * MiB)}, first, 4 * GiB + 2 * MiB},
      {"never address 0", {free_memory(0, 40 * MiB)}, first, 2 * MiB},
      {"lower bound", {ten_slots}, first, 4 * GiB + 6 * MiB, 4 * GiB + 5 * MiB},
      {"lower bound that rounds to 0", {ten_slots}, first, nowhere, UINT64_MAX - 5},
      {"ends at the upper bound", {ten_slots}, last, 4 * GiB + 4 * MiB, 0, 4 * GiB + 25 * MiB - 1},
      {"one byte short of that", {ten_slots}, last, 4 * GiB + 2 * MiB, 0, 4 * GiB + 25 * MiB - 2},
      {"specific purpose", {ten_slots, set_aside}, last, 4 * GiB + 18 * MiB},
      {"nosoftreserve", {ten_slots, set_aside}, last, 8 * GiB, 0, allocation_ceiling, "efi=nosoftreserve"},
      {"hot-pluggable or in use",
       {free_memory(2 * GiB, GiB, EFI_MEMORY_HOT_PLUGGABLE), {4 * GiB, GiB, EfiBootServicesData}},
       middle,
       nowhere},
      {"too small", {free_memory(0, 4 * MiB), free_memory(4 * GiB + 4 * KiB, 22 * MiB)}, middle, nowhere},
      {"empty map", {}, middle, nowhere},
  };
  for (const auto& [what, map, seed, expected, lowest, highest, options] : cases) {
    SCOPED_TRACE(what);
    fake_firmware firmware;
    firmware.memory.regions = map;
    ASSERT_EQ(stub_options_parse(options), EFI_SUCCESS);

    uint64_t address = nowhere;
    // The odd size has to be rounded up to 21 MiB before slots are counted, or the region of
    // exactly 21 MiB would not be a fair test.
    EXPECT_EQ(pages_place_randomly(21 * MiB - 100, 2 * MiB, &address, seed, EfiLoaderCode, lowest, highest),
              expected == nowhere ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS);
    EXPECT_EQ(address, expected);
    if (address == nowhere) continue;
    EXPECT_THAT(firmware.memory.allocated_pages(), ElementsAre(fake_region{expected, 21 * MiB, EfiLoaderCode}));
    pages_release(21 * MiB, address);
  }
}

// Unlike pages_alloc_first_fit, which goes on to the next region, this returns the firmware's
// status and tries no other slot.
TEST(placement, a_refused_slot_is_final) {
  fake_firmware firmware;
  firmware.fail({"AllocatePages"});
  uint64_t address = nowhere;
  EXPECT_EQ(pages_place_randomly(MiB, 0, &address, middle, EfiLoaderCode, 0, allocation_ceiling), EFI_DEVICE_ERROR);
  EXPECT_EQ(address, nowhere);
}

}  // namespace
}  // namespace quarn
