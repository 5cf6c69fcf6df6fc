/*
 * Checks which settings stub_options_parse derives from a command line, both the stub's own flags
 * and the framebuffer choice. The result is read from global state: stub_options, log_threshold
 * and framebuffer_option. The rows expect defaults wherever a line is silent, so nothing may carry
 * over from one row to the next.
 */
#include "command_line_options/framebuffer_option.h"
#include "command_line_options/stub_options.h"
#include "fake_firmware/fake_firmware.h"
#include "firmware_support/log.h"

namespace quarn {
namespace {

// Names what differs from the defaults, in a fixed order whatever the order on the line. A
// log_threshold of 5 counts as unchanged.
std::string changed_settings() {
  std::string text;
  if (stub_options.kaslr_off) text += "kaslr ";
  if (stub_options.initrd_off) text += "initrd ";
  if (stub_options.virtual_map_off) text += "map ";
  if (!soft_reserved_memory_honoured()) text += "reserve ";
  if (stub_options.early_pci_dma_off) text += "dma ";
  if (log_threshold != 5) text += "log" + std::to_string(log_threshold) + " ";
  return text;
}

TEST(stub_options, apply_from_left_to_right) {
  // A later efi= decides soft reservation afresh, while a bare efi leaves it alone. In the last
  // row 2042 spaces leave room for 5 of the 2047 bytes, so quietly is cut to quiet and nokaslr is
  // lost.
  const std::pair<std::string, const char*> cases[] = {
      {" \t", ""},
      {"  nokaslr=0 other noinitrd", "kaslr initrd "},
      {"NOKASLR nokaslrx efi debug efi=debugx,xdebug video", ""},
      {"quiet efi=debug", "log10 "},
      {"efi=debug quiet", "log3 "},
      {"efi=,novamap,,nosoftreserve,disable_early_pci_dma", "map reserve dma "},
      {"efi=novamap,nosoftreserve efi=", "map "},
      {"efi=nosoftreserve efi", "reserve "},
      {"efi=no_disable_early_pci_dma,disable_early_pci_dma", ""},
      {"efi=no_disable_early_pci_dma efi=disable_early_pci_dma", "dma "},
      {"efi=novamap, debug", "map "},
      {R"(x="a quiet b" "nokaslr")", "kaslr "},
      {"quiet -- nokaslr", "log3 "},
      {R"("--" nokaslr)", ""},
      {"--=1 nokaslr", "kaslr "},
      {std::string(2042, ' ') + "quietly nokaslr", "log3 "},
  };
  for (const auto& [line, expected] : cases) {
    fake_firmware firmware;
    EXPECT_EQ(stub_options_parse(line.c_str()), EFI_SUCCESS);
    EXPECT_EQ(changed_settings(), expected) << line;
  }
  EXPECT_EQ(stub_options_parse(nullptr), EFI_SUCCESS);
}

TEST(framebuffer_option, the_last_well_formed_item_wins) {
  // Kind 1 is a mode number, 2 a resolution, 3 auto and 4 list; 0 means that no item was well
  // formed. Numbers keep their low bits: 4294967297 is 2^32 + 1 and gives width 1, and depth 300
  // gives 300 - 256 = 44. After mode=3,list the 3 stays behind.
  const struct {
    const char* line;
    uint32_t kind, mode_or_width, height;
    int32_t format;
    uint8_t depth;
  } cases[] = {
      {"video=efifb:1024x768", 2, 1024, 768, -1, 0},
      {"video=efifb:1024x768-rgb", 2, 1024, 768, 0, 0},
      {"video=efifb:1x2-8,0640x480-bgr", 2, 640, 480, 1, 0},
      {"video=efifb:4294967297x2-300", 2, 1, 2, -1, 44},
      {"video=efifb:mode=0x10", 1, 16},
      {"video=efifb:list,mode=010", 1, 8},
      {"video=efifb:mode=3,mode=", 1, 0},
      {"video=efifb:mode=3,list", 4, 3},
      {"video=efifb:list video=efifb:what,,auto,", 3},
      {"video=efifb:mode=08,mode=5x,1X2,x2,1x,1x2-,1x2-rgba,1x2-8b,autox,lists", 0},
      {R"(video=efifb: video=efifb video=other:auto video="efifb: auto")", 0},
  };
  for (const auto& [line, kind, mode_or_width, height, format, depth] : cases) {
    fake_firmware firmware;
    EXPECT_EQ(stub_options_parse(line), EFI_SUCCESS);
    EXPECT_THAT(framebuffer_option, testing::FieldsAre(kind, mode_or_width, height, format, depth)) << line;
  }
}

}  // namespace
}  // namespace quarn
