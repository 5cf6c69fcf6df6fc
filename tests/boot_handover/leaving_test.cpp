/*
 * Exercises the last steps before the firmware's boot services end: the exit call with its retry
 * on a stale map key, and the hook that writes the virtual map and device tree properties from a
 * memory map snapshot. The first test passes boot_services_leave a counting hook, so it sees how
 * often the map was handed over. The others call memory_map_final_hook directly through
 * hook_machine, which keeps one snapshot across runs.
 */
#include "boot_handover/boot_services_exit.h"
#include "boot_handover/handover.h"
#include "command_line_options/stub_options.h"
#include "fake_firmware/trees.h"
#include "firmware_support/pool_block.h"

namespace quarn {
namespace {

TEST(boot_services_leave, retries_once_for_a_stale_key_and_for_nothing_else) {
  const struct {
    const char* what;
    // Counts the exit calls that find the map changed just before them. With 1 only the first key
    // is stale and the second attempt succeeds; with 2 the retry is stale too and its error is
    // returned.
    int map_changes;
    // Counted from 1, because the hook increments its counter before comparing, so 0 makes no run
    // fail.
    int failing_hook_run;
    planned_failure failure;
    EFI_STATUS status;
    int hook_runs;
    size_t attempts;
  } cases[] = {
      {"at once", 0, 0, {}, EFI_SUCCESS, 1, 1},
      {"stale once", 1, 0, {}, EFI_SUCCESS, 2, 2},
      {"stale twice", 2, 0, {}, EFI_INVALID_PARAMETER, 2, 2},
      {"refused", 0, 0, {"ExitBootServices"}, EFI_DEVICE_ERROR, 1, 1},
      {"no map", 0, 0, {"AllocatePool"}, EFI_DEVICE_ERROR, 0, 0},
      {"no second map", 1, 0, {"GetMemoryMap", EFI_DEVICE_ERROR, 3}, EFI_DEVICE_ERROR, 1, 1},
      {"first hook", 0, 1, {}, EFI_NOT_READY, 1, 0},
      {"second hook", 1, 2, {}, EFI_NOT_READY, 2, 1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    fake_firmware firmware;
    firmware.fail(row.failure);
    firmware.before_exit = [&, changes = row.map_changes]() mutable {
      if (changes-- <= 0) return;
      // The map gains a region along with its new key, so a retry that handed the old snapshot to
      // the hook would fail the comparison there.
      firmware.memory.regions.push_back({8 * GiB, MiB, EfiBootServicesData});
      ++firmware.memory.map_key;
    };

    struct hook_state {
      int failing_run;
      int runs = 0;
    } hook = {row.failing_hook_run};
    const memory_map_hook count_runs = [](memory_map_snapshot* snapshot, void* context) {
      EXPECT_EQ(bytes_at(snapshot->descriptors, snapshot->memory_map_size),
                fake_firmware::current().memory.descriptors());
      auto& state = *static_cast<hook_state*>(context);
      return ++state.runs == state.failing_run ? EFI_NOT_READY : EFI_SUCCESS;
    };

    EXPECT_EQ(boot_services_leave(firmware.image_handle, &hook, count_runs), row.status);
    EXPECT_EQ(hook.runs, row.hook_runs);
    EXPECT_EQ(firmware.count("ExitBootServices"), row.attempts);
    // Holds for the stale rows too: the retry has to reuse the first buffer although the map has
    // grown since. A failed allocation is counted as well.
    EXPECT_EQ(firmware.count("AllocatePool"), 1U);
    // Once an exit was attempted the snapshot stays published, even if the second hook run then
    // fails; a failure before that leaves no table.
    EXPECT_EQ(firmware.table(MEMORY_MAP_SNAPSHOT_TABLE_GUID) != nullptr, row.attempts != 0);
  }
}

struct hook_machine {
  hook_machine() {
    const auto runtime = [](uint64_t start, uint64_t pages) {
      return fake_region{start, pages * EFI_PAGE_SIZE, EfiRuntimeServicesData, EFI_MEMORY_RUNTIME};
    };
    // Only the second region lacks the runtime attribute. The others vary in size and alignment,
    // which decides how their virtual addresses are rounded.
    firmware.memory.regions = {runtime(0xF0000000, 16), {0xF1000000, MiB},         runtime(0xF8200000, 512),
                               runtime(0xFA003000, 1),  runtime(0xFB000000, 1024), runtime(0xFC000000, 1),
                               runtime(0xFC010000, 768)};
    EXPECT_EQ(memory_map_snapshot_take(snapshot.receive(), 0), EFI_SUCCESS);
  }

  EFI_STATUS run_hook(size_t room_for_descriptors) {
    // Tree and buffer are rebuilt for each run, while the snapshot keeps the addresses that the
    // previous run wrote.
    tree = tree_of("", placeholders);
    buffer = std::vector<uint8_t>(room_for_descriptors * 48);
    context.virtual_map = buffer.data();
    context.virtual_map_capacity = buffer.size();
    context.device_tree = tree.data();
    return memory_map_final_hook(snapshot.get(), &context);
  }

  std::vector<uint64_t> virtual_starts() const {
    std::vector<uint64_t> starts;
    for (const EFI_MEMORY_DESCRIPTOR& region : memory_regions(*snapshot)) starts.push_back(region.VirtualStart);
    return starts;
  }

  // Declared before the snapshot, so it exists when the map is taken and outlives the snapshot on
  // destruction.
  fake_firmware firmware;
  pool_block<memory_map_snapshot> snapshot;
  tree_properties placeholders = {{"quarn,uefi-mmap-start", zeros(8)},
                                  {"quarn,uefi-mmap-size", zeros(4)},
                                  {"quarn,uefi-mmap-desc-size", zeros(4)},
                                  {"quarn,uefi-mmap-desc-ver", zeros(4)}};
  bytes tree;
  std::vector<uint8_t> buffer;
  handover_context context = {};
};

TEST(final_hook, assigns_virtual_addresses_afresh_on_every_run) {
  hook_machine machine;
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(machine.run_hook(6), EFI_SUCCESS);
    // A region of at least 2 MiB that starts on a 2 MiB boundary gets such a boundary again: after
    // 0x20403000 comes 0x20600000. Others go to the next 64 KiB step and keep their offset in it,
    // so 0xFA003000 becomes 0x20403000, and 0xFC010000, though 3 MiB long, becomes 0x20A10000.
    EXPECT_THAT(machine.virtual_starts(),
                ElementsAre(0x20000000, 0, 0x20200000, 0x20403000, 0x20600000, 0x20A00000, 0x20A10000));
    EXPECT_EQ(machine.context.virtual_map_count, 6);
    // The buffer holds the runtime descriptors packed together, 48 bytes apart; the erase cuts the
    // second, non-runtime one out of the snapshot's seven.
    EXPECT_EQ(bytes_at(machine.buffer.data(), 6 * 48), bytes_at(machine.snapshot->descriptors, 7 * 48).erase(48, 48));
  }

  stub_options.virtual_map_off = true;
  // With the map off, runtime regions are mapped to their physical addresses and nothing is
  // copied, so a buffer without room is enough.
  ASSERT_EQ(machine.run_hook(0), EFI_SUCCESS);
  EXPECT_THAT(machine.virtual_starts(),
              ElementsAre(0xF0000000, 0, 0xF8200000, 0xFA003000, 0xFB000000, 0xFC000000, 0xFC010000));
  EXPECT_EQ(machine.context.virtual_map_count, 0);
}

TEST(final_hook, fails_if_the_buffer_or_a_placeholder_is_too_small) {
  hook_machine machine;
  EXPECT_EQ(machine.run_hook(5), EFI_LOAD_ERROR);

  // The buffer now has its six places, so the failure comes from the two-byte property alone.
  machine.placeholders["quarn,uefi-mmap-desc-ver"] = zeros(2);
  EXPECT_EQ(machine.run_hook(6), EFI_LOAD_ERROR);

  machine.placeholders.clear();  // And with them /chosen.
  EXPECT_EQ(machine.run_hook(6), EFI_LOAD_ERROR);
}

}  // namespace
}  // namespace quarn
