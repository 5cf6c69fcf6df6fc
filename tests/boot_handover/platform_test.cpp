/*
 * Checks two workarounds that depend on the hardware found. The first turns the virtual map off
 * unless the processor's id or SMBIOS string is a known one; the second disconnects drivers and
 * clears bus mastering on PCI bridges. The tests set up fake devices, run the function and read
 * the option flag, the device state and the console.
 */
#include "boot_handover/pci_dma.h"
#include "boot_handover/virtual_map_policy.h"
#include "command_line_options/stub_options.h"
#include "fake_firmware/fake_devices.h"

namespace quarn {
namespace {

TEST(virtual_map_policy, only_known_processors_keep_the_map) {
  const struct {
    // Only the low 32 bits count, as the row with 0xFFFFFFFF above a known id shows.
    uint64_t id;
    // SMBIOS numbers strings from 1. So 2 selects the second string, 0 selects none, and 2 or 200
    // with a single string must match nothing.
    uint8_t version_number;
    std::vector<std::string> strings;
    bool keeps;
  } cases[] = {
      {0x0A16D0C1, 0, {}, true},
      {0xFFFFFFFF0A16D0C2, 0, {}, true},
      {0x0A16D0C3, 1, {}, false},
      {0x0A17D0C1, 1, {"other"}, false},
      {0, 2, {"CPU 0", "Ampere(TM) Altra(TM) Processor Q80"}, true},
      {0, 1, {"eMAG 8180"}, true},
      {0, 1, {"Ampere(TM) Altra(TM)"}, false},
      {0, 1, {"EMAG"}, false},
      {0, 0, {"eMAG"}, false},
      {0, 2, {"eMAG"}, false},
      {0, 200, {"eMAG"}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    fake_firmware firmware;
    const fake_smbios smbios(row.id, row.version_number, row.strings);
    virtual_map_policy_probe();
    EXPECT_EQ(stub_options.virtual_map_off, !row.keeps);
    EXPECT_EQ(firmware.console(), row.keeps ? logged({"WARNING: Working around broken SetVirtualAddressMap()"}) : "");
  }
}

TEST(pci_dma, drivers_behind_bridges_stop_and_then_the_bridges) {
  fake_firmware firmware;
  const fake_pci_device root_bridge(0, 0x0604, 0xFFFF);
  const fake_pci_device root_disk(0, 0x0100, 0x0007);
  const fake_pci_device idle_bridge(1, 0x0604, 0x0003);
  const fake_pci_device vga(2, 0x0300, 0x0007);
  const fake_pci_device other_display(2, 0x0380, 0x0007);
  pci_dma_stop();

  const auto state = [](const fake_pci_device& device) { return std::pair(device.disconnected, int{device.command}); };
  // Clearing the bus master bit, 0x0004, turns 0xFFFF into 0xFFFB and leaves the other bits alone.
  EXPECT_EQ(state(root_bridge), std::pair(false, 0xFFFB));
  EXPECT_EQ(state(root_disk), std::pair(false, 0x0007));
  EXPECT_EQ(state(idle_bridge), std::pair(true, 0x0003));
  EXPECT_EQ(state(vga), std::pair(false, 0x0007));
  EXPECT_EQ(state(other_display), std::pair(true, 0x0007));
  // The idle bridge has that bit clear already, so only the root bridge is written to.
  EXPECT_EQ(firmware.count("Pci.Write"), 1U);
  EXPECT_EQ(firmware.console(), "");
}

TEST(pci_dma, failures_are_logged_and_the_other_bridges_still_stop) {
  fake_firmware firmware;
  // No PCI handle exists yet, which accounts for the first of the two errors expected below.
  pci_dma_stop();

  // A handle whose interface is null has to be passed over without a message.
  firmware.new_handle().add<EFI_PCI_IO_PROTOCOL>(nullptr);
  const fake_pci_device stuck(0, 0x0604, 0x0007);
  const fake_pci_device sound(0, 0x0604, 0x0007);
  // Only the first write fails, so the stuck bridge is logged and the next one still goes from
  // 0x0007 to 0x0003.
  firmware.fail({"Pci.Write"});
  pci_dma_stop();
  EXPECT_EQ(sound.command, 0x0003);
  EXPECT_EQ(firmware.console(),
            logged({"ERROR: Failed to locate PCI I/O handles", "ERROR: Failed to disable PCI busmastering"}));
}

}  // namespace
}  // namespace quarn
