/*
 * Checks how a random seed table is put together from the firmware's generator, the RandomSeed
 * variable and a table that an earlier stage left. seed_machine sets up the wanted sources,
 * rng_seed_table_publish joins them, and the tests read the installed table back. Since each
 * source has its own letter, they can tell which ones got in, and whether seed bytes remain in
 * memory that was freed.
 */
#include "boot_inputs/rng_seed.h"

#include "fake_firmware/fake_devices.h"

namespace quarn {
namespace {

// Every seed byte in these tests is one of three letters, which occur in no length field.
const bytes generated(32, 'G');
const bytes stored(64, 'V');

struct seed_machine {
  seed_machine(bool has_generator, bool has_variable, std::optional<size_t> previous_size) {
    if (has_generator) generator.emplace().supply = generated;
    if (has_variable) firmware.variables[u"RandomSeed"] = {RNG_SEED_TABLE_GUID, stored};
    if (previous_size) {
      // A seed table is a four-byte little-endian length followed by that many seed bytes.
      previous_table = le(*previous_size, 4) + bytes(*previous_size, 'P');
      previous = firmware.memory.pool_copy(previous_table);
      firmware.install_table(RNG_SEED_TABLE_GUID, previous);
    }
  }
  // Runs before the members are destroyed, so the fake's record of freed pool memory is still
  // there to search.
  ~seed_machine() { EXPECT_EQ(firmware.memory.freed_pool.find_first_of("GVP"), bytes::npos) << "a seed was not wiped"; }

  fake_firmware firmware;
  std::optional<fake_rng> generator;
  bytes previous_table;
  void* previous = nullptr;
};

TEST(rng_seed, joins_the_generator_the_variable_and_the_previous_table) {
  const struct {
    bool generator, variable;
    // A previous seed is merged up to 512 bytes; 513 is too long, and a length of 0 adds nothing.
    std::optional<size_t> previous;
    // A stored seed is used only if its variable could be deleted, so that it cannot serve again
    // on a later boot. That is why a failing SetVariable leaves it out.
    planned_failure failure;
    bytes seed;
  } cases[] = {
      {true, false, {}, {}, generated},
      {false, true, {}, {}, stored},
      {true, true, 512, {}, generated + stored + bytes(512, 'P')},
      {true, false, 513, {}, generated},
      {true, false, 0, {}, generated},
      {true, true, {}, {"GetRNG"}, stored},
      {true, true, 4, {"GetVariable", EFI_DEVICE_ERROR, 2}, generated + "PPPP"},
      {true, true, 4, {"SetVariable"}, generated + "PPPP"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    seed_machine machine(row.generator, row.variable, row.previous);
    fake_firmware& firmware = machine.firmware;
    firmware.fail(row.failure);
    EXPECT_EQ(rng_seed_table_publish(), EFI_SUCCESS);

    const bytes table = firmware.table_bytes(RNG_SEED_TABLE_GUID);
    EXPECT_THAT(table, testing::StartsWith(le(row.seed.size(), 4) + row.seed));
    // Space behind the announced length must not hold leftovers of a seed that was read but not
    // used.
    EXPECT_EQ(table.find_first_of("GVP", 4 + row.seed.size()), bytes::npos);
    EXPECT_EQ(firmware.table_type(RNG_SEED_TABLE_GUID), EfiACPIReclaimMemory);
    // The variable is gone exactly when its seed went into the table.
    EXPECT_EQ(firmware.variables.size(), row.variable && row.seed.find('V') == bytes::npos ? 1U : 0U);
    EXPECT_EQ(firmware.console(), "");

    if (row.previous && !row.seed.ends_with('P')) {  // A table that is not merged is left alone.
      EXPECT_EQ(bytes_at(machine.previous, machine.previous_table.size()), machine.previous_table);
      firmware.install_table(EFI_GUID{}, machine.previous);
    }
  }
}

TEST(rng_seed, prefers_the_raw_algorithm_but_takes_the_default) {
  for (const bool offers_raw : {true, false}) {
    seed_machine machine(true, false, {});
    machine.generator->offers_raw = offers_raw;
    EXPECT_EQ(rng_seed_table_publish(), EFI_SUCCESS);
    EXPECT_EQ(machine.firmware.table_bytes(RNG_SEED_TABLE_GUID), le(32, 4) + generated);
    // Without raw support no raw request reaches the generator, and the default algorithm supplies
    // the same 32 bytes.
    EXPECT_EQ(machine.generator->raw_requests, offers_raw ? 1 : 0);
  }
}

TEST(rng_seed, a_failure_keeps_the_previous_table) {
  const std::string no_seed = logged({"WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable"});
  const std::string retaining = "EFI stub: WARNING: Retaining bootloader-supplied seed only";
  const struct {
    bool generator, variable;
    // The 600 bytes are too long to merge, yet the table has to survive the failure all the same.
    std::optional<size_t> previous;
    std::string failing, console;
    // Depends on how far the call got: a failed pool allocation comes before the variable is
    // deleted, a failed table installation after it, so there the stored seed is lost.
    bool variable_stays;
  } cases[] = {
      {false, false, 8, "LocateProtocol", "", false},
      {true, true, 8, "AllocatePool", logged({"WARNING: Failed to allocate memory for RNG seed."}) + retaining, true},
      {true, false, 600, "GetRNG", no_seed + retaining, false},
      {false, true, {}, "SetVariable", no_seed, true},
      {true, true, 8, "InstallConfigurationTable", no_seed + retaining, false},
  };
  for (const auto& [generator, variable, previous, failing, console, variable_stays] : cases) {
    SCOPED_TRACE(failing);
    seed_machine machine(generator, variable, previous);
    machine.firmware.fail({failing});
    EXPECT_EQ(rng_seed_table_publish(), EFI_DEVICE_ERROR);
    // Where there was no previous table, both sides are empty.
    EXPECT_EQ(machine.firmware.table_bytes(RNG_SEED_TABLE_GUID), machine.previous_table);
    EXPECT_EQ(machine.firmware.console(), console);
    EXPECT_EQ(machine.firmware.variables.contains(u"RandomSeed"), variable_stays);
  }
}

}  // namespace
}  // namespace quarn
