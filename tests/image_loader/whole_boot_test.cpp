/*
 * Runs the stub from its entry point to the jump into the kernel, against fake firmware, devices
 * and files. All tests go through boot, which returns either the status that the stub handed back
 * or kernel_entered, the empty optional. Small tests pin down the placement and the returned
 * statuses; full_machine then adds every input at once, and the last test repeats that boot with
 * each recorded firmware call failing in turn. The fake image and the fake processor are shared by
 * all of them, outside the fixture objects.
 */
#include "boot_handover/boot_sequence.h"
#include "boot_inputs/initrd.h"
#include "boot_inputs/rng_seed.h"
#include "boot_inputs/tpm_log.h"
#include "fake_firmware/fake_image.h"
#include "fake_firmware/fake_processor.h"
#include "fake_firmware/fake_volume.h"
#include "fake_firmware/trees.h"
#include "firmware_support/firmware.h"
#include "graphics_console/framebuffer_description.h"
#include "image_loader/entry.h"
#include "memory_allocation/memory_map.h"

namespace quarn {
namespace {

const bytes kernel = pattern(128 * KiB);

// Boots once with the given options. Whenever the kernel is entered, its bytes and the state at
// the handover are checked here, so callers need only compare the status.
std::optional<EFI_STATUS> boot(fake_firmware& firmware, const std::u16string& options) {
  // A test that has already called carry_kernel keeps its own payload, which is how a damaged one
  // gets through.
  if (fake_image.trailer == 0) carry_kernel(kernel, 64 * KiB);
  firmware.set_load_options(options);
  // The pointer is a global that outlives a boot. Clearing it makes the entry point set it again
  // instead of reusing that of an earlier fake_firmware.
  firmware_system_table = nullptr;
  const std::optional<EFI_STATUS> status =
      run_until_kernel([&] { return compressed_image_entry(firmware.image_handle, &firmware.system_table); });
  if (status == kernel_entered) {
    EXPECT_TRUE(bytes_at(fake_processor.kernel_entry, kernel.size()) == kernel);
    expect_sound_handover(firmware);
  }
  return status;
}

TEST(entry, places_the_kernel_by_the_seed_or_else_in_the_last_slot) {
  // The decoder's workspace takes the last 128 KiB of free memory.
  constexpr uint64_t last_slot = fake_memory::ram_end - 1 * MiB - 64 * KiB - 256 * KiB;
  // An empty message marks the one case in which the placement is random.
  const struct {
    std::u16string options;
    planned_failure failure;
    uint64_t address;
    std::string message;
  } cases[] = {
      {u"", {}, fake_memory::ram_start + 64 * KiB, ""},
      {u"nokaslr", {}, fake_memory::ram_end - 2 * MiB, logged({"KASLR disabled on kernel command line"})},
      {u"", {"GetRNG", EFI_NOT_FOUND}, last_slot, logged({"EFI_RNG_PROTOCOL unavailable"})},
      {u"", {"GetRNG"}, last_slot, logged({"ERROR: efi_get_random_bytes() failed (0x8000000000000007)"})},
  };
  for (const auto& [options, failure, address, message] : cases) {
    SCOPED_TRACE(message);
    fake_firmware firmware;
    fake_rng rng;
    // The bytes FF 00 00 00 go in front of the fake's other random bytes, so the first address
    // below can be a fixed one.
    rng.supply.insert(0, le(0xFF, 4));
    firmware.fail(failure);
    ASSERT_EQ(boot(firmware, u"efi=debug " + options), kernel_entered);

    EXPECT_EQ(fake_processor.kernel_entry, address);
    // The tree gets a kaslr-seed only when randomization is enabled and random bytes could be
    // drawn, which are the conditions for placing the kernel by the seed.
    EXPECT_EQ(properties_of(kernel_tree(), "/chosen").contains("kaslr-seed"), message.empty());
    EXPECT_EQ(firmware.console(), logged({"Decompressing Quarn Kernel..."}) + message +
                                      logged({"Generating empty DTB", "Exiting boot services..."}));
  }
}

TEST(entry, returns_the_status_of_the_step_that_failed) {
  // Without efi=debug the progress messages are absent, so the console holds errors only, and
  // quiet removes those too. Most statuses come back as the firmware gave them, but a failing
  // ExitBootServices is reported as EFI_LOAD_ERROR.
  const struct {
    planned_failure failure;
    EFI_STATUS status;
    std::string console;
    std::u16string options;
  } cases[] = {
      {{"HandleProtocol"}, EFI_DEVICE_ERROR, logged({"ERROR: Failed to locate parent's loaded image protocol"})},
      {{"AllocatePages"}, EFI_DEVICE_ERROR, ""},
      {{"AllocatePages", EFI_NOT_FOUND, 2}, EFI_NOT_FOUND, logged({"ERROR: Failed to allocate memory"})},
      {{"AllocatePages", EFI_NOT_FOUND, 2}, EFI_NOT_FOUND, "", u"quiet"},
      {{"ExitBootServices"},
       EFI_LOAD_ERROR,
       logged({"ERROR: Exit boot services failed.", "ERROR: Failed to update FDT and exit boot services"})},
  };
  for (const auto& [failure, status, console, options] : cases) {
    fake_firmware firmware;
    firmware.fail(failure);
    EXPECT_EQ(boot(firmware, options), status);
    EXPECT_EQ(firmware.console(), console);
  }

  fake_firmware firmware;
  // The kernel has to be carried before the payload is damaged. boot then finds a trailer and does
  // not replace the payload.
  carry_kernel(kernel, 64 * KiB);
  fake_image.payload[0] = 0;
  EXPECT_EQ(boot(firmware, u""), EFI_LOAD_ERROR);
}

// A machine with everything, whose first map key goes stale.
struct full_machine {
  // Ends in an unfinished video option that run completes with "list" or "auto".
  static constexpr char16_t options[] =
      u"efi=debug,disable_early_pci_dma initrd=one initrd=Vol(0)/two dtb=tree video=efifb:";

  explicit full_machine(bool offers_initrd) {
    // With an offer the initrd comes from the firmware, otherwise from the two files named by
    // initrd=.
    if (offers_initrd) offer.emplace(pattern(70 * KiB));
    tpm.logs[2] = {zeros(100), 0};
    firmware.variables = {{u"RandomSeed", {RNG_SEED_TABLE_GUID, "stored seed"}},
                          {u"SecureBoot", {EFI_GLOBAL_VARIABLE, "\1"}},
                          {u"SetupMode", {EFI_GLOBAL_VARIABLE, "\1"}}};
    // A seed table that exists before the stub starts: a four-byte length of 4, then the four
    // bytes.
    firmware.install_table(RNG_SEED_TABLE_GUID, firmware.memory.pool_copy(le(4, 4) + "seed"));
    // Changing the key during the first ExitBootServices makes the key that the stub passed stale,
    // so it has to read the memory map again and retry. The lambda holds this, so a full_machine
    // must not be copied or moved.
    firmware.before_exit = [this] {
      if (firmware.count("ExitBootServices") == 1) ++firmware.memory.map_key;
    };
  }

  // The two variants take different roads to the initrd and to the graphics mode.
  std::optional<EFI_STATUS> run() { return boot(firmware, std::u16string(options) + (offer ? u"list" : u"auto")); }

  // Declared first, so it is constructed before the other fakes and destroyed after them.
  fake_firmware firmware;
  fake_tpm tpm;
  fake_rng rng;
  fake_path_parser parser;
  fake_volume volume{{{u"one", {pattern(40 * KiB)}}, {u"two", {pattern(40 * KiB)}}, {u"tree", {tree}}}};
  std::optional<fake_initrd_offer> offer;
  fake_display display{{mode_of(640, 480), mode_of(800, 600)}};
  // Command 0x0007 enables I/O, memory and bus mastering. Once early DMA is disabled the bridge
  // must read 0x0003, with only bus mastering cleared.
  fake_pci_device bridge{0, 0x0604, 0x0007};
  fake_pci_device disk{1, 0x0100, 0x0007};
  fake_smbios smbios{0, 1, {"eMAG"}};
  fake_memory_attributes attributes{EFI_MEMORY_XP};

  static inline const bytes tree = tree_of("file");
};

// Beyond its tables: the command line and the virtual map, the kernel, the new tree and the tree's file.
void expect_nothing_needless_is_held(const fake_firmware& firmware) {
  EXPECT_EQ(firmware.loose_pool_sizes().size(), 1 + firmware.count("SetVirtualAddressMap"));

  // Each expected region is struck from a copy of the list. A result of 1 proves that it was held
  // exactly once, with that size and type.
  std::vector<fake_region> pages = firmware.loose_pages();
  EXPECT_EQ(std::erase(pages, fake_region{fake_processor.kernel_entry, kernel.size(), EfiLoaderCode}), 1U);
  EXPECT_EQ(std::erase(pages, fake_region{address_of(kernel_tree()), 2 * MiB, EfiLoaderData}), 1U);
  // A root with a model stands for the tree read from a file, whose buffer is then the one region
  // left. With any other tree nothing may remain.
  EXPECT_EQ(pages.size(), properties_of(kernel_tree(), "/").count("model"));
}

TEST(whole_boot, publishes_every_table_in_order) {
  full_machine machine(false);
  const fake_firmware& firmware = machine.firmware;
  ASSERT_EQ(machine.run(), kernel_entered);

  // Pairs each table with the memory type that holds it, in the order of the configuration table,
  // because ElementsAre compares order as well.
  std::vector<std::pair<EFI_GUID, EFI_MEMORY_TYPE>> tables;
  for (size_t i = 0; i < firmware.system_table.NumberOfTableEntries; ++i) {
    const EFI_GUID guid = firmware.system_table.ConfigurationTable[i].VendorGuid;
    tables.emplace_back(guid, firmware.table_type(guid));
  }
  using testing::Pair;
  EXPECT_THAT(
      tables,
      ElementsAre(Pair(FRAMEBUFFER_DESCRIPTION_TABLE_GUID, EfiACPIReclaimMemory),
                  Pair(TPM_LOG_TABLE_GUID, EfiACPIReclaimMemory), Pair(QUARN_EFI_INITRD_MEDIA_GUID, EfiLoaderData),
                  Pair(RNG_SEED_TABLE_GUID, EfiACPIReclaimMemory), Pair(MEMRESERVE_ENTRY_TABLE_GUID, EfiLoaderData),
                  Pair(MEMORY_MAP_SNAPSHOT_TABLE_GUID, EfiACPIReclaimMemory)));
  EXPECT_EQ(firmware.console(),
            logged({"Decompressing Quarn Kernel...", "WARNING: Working around broken SetVirtualAddressMap()",
                    "Loaded initrd from command line option", "Measured initrd data into PCR 9",
                    "Using DTB from command line", "Exiting boot services..."}));
  EXPECT_EQ(machine.bridge.command, 0x0003);
  EXPECT_TRUE(firmware.virtual_map.has_value());
  expect_nothing_needless_is_held(firmware);
}

TEST(whole_boot, a_failed_handover_keeps_the_event_log_the_seed_and_the_reservations) {
  full_machine machine(false);
  machine.firmware.fail({"ExitBootServices"});
  ASSERT_EQ(machine.run(), EFI_LOAD_ERROR);
  // These three stay installed although the boot failed, whereas the framebuffer and initrd tables
  // must be gone, as the next test checks.
  for (const EFI_GUID& guid : {TPM_LOG_TABLE_GUID, RNG_SEED_TABLE_GUID, MEMRESERVE_ENTRY_TABLE_GUID}) {
    EXPECT_NE(machine.firmware.table(guid), nullptr);
  }
}

// The fake firmware itself objects to leaks, bad frees, open handles and tables that point at freed memory.
TEST(whole_boot, survives_the_failure_of_any_one_firmware_call) {
  for (const bool offers_initrd : {false, true}) {
    std::vector<std::string> calls;
    {
      // The undisturbed boot supplies the list of calls to fail. It has a scope of its own so that
      // its machine is gone before the next one is built.
      full_machine machine(offers_initrd);
      ASSERT_EQ(machine.run(), kernel_entered);
      calls = machine.firmware.calls;
    }

    // Each of these has a meaning of its own somewhere.
    for (const EFI_STATUS status : {EFI_DEVICE_ERROR, EFI_OUT_OF_RESOURCES, EFI_NOT_FOUND, EFI_UNSUPPORTED,
                                    EFI_INVALID_PARAMETER, EFI_NOT_READY, EFI_BUFFER_TOO_SMALL}) {
      size_t entered = 0;
      // Each index needs a new machine. It names the same call as in the recorded list because the
      // boot repeats itself up to the point of failure.
      for (size_t index = 0; index < calls.size(); ++index) {
        SCOPED_TRACE(testing::Message() << "call " << index << ", " << calls[index] << ", answers " << std::hex
                                        << status);
        full_machine machine(offers_initrd);
        machine.firmware.fail_call_at(index, status);
        // A value means that the stub returned. It must then be an error, and boot services must
        // still be running, since there is no firmware to return to after they end.
        if (const std::optional<EFI_STATUS> result = machine.run()) {
          EXPECT_NE(*result & efi_error_bit, 0U);
          EXPECT_FALSE(machine.firmware.boot_services_ended());
          EXPECT_EQ(machine.firmware.table(FRAMEBUFFER_DESCRIPTION_TABLE_GUID), nullptr);
          EXPECT_EQ(machine.firmware.table(QUARN_EFI_INITRD_MEDIA_GUID), nullptr);
        } else {
          expect_nothing_needless_is_held(machine.firmware);
          ++entered;
        }
      }
      // For every status some failures must be survivable and others fatal. Otherwise one of the
      // two branches above would never have been tested.
      EXPECT_THAT(entered, testing::AllOf(testing::Gt(0U), testing::Lt(calls.size())));
    }
  }
}

}  // namespace
}  // namespace quarn
