/*
 * Tests the memory map snapshot and the page allocators on a fake memory whose regions each test
 * can lay out. The tests compare the returned status and address with what the fake records as
 * allocated, so a leak or an untrimmed surplus shows up as well as a wrong address. Blocks are
 * counted in units of 64 KiB, to which sizes are rounded up, and a failed call must leave the
 * caller's output unchanged.
 */
#include "fake_firmware/fake_firmware.h"
#include "firmware_support/pool_block.h"
#include "memory_allocation/memory_map.h"
#include "memory_allocation/pages.h"
#include "memory_allocation/placement.h"

namespace quarn {
namespace {

TEST(snapshot, holds_the_map_as_it_is_after_its_own_allocation_and_installation) {
  // All bits but install_as_table must behave like no flags at all.
  for (const uint32_t flags : {0U, ~install_as_table, install_as_table}) {
    fake_firmware firmware;
    const bool installed = flags == install_as_table;
    memory_map_snapshot* snapshot = nullptr;
    ASSERT_EQ(memory_map_snapshot_take(&snapshot, flags), EFI_SUCCESS);
    // An installed snapshot belongs to the configuration table, so only the other two are freed
    // here.
    const pool_block<memory_map_snapshot> owner(installed ? nullptr : snapshot);

    const bytes map = firmware.memory.descriptors();
    // The buffer has 1536 bytes to spare, so the map can grow by some descriptors and still fit.
    const size_t capacity = map.size() + 32 * 48;
    EXPECT_EQ(bytes_at(snapshot->descriptors, snapshot->memory_map_size), map);
    EXPECT_EQ(snapshot->map_key, firmware.memory.map_key);
    EXPECT_EQ(snapshot->map_capacity, capacity);
    // The block consists of 40 bytes in front of the descriptors, then the whole capacity.
    EXPECT_THAT(firmware.memory.pool.at(snapshot),
                testing::FieldsAre(installed ? EfiACPIReclaimMemory : EfiLoaderData, 40 + capacity));
    EXPECT_EQ(firmware.table(MEMORY_MAP_SNAPSHOT_TABLE_GUID), installed ? snapshot : nullptr);
  }
}

TEST(snapshot, a_failure_leaves_nothing_behind) {
  // The first GetMemoryMap only asks for the size, so an unexpected answer becomes EFI_LOAD_ERROR,
  // while the second call's status is passed on. By then the snapshot is already installed, and
  // that has to be undone too.
  const std::pair<planned_failure, EFI_STATUS> cases[] = {
      {{"GetMemoryMap"}, EFI_LOAD_ERROR},
      {{"AllocatePool"}, EFI_DEVICE_ERROR},
      {{"InstallConfigurationTable"}, EFI_DEVICE_ERROR},
      {{"GetMemoryMap", EFI_BUFFER_TOO_SMALL, 2}, EFI_BUFFER_TOO_SMALL},
  };
  for (const auto& [failure, status] : cases) {
    fake_firmware firmware;
    firmware.fail(failure);
    memory_map_snapshot* snapshot = nullptr;
    EXPECT_EQ(memory_map_snapshot_take(&snapshot, install_as_table), status) << failure.call;
    EXPECT_EQ(snapshot, nullptr);
    EXPECT_THAT(firmware.memory.pool, IsEmpty());
  }
}

TEST(pages, an_aligned_block_is_all_that_stays_allocated_wherever_the_firmware_put_it) {
  for (const uint64_t alignment : {4 * KiB, 2 * MiB}) {
    for (const uint64_t pages_off : {0U, 1U, 2U, 15U, 510U, 511U}) {
      fake_firmware firmware;
      // The extra pages move the end of free memory, and with it the place that the firmware
      // picks, across 64 KiB and 2 MiB boundaries: 15 pages are 4 KiB short of 64 KiB, 511 are 4
      // KiB short of 2 MiB.
      firmware.memory.regions = {{4 * GiB, 16 * MiB + pages_off * EFI_PAGE_SIZE}};
      uint64_t address = 0;
      ASSERT_EQ(pages_alloc_below_aligned(65 * KiB, &address, UINT64_MAX, alignment, EfiLoaderCode), EFI_SUCCESS);
      EXPECT_EQ(address % std::max(alignment, 64 * KiB), 0U);
      EXPECT_THAT(firmware.memory.allocated_pages(), ElementsAre(fake_region{address, 128 * KiB, EfiLoaderCode}));
      // Takes the unrounded size, and has to free the full 128 KiB.
      pages_release(65 * KiB, address);
    }
  }
}

TEST(pages, stay_below_the_limit_and_the_ceiling) {
  const uint64_t ceiling = uint64_t{1} << 48;
  // The limit is the last usable byte. With 4 GiB - 2, a block at 4 GiB - 64 KiB would end one
  // byte too high, so the next one down is taken. With 4 GiB + 20 KiB, a block at 4 GiB would not
  // end in time.
  const std::pair<uint64_t, uint64_t> cases[] = {
      {UINT64_MAX, ceiling - 64 * KiB}, {4 * GiB + 20 * KiB, 4 * GiB - 64 * KiB}, {4 * GiB - 2, 4 * GiB - 128 * KiB}};
  for (const auto& [limit, expected] : cases) {
    fake_firmware firmware;
    firmware.memory.regions = {{3 * GiB, 2 * GiB}, {ceiling - GiB, 2 * GiB}};
    page_block block;
    EXPECT_EQ(block.allocate_below(1, limit), EFI_SUCCESS);
    EXPECT_THAT(firmware.memory.allocated_pages(), ElementsAre(fake_region{expected, 64 * KiB, EfiLoaderData}));
  }
}

TEST(pages, size_zero_holds_nothing_and_a_size_that_would_round_to_zero_is_refused) {
  fake_firmware firmware;
  uint64_t address = 1;
  // The first two sizes wrap to 0 when rounded up to 64 KiB. The third is already a multiple and
  // is simply larger than any memory.
  for (const uint64_t size : {UINT64_MAX, UINT64_MAX - 0xFFFE, UINT64_MAX - 0xFFFF}) {
    EXPECT_EQ(pages_alloc_below(size, &address, UINT64_MAX), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(pages_place_randomly(size, 0, &address, 0, EfiLoaderCode, 0, UINT64_MAX), EFI_OUT_OF_RESOURCES);
  }
  EXPECT_EQ(pages_alloc_first_fit(UINT64_MAX, 0, &address, 0), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(address, 1U);

  EXPECT_EQ(pages_alloc_below(0, &address, UINT64_MAX), EFI_SUCCESS);
  EXPECT_EQ(address % (64 * KiB), 0U);
  pages_release(0, address);
}

TEST(pages, first_fit_takes_the_first_eligible_place_that_the_firmware_grants) {
  // UINT64_MAX checks that rounding the lower bound up does not wrap to address 0.
  const struct {
    uint64_t lowest;
    std::string failing;
    uint64_t expected;  // 0: none.
  } cases[] = {
      {0, "", 8 * GiB + 2 * MiB},
      {0, "AllocatePages", 9 * GiB},
      {8 * GiB + 3 * MiB, "", 9 * GiB},
      {9 * GiB + 1, "", 9 * GiB + 2 * MiB},
      {10 * GiB, "", 0},
      {UINT64_MAX, "", 0},
  };
  for (const auto& [lowest, failing, expected] : cases) {
    fake_firmware firmware;
    // The first three regions are ineligible. The fourth has only 4 KiB left behind its first 2
    // MiB boundary. The fifth has exactly 1 MiB there, just enough for the rounded size, and the
    // sixth is where the search goes on if that is refused.
    firmware.memory.regions = {{4 * GiB, GiB, EfiBootServicesData},
                               {5 * GiB, GiB, EfiConventionalMemory, EFI_MEMORY_HOT_PLUGGABLE},
                               {6 * GiB, GiB, EfiConventionalMemory, EFI_MEMORY_SP},
                               {7 * GiB + 4 * KiB, 2 * MiB},
                               {8 * GiB + 4 * KiB, 3 * MiB - 4 * KiB},
                               {9 * GiB, GiB}};
    firmware.fail({failing});
    uint64_t address = 0;
    EXPECT_EQ(pages_alloc_first_fit(MiB - 1, 2 * MiB, &address, lowest), expected != 0 ? EFI_SUCCESS : EFI_NOT_FOUND);
    EXPECT_EQ(address, expected);
    if (address != 0) pages_release(MiB - 1, address);
  }
}

}  // namespace
}  // namespace quarn
