/*
 * Runs the last stages of the boot against a fake firmware and checks what the kernel would
 * receive. The tests named `handover` start at device_tree_finalize_and_boot, those named
 * `boot_sequence` one stage earlier at kernel_boot_sequence; both go through boot(). Most tests
 * are tables of cases: a row sets the command line, the firmware's state or a call that is to
 * fail, and names the expected result. A fresh fake firmware is built for each row, so that
 * tables, variables and planned failures do not carry over.
 */
#include "boot_handover/handover.h"

#include <array>

#include "boot_handover/boot_sequence.h"
#include "boot_inputs/initrd.h"
#include "command_line_options/stub_options.h"
#include "fake_firmware/fake_processor.h"
#include "fake_firmware/fake_volume.h"
#include "fake_firmware/trees.h"
#include "firmware_support/log.h"
#include "graphics_console/framebuffer_description.h"
#include "memory_allocation/memory_map.h"

namespace quarn {
namespace {

constexpr uint64_t kernel_address = 0x80120000;

// Returns the stage's status if it came back, or kernel_entered if it got as far as the kernel.
// Both stages have the same signature, which lets one helper run either.
std::optional<EFI_STATUS> boot(fake_firmware& firmware, const std::string& line,
                               decltype(kernel_boot_sequence)* stage = device_tree_finalize_and_boot) {
  // The line is supplied twice, as the image's load options and as the argument of the stage, so
  // that both places agree.
  firmware.set_load_options({line.begin(), line.end()});
  const std::optional<EFI_STATUS> status =
      run_until_kernel([&] { return stage(firmware.image_handle, &firmware.image, kernel_address, line.c_str()); });
  // These checks run for every test that reaches the kernel, so the tests themselves look only at
  // what is special to them.
  if (status == kernel_entered) {
    EXPECT_EQ(fake_processor.kernel_entry, kernel_address);
    expect_sound_handover(firmware);
  }
  return status;
}

// The rows go down the order of preference. Of two dtb= options the first wins, and an empty file
// counts as no tree. With Secure Boot on, or its state unreadable, the file is refused and the
// next source is taken. `mydtb=a` is refused in the same way, so the option is noticed inside a
// longer word too.
TEST(handover, the_tree_comes_from_a_file_or_else_the_firmware_or_else_nothing) {
  const bytes sound = tree_of("firmware");
  const std::string from_file = "Using DTB from command line";
  const std::string from_firmware = "Using DTB from configuration table";
  const std::string from_nothing = "Generating empty DTB";
  const std::string ignoring = "ERROR: Ignoring DTB from command line.";
  // A generated tree has just these two root properties, both with the value 2 in a big-endian
  // cell of four bytes.
  const tree_properties empty_root = {{"#address-cells", be(2, 4)}, {"#size-cells", be(2, 4)}};
  const struct {
    const char* line;
    bytes firmware_tree, secure_boot;
    tree_properties root;
    std::string console;
  } cases[] = {
      {"dtb=a dtb=b", sound, zeros(1), {{"model", "file a"}}, logged({from_file})},
      {"", sound, zeros(1), {{"model", "firmware"}}, logged({from_firmware})},
      {"dtb=empty", "", zeros(1), empty_root, logged({from_nothing})},
      {"", "x" + sound.substr(1), zeros(1), empty_root,
       logged({"ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...", from_nothing})},
      {"mydtb=a",
       sound,
       "\1",
       {{"model", "firmware"}},
       logged({"UEFI Secure Boot is enabled.", ignoring, from_firmware})},
      {"dtb=a", "", "too long", empty_root,
       logged({"ERROR: Could not determine UEFI Secure Boot status.", ignoring, from_nothing})},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.console);
    fake_firmware firmware;
    // Lets the informational messages through, which tell the source that was chosen.
    log_threshold = log_threshold_debug;
    const fake_volume own({{u"a", {tree_of("file a")}}, {u"b", {tree_of("file b")}}, {u"empty", {}}});
    // A copy that can be written to, so that the last check of the loop can tell whether the
    // handover changed the firmware's own tree.
    bytes firmware_tree = row.firmware_tree;
    if (!firmware_tree.empty()) firmware.install_table(EFI_DTB_TABLE_GUID, firmware_tree.data());
    firmware.variables[u"SecureBoot"] = {EFI_GLOBAL_VARIABLE, row.secure_boot};

    // Stops the test on failure, since without an entered kernel there is no tree for the next
    // lines to examine.
    ASSERT_EQ(boot(firmware, row.line), kernel_entered);
    EXPECT_EQ(properties_of(kernel_tree(), "/"), row.root);
    EXPECT_EQ(firmware.console(), row.console + logged({"Exiting boot services..."}));
    EXPECT_EQ(firmware_tree, row.firmware_tree);
  }
}

// The first row replaces both properties. The second has no arguments and has randomization
// switched off, the third has a random number call that fails; both must keep the source's values
// byte for byte.
TEST(handover, chosen_keeps_the_sources_properties_unless_we_have_our_own) {
  const struct {
    const char* line;
    bool kaslr_off;
    std::string failing;
    bytes bootargs, seed;
  } cases[] = {
      {"new args", false, "", "new args" + zeros(1), "12345678"},
      {"", true, "", "old", "old seed!"},
      {"", false, "GetRNG", "old", "old seed!"},
  };
  for (const auto& [line, kaslr_off, failing, bootargs, seed] : cases) {
    fake_firmware firmware;
    fake_rng rng;
    // Eight bytes against the nine of the old seed, so the property has to change its length as
    // well.
    rng.supply = "12345678";
    bytes source = tree_of("", {{"bootargs", "old"},
                                {"kaslr-seed", "old seed!"},
                                {"other", "stays"},
                                {"quarn,uefi-mmap-size", "of another length"}});
    firmware.install_table(EFI_DTB_TABLE_GUID, source.data());
    firmware.fail({failing});
    stub_options.kaslr_off = kaslr_off;

    ASSERT_EQ(boot(firmware, line), kernel_entered);
    EXPECT_THAT(
        properties_of(kernel_tree(), "/chosen"),
        testing::IsSupersetOf(tree_properties{{"bootargs", bootargs}, {"kaslr-seed", seed}, {"other", "stays"}}));
    EXPECT_EQ(firmware.console(), "");
  }
}

// The rows follow the handover from the memory map to the exit from boot services. A failed pool
// allocation passes its own status on, while the other failures end as EFI_LOAD_ERROR.
TEST(handover, every_failure_has_its_messages_and_frees_what_was_taken) {
  const std::string no_map = "ERROR: Unable to retrieve UEFI memory map.";
  const std::string no_tree = "ERROR: Unable to construct new device tree.";
  const bytes sound = tree_of("file");
  // Starts the reservation block 8 bytes before the end of the tree. An entry takes 16 bytes, so
  // not even the terminating one can be read in full.
  const bytes endless_reservations = bytes(sound).replace(16, 4, be(sound.size() - 8, 4));  // off_mem_rsvmap
  const struct {
    bytes file;
    // The call to fail, the status it gives and which of its calls is meant. With AllocatePages
    // the first call succeeds and the second, for the new tree, fails.
    planned_failure failure;
    std::string console;
    EFI_STATUS status = EFI_LOAD_ERROR;
  } cases[] = {
      {sound, {"GetMemoryMap"}, logged({no_map})},
      {sound, {"AllocatePool"}, logged({no_map}), EFI_DEVICE_ERROR},
      {sound, {"Open"}, logged({"ERROR: Failed to open file: a", "ERROR: Failed to load device tree!"})},
      {sound,
       {"AllocatePages", EFI_DEVICE_ERROR, 2},
       logged({"ERROR: Unable to allocate memory for new device tree."})},
      {"not a tree", {}, logged({"ERROR: Device Tree header not valid!", no_tree})},
      {sound.substr(0, sound.size() - 1), {}, logged({"ERROR: Truncated device tree! foo!", no_tree})},
      {endless_reservations, {}, logged({no_tree})},
      {tree_of(pattern(2 * MiB)), {}, logged({no_tree})},
      {tree_of(pattern(2 * MiB - 200)), {}, logged({no_tree})},  // It fits, but our properties do not.
      {sound, {"ExitBootServices"}, logged({"ERROR: Exit boot services failed."})},
  };
  for (const auto& [file, failure, console, status] : cases) {
    SCOPED_TRACE(console);
    fake_firmware firmware;
    const fake_volume own({{u"a", {file}}});
    firmware.fail(failure);
    EXPECT_EQ(boot(firmware, "dtb=a"), status);
    // The closing message is the same whichever step failed.
    EXPECT_EQ(firmware.console(), console + logged({"ERROR: Failed to update FDT and exit boot services"}));
  }
}

TEST(handover, a_source_may_be_as_large_as_the_new_tree_and_no_larger) {
  // As the firmware's tree, which is taken at its header's word, so that the gigabyte need not exist.
  bytes overlapping_blocks;
  // The ten words of a tree header. The structure and strings blocks both start at offset 40 and
  // are 1 GiB long, so they cover the same bytes and the total is only GiB + 40. Laid one after
  // the other they would take 2 GiB, which no longer fits a signed 32-bit number.
  for (const uint64_t word : std::array<uint64_t, 10>{0xD00DFEED, GiB + 40, 40, 40, 40, 17, 16, 0, GiB, GiB}) {
    overlapping_blocks += be(word, 4);
  }
  // With its reservation block moved into the padding, libfdt would repack this tree, and it would always fit.
  const auto padded_to = [](uint64_t size) {
    // Overwrites the total size at offset 4 and the reservation offset at 16. The zeros appended
    // make the claimed bytes exist, and those at 1 MiB read as an empty reservation block.
    return tree_of("padded").replace(4, 4, be(size, 4)).replace(16, 4, be(MiB, 4)) + zeros(size);
  };
  const std::string refused =
      logged({"ERROR: Unable to construct new device tree.", "ERROR: Failed to update FDT and exit boot services"});
  // The limit is exact: 2 MiB is accepted and one byte more is refused.
  const struct {
    bytes source;
    std::optional<EFI_STATUS> status;
    std::string console;
  } cases[] = {
      {padded_to(2 * MiB), kernel_entered},
      {padded_to(2 * MiB + 1), EFI_LOAD_ERROR, refused},
      {overlapping_blocks + zeros(16), EFI_LOAD_ERROR, refused},
  };
  // Takes the row by value because the table is installed through a pointer that can be written
  // to.
  for (auto [source, status, console] : cases) {
    fake_firmware firmware;
    firmware.install_table(EFI_DTB_TABLE_GUID, source.data());
    EXPECT_EQ(boot(firmware, ""), status);
    EXPECT_EQ(firmware.console(), console);
  }
}

// Only the first two rows call SetVirtualAddressMap. The others each lack one condition: the
// service is declared unsupported, the option forbids it, the processor record cannot be read, or
// the processor is another one. The descriptors then keep their physical addresses.
TEST(boot_sequence, the_virtual_map_is_installed_only_if_nothing_speaks_against_it) {
  // The regions keep their distance of 0x3000 and their offset within 64 KiB: 0x41EFD000 and
  // 0x2000D000 both end in 0xD000.
  const std::vector<uint64_t> assigned = {0x2000D000, 0x20010000};
  const std::vector<uint64_t> physical = {0x41EFD000, 0x41F00000};
  const struct {
    const char* processor;
    const char* line;
    uint32_t services_supported;
    std::string failing;
    // UINT64_MAX in both places is what the kernel finds when the call was made and failed.
    std::vector<uint64_t> virtual_starts;
  } cases[] = {
      {"eMAG", "", 0x80, "", assigned},        {"eMAG", "", 0x80, "SetVirtualAddressMap", {UINT64_MAX, UINT64_MAX}},
      {"eMAG", "", ~0x80U, "", physical},      {"eMAG", "efi=novamap", 0x80, "", physical},
      {"eMAG", "", 0x80, "GetNext", physical}, {"other", "", 0x80, "", physical},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    fake_firmware firmware;
    const fake_smbios smbios(0, 1, {row.processor});
    // Version 1, and a length of 8 for the table's own size.
    EFI_RT_PROPERTIES_TABLE properties = {1, 8, row.services_supported};
    firmware.install_table(EFI_RT_PROPERTIES_TABLE_GUID, &properties);
    ASSERT_EQ(stub_options_parse(row.line), EFI_SUCCESS);
    firmware.fail({row.failing});
    ASSERT_EQ(boot(firmware, row.line, kernel_boot_sequence), kernel_entered);

    std::vector<uint64_t> virtual_starts;
    bytes runtime_descriptors;
    for (auto& region :
         memory_regions(*static_cast<memory_map_snapshot*>(firmware.table(MEMORY_MAP_SNAPSHOT_TABLE_GUID)))) {
      // What remains are the runtime regions, whose descriptors are collected in map order.
      if (region.VirtualStart == 0) continue;
      virtual_starts.push_back(region.VirtualStart);
      // The fake firmware spaces its descriptors by 48 bytes, 8 more than the structure has, so
      // code that steps by sizeof would fail here.
      runtime_descriptors += bytes_at(&region, 48);
    }
    EXPECT_EQ(virtual_starts, row.virtual_starts);
    // A failed call counts as well, so the second row also expects 1.
    EXPECT_EQ(firmware.count("SetVirtualAddressMap"), virtual_starts == physical ? 0U : 1U);
    if (virtual_starts == assigned) EXPECT_EQ(firmware.virtual_map, runtime_descriptors);
  }
}

// Both tables are optional. A missing framebuffer table passes without a message, a missing
// memreserve table leaves an error on the console, and the kernel is entered regardless. The
// number 2 lets the framebuffer's call succeed and hits the memreserve entry's.
TEST(boot_sequence, a_table_that_cannot_be_had_does_not_stop_the_boot) {
  const struct {
    planned_failure failure;
    bool has_framebuffer, has_memreserve;
    std::string console;
  } cases[] = {
      {{}, true, true},
      {{"AllocatePool"}, false, true},
      {{"InstallConfigurationTable"}, false, true},
      {{"LocateHandleBuffer"}, false, true},
      {{"AllocatePool", EFI_DEVICE_ERROR, 2}, true, false, logged({"ERROR: Failed to allocate memreserve entry!"})},
      {{"InstallConfigurationTable", EFI_DEVICE_ERROR, 2},
       true,
       false,
       logged({"ERROR: Failed to install memreserve config table!"})},
  };
  for (const auto& [failure, has_framebuffer, has_memreserve, console] : cases) {
    SCOPED_TRACE(failure.call);
    fake_firmware firmware;
    const fake_display display({mode_of(640, 480)});
    firmware.fail(failure);
    ASSERT_EQ(boot(firmware, "", kernel_boot_sequence), kernel_entered);
    EXPECT_EQ(firmware.table_bytes(FRAMEBUFFER_DESCRIPTION_TABLE_GUID).substr(0, 16),
              has_framebuffer ? zeros(15) + "\x70" : "");
    EXPECT_EQ(firmware.table_bytes(MEMRESERVE_ENTRY_TABLE_GUID), zeros(has_memreserve ? 16 : 0));
    // When InstallConfigurationTable fails, the block meant for the table has already been
    // allocated and must be freed again.
    EXPECT_THAT(firmware.loose_pool_sizes(), IsEmpty());
    EXPECT_EQ(firmware.console(), console);
  }
}

TEST(boot_sequence, the_initrd_lies_within_the_kernels_reach) {
  // The region does not really exist, so the initrd is announced but empty, and the region too small to get the tree.
  constexpr uint64_t limit = 0x800080000000;
  fake_firmware firmware;
  fake_initrd_offer offer("");
  // One byte is enough to ask for a whole 64 KiB block, the size expected below.
  offer.probed_size = 1;
  // The region straddles the limit, with 512 KiB on either side. The limit is the kernel's address
  // rounded down to 1 GiB, 0x80000000, plus 2^47. The initrd has to take the last 64 KiB below it,
  // though there is free room above.
  firmware.memory.regions.push_back({limit - 512 * KiB, MiB});
  ASSERT_EQ(boot(firmware, "", kernel_boot_sequence), kernel_entered);
  EXPECT_THAT(firmware.memory.allocated_pages(),
              testing::Contains(fake_region{limit - 64 * KiB, 64 * KiB, EfiLoaderData}));
}

// The fake firmware itself objects if the record or any page is left without a table, or a table without them.
TEST(boot_sequence, a_failed_handover_withdraws_its_own_initrd_and_no_other) {
  // Loading the missing tree makes the handover fail in all rows. In the first, our initrd had
  // replaced the earlier table and is withdrawn, which leaves none. In the next three ours was not
  // published, so the earlier table stays. In the last it cannot be withdrawn, and the table still
  // shows the 4 bytes of "ours".
  const struct {
    const char* line;
    planned_failure failure;
    std::optional<uint64_t> length_left;  // In the table, if there still is one: 0 in the earlier stage's.
  } cases[] = {
      {"dtb=missing", {}, std::nullopt},
      {"dtb=missing noinitrd", {}, 0},
      {"dtb=missing", {"LoadFile"}, 0},
      {"dtb=missing", {"InstallConfigurationTable", EFI_DEVICE_ERROR, 3}, 0},  // Publishing fails.
      {"dtb=missing", {"InstallConfigurationTable", EFI_DEVICE_ERROR, 5}, 4},  // Withdrawing fails.
  };
  initrd_location earlier = {};
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    fake_firmware firmware;
    fake_initrd_offer offer("ours");
    offer.probed_size = 200 * KiB;  // So the length does not tell how many pages there are.
    // Its length of 0 tells the earlier stage's table from ours.
    firmware.install_table(QUARN_EFI_INITRD_MEDIA_GUID, &earlier);
    ASSERT_EQ(stub_options_parse(row.line), EFI_SUCCESS);
    firmware.fail(row.failure);
    // The status is that of the failed handover, even in the row where withdrawing fails too.
    ASSERT_EQ(boot(firmware, row.line, kernel_boot_sequence), EFI_LOAD_ERROR);

    const auto* left = static_cast<const initrd_location*>(firmware.table(QUARN_EFI_INITRD_MEDIA_GUID));
    EXPECT_EQ(left != nullptr ? std::optional(left->initrd_length) : std::nullopt, row.length_left);
  }
}

}  // namespace
}  // namespace quarn
