/*
 * Tests how a display and a mode are chosen and how the result is described to the kernel. Fake
 * displays with made-up modes stand in for the hardware, and most tests go through prepare, which
 * parses an option and then fills in a description. The mode that the display ends up in, the
 * calls counted and the console text show which path was taken.
 */
#include "command_line_options/framebuffer_option.h"
#include "fake_firmware/fake_devices.h"
#include "firmware_support/log.h"
#include "graphics_console/graphics_console.h"
#include "uefi/console_out_device.h"
#include "uefi/edid.h"

namespace quarn {
namespace {

// These are the values of UEFI's EFI_GRAPHICS_PIXEL_FORMAT. As plain numbers they let a test use
// an invalid one too, such as 9.
constexpr uint32_t rgb = 0;
constexpr uint32_t bgr = 1;
constexpr uint32_t bit_mask = 2;
constexpr uint32_t blt_only = 3;
constexpr EFI_PIXEL_BITMASK masks_565 = {0xF800, 0x07E0, 0x001F, 0};
constexpr EFI_PIXEL_BITMASK masks_with_gap = {0xFF0000, 0, 0xFF, 0};  // Spans 24 bits, and has 16.
constexpr EFI_PIXEL_BITMASK masks_10_bit = {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000};

framebuffer_description prepare(const char* option = "") {
  // Parsing must come first: graphics_console_prepare is not given the option, but acts on what
  // was parsed.
  framebuffer_option_parse(option);
  framebuffer_description record = {};
  EXPECT_EQ(graphics_console_prepare(&record, nullptr), EFI_SUCCESS);
  return record;
}

TEST(graphics, the_description_gives_the_layout_of_the_current_mode) {
  // A line has 1040 pixels, 16 more than are visible, hence 4160 bytes at 32 bits. For bit masks
  // the depth is the sum of the channels' widths, and a width runs from the lowest to the highest
  // set bit: 0x80000001 is 32 wide and 0x6 is 2 wide at position 1, which gives depth 34 and 1040
  // * 34 / 8 = 4420 bytes.
  const struct {
    fake_mode mode;
    uint64_t base, depth, line_bytes;
    uint64_t channels;  // Width and position of red, green, blue and reserved, a byte each.
  } cases[] = {
      {mode_of(1024, 768, bgr), 2 * GiB, 32, 4160, 0x0810'0808'0800'0818},
      {mode_of(1024, 768, rgb), 0x12'3456'7000, 32, 4160, 0x0800'0808'0810'0818},
      {mode_of(1024, 768, bit_mask, masks_565), 2 * GiB, 16, 2080, 0x050B'0605'0500'0000},
      {mode_of(1024, 768, bit_mask, masks_with_gap), 2 * GiB, 16, 2080, 0x0810'0000'0800'0000},
      {mode_of(1024, 768, bit_mask, {0x80000001, 0x6, 0, 0}), 2 * GiB, 34, 4420, 0x2000'0201'0000'0000},
  };
  for (const auto& [mode, base, depth, line_bytes, channels] : cases) {
    fake_firmware firmware;
    fake_display display({mode});
    display.state.FrameBufferBase = base;
    const framebuffer_description record = prepare();
    // Compares the whole 64-byte record, so a stray value in an unused field is noticed as well.
    // The base is split: 0x12'3456'7000 puts 0x34567000 in the low field and 0x12 in the high one,
    // and a base from 4 GiB up changes the flags from 1 to 3.
    EXPECT_EQ(bytes_at(&record, sizeof(record)),
              zeros(15) + "\x70" + zeros(2) + le(1024, 2) + le(768, 2) + le(depth, 2) + le(base, 4) +
                  le(line_bytes * 768, 4) + zeros(4) + le(line_bytes, 2) + be(channels, 8) + zeros(4) + le(1, 2) +
                  zeros(2) + le(base >= 4 * GiB ? 3 : 1, 4) + le(base >> 32, 4) + zeros(2));
  }
}

TEST(graphics, the_option_selects_a_mode) {
  // The position in this list is the mode's number.
  const std::vector<fake_mode> modes = {
      mode_of(4000, 3000, blt_only),
      mode_of(640, 480, rgb),
      mode_of(640, 480, bgr),  // The current one.
      mode_of(1600, 900, bit_mask, masks_with_gap),
      mode_of(1600, 900, bit_mask, masks_10_bit),
      mode_of(1600, 900, bgr),
      mode_of(1920, 600, rgb),
  };
  // A resolution keeps the current mode if that fits, and otherwise takes the first match, passing
  // over a mode whose query fails. A depth in the option means the bits that the masks span, so
  // mode 3 matches 24, although its description would say 16. "auto" takes the largest usable
  // area: 1600 * 900 beats 1920 * 600, and mode 4 wins as the first with 32 bits. "mode=2"
  // succeeds despite the failing query, since it is already current.
  const struct {
    const char* option;
    uint32_t mode;
    std::string console;
    planned_failure failure;
  } cases[] = {
      {"", 2},
      {"mode=2", 2, "", {"QueryMode"}},
      {"mode=3", 3},
      {"mode=7", 2, logged({"ERROR: Requested mode is invalid"})},
      {"mode=0", 2, logged({"ERROR: Invalid PixelFormat"})},
      {"mode=3", 2, logged({"ERROR: Couldn't get mode information"}), {"QueryMode"}},
      {"mode=3", 2, logged({"ERROR: Failed to set requested mode"}), {"SetMode"}},
      {"640x480", 2},
      {"640x480-rgb", 1},
      {"1600x900", 3},
      {"1600x900", 4, "", {"QueryMode", EFI_DEVICE_ERROR, 4}},
      {"1600x900-bgr", 5},
      {"1600x900-24", 3},
      {"1600x900-32", 4},
      {"1600x900-16", 2},
      {"1600x600", 2},
      {"4000x3000", 2},
      {"auto", 4},
      {"auto", 0, "", {"QueryMode", EFI_DEVICE_ERROR, 0}},
  };
  for (const auto& [option, mode, console, failure] : cases) {
    SCOPED_TRACE(option + failure.call);
    fake_firmware firmware;
    const fake_display display(modes, 2);
    firmware.fail(failure);
    // The description must be that of the mode finally in use, also after a failed change.
    EXPECT_EQ(uint32_t{prepare(option).width}, modes[mode].HorizontalResolution);
    EXPECT_EQ(display.state.Mode, mode);
    // A mode that is already current must not be set again.
    EXPECT_EQ(firmware.count("SetMode"), mode != 2 || failure.call == "SetMode" ? 1U : 0U);
    EXPECT_EQ(firmware.console(), console);
  }
}

TEST(graphics, the_list_shows_even_when_quiet_and_waits_for_a_key_or_ten_seconds) {
  // A bit mask mode shows the bits its masks span, or nothing behind the dash if it was made
  // without masks. Mode 5 has the invalid format 9.
  const std::string list =
      "Available graphics modes are 0-5\n"
      "  * = current mode\n"
      "  - = unusable mode\n"
      "Mode   0   : Resolution 640x480-rgb\n"
      "Mode   1 * : Resolution 800x600-bgr\n"
      "Mode   2   : Resolution 1x2-24\n"
      "Mode   3   : Resolution 1x2-\n"
      "Mode   4  -: Resolution 1x2-blt\n"
      "Mode   5  -: Resolution 1x2-xxx\n"
      "\nPress any key to continue (or wait 10 seconds)\n";
  // Times are in microseconds. Without an input device the error appears, but the ten seconds
  // still pass, so the list can be read.
  const struct {
    int threshold;
    bool has_input;
    std::optional<CHAR16> key;
    uint64_t waited;
    std::string afterwards;
  } cases[] = {
      {log_threshold_quiet, true, u' ', 0},
      {log_threshold_default, true, {}, 10'000'000},
      {log_threshold_default, false, {}, 10'000'000, logged({"ERROR: Unable to read key, continuing in 10 seconds"})},
  };
  for (const auto& [threshold, has_input, key, waited, afterwards] : cases) {
    fake_firmware firmware;
    const fake_display display({mode_of(640, 480, rgb), mode_of(800, 600, bgr), mode_of(1, 2, bit_mask, masks_with_gap),
                                mode_of(1, 2, bit_mask), mode_of(1, 2, blt_only), mode_of(1, 2, 9)},
                               1);
    log_threshold = threshold;
    firmware.key_pressed = key;
    if (!has_input) firmware.system_table.ConIn = nullptr;
    EXPECT_EQ(uint32_t{prepare("list").width}, 800U);
    EXPECT_EQ(firmware.console(), list + afterwards);
    EXPECT_EQ(firmware.microseconds_waited, waited);
  }
}

TEST(graphics, the_consoles_display_is_preferred_to_the_first_usable_one) {
  fake_firmware firmware;
  // Both outputs may be null, in which case just the status is of interest.
  EXPECT_EQ(graphics_console_prepare(nullptr, nullptr), EFI_NOT_FOUND);

  const fake_display unusable({mode_of(100, 1, blt_only)});
  // The console's mark does not help a display without a usable mode. The mark's interface is
  // null, so its mere presence counts.
  unusable.handle.add<EFI_CONSOLE_OUT_DEVICE>(nullptr);
  EXPECT_EQ(graphics_console_prepare(nullptr, nullptr), EFI_NOT_FOUND);

  const fake_display second({mode_of(200, 1)});
  const fake_display third({mode_of(300, 1)});
  // The unusable display is still there and comes first, but is skipped.
  EXPECT_EQ(uint32_t{prepare().width}, 200U);

  third.handle.add<EFI_CONSOLE_OUT_DEVICE>(nullptr);
  EXPECT_EQ(uint32_t{prepare().width}, 300U);
}

TEST(graphics, the_edid_is_the_active_one_or_else_the_discovered_one_or_else_zeros) {
  fake_firmware firmware;
  const fake_display display({mode_of(640, 480)});
  const auto copied_edid = [] {
    // Starts out with other bytes, so the zeros expected below must have been written by the call.
    edid_block edid = {{1, 2, 3}};
    EXPECT_EQ(graphics_console_prepare(nullptr, &edid), EFI_SUCCESS);
    return bytes_at(&edid, sizeof(edid));
  };
  EXPECT_EQ(copied_edid(), zeros(128));

  const bytes data = pattern(256);
  const auto* first_byte = reinterpret_cast<const uint8_t*>(data.data());
  // Offers 256 bytes, of which the first 128 are copied.
  EFI_EDID_DISCOVERED_PROTOCOL discovered = {{256, first_byte}};
  display.handle.add(&discovered);
  EXPECT_EQ(copied_edid(), data.substr(0, 128));

  EFI_EDID_ACTIVE_PROTOCOL active = {{128, first_byte + 128}};
  display.handle.add(&active);
  EXPECT_EQ(copied_edid(), data.substr(128));
  // The handle refers to this variable, so the assignment changes what is found. An active EDID
  // that is too short or has no data gives zeros, even though the discovered one is still there.
  active = {{127, first_byte}};
  EXPECT_EQ(copied_edid(), zeros(128));
  active = {{128, nullptr}};
  EXPECT_EQ(copied_edid(), zeros(128));
}

}  // namespace
}  // namespace quarn
