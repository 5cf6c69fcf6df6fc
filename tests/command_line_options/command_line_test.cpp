/*
 * Checks how command_line_obtain turns UTF-16 load options into a UTF-8 line, and what it does
 * besides: measuring the raw bytes, applying a built-in line and reporting failures. The tests set
 * the load options on the fake firmware's image, most often through obtain_line, and compare the
 * line with the console text, the TPM's measurements or the parsed options.
 */
#include "command_line_options/command_line.h"

#include <cstring>

#include "command_line_options/stub_options.h"
#include "fake_firmware/fake_devices.h"
#include "fake_firmware/fake_image.h"
#include "firmware_support/pool_block.h"

namespace quarn {
namespace {

using std::u16string;

std::string obtain_line(fake_firmware& firmware) {
  pool_block<char> line;
  EXPECT_EQ(command_line_obtain(&firmware.image, line.receive()), EFI_SUCCESS);
  return line.get();
}

TEST(command_line, is_the_load_options_up_to_a_nul_or_line_feed) {
  // A lone surrogate becomes U+FFFD, but a high one that ends the text or comes right before the
  // line feed is dropped. The last row has the greatest length that is kept whole, 2047 bytes.
  const std::pair<u16string, std::string> cases[] = {
      {u"", ""},
      {uR"(a "b c" é€😀)", R"(a "b c" é€😀)"},
      {u16string(u"a b\0c", 5), "a b"},
      {u"a\r\nb", "a\r"},
      {{0xDC00, 0xD800, 'a'}, "\uFFFD\uFFFDa"},
      {{'a', 0xD800}, "a"},
      {{'a', 0xD800, '\n'}, "a"},
      {u16string(2047, u'a'), std::string(2047, 'a')},
  };
  for (const auto& [options, expected] : cases) {
    fake_firmware firmware;
    firmware.set_load_options(options);
    EXPECT_EQ(obtain_line(firmware), expected);
    EXPECT_EQ(firmware.console(), "");
  }
}

TEST(command_line, that_is_too_long_is_cut_at_the_last_unquoted_whitespace) {
  // 6 + 994 = 1000 characters, so a cut at the whitespace right after it keeps 1000.
  const u16string head = u"quiet " + u16string(994, u'a');
  // The limit counts UTF-8 bytes: the row with the emoji has 1000 + 1 + 1044 + 4 = 2049. A cut
  // drops the last whitespace character alone, so two of three are kept in the second row. A
  // no-break space is no place to cut, but a space just past the limit is, and keeps all 2047
  // bytes.
  const std::pair<u16string, size_t> cases[] = {
      {head + u" " + u16string(1047, u'b'), 1000},
      {head + u"  \t" + u16string(2000, u'b'), 1002},
      {head + u" b=\"" + u16string(2000, u' '), 1000},
      {head + u" " + u16string(1000, u'\xA0'), 1000},
      {head + u" " + u16string(1044, u'b') + u"😀", 1000},
      {head + u16string(1047, u'b') + u" ", 2047},
      {u16string(2048, u'a'), 0},
  };
  for (const auto& [options, kept] : cases) {
    fake_firmware firmware;
    firmware.set_load_options(options);
    EXPECT_EQ(obtain_line(firmware), std::string(options.data(), options.data() + kept));
    EXPECT_EQ(firmware.console(),
              logged({"ERROR: Command line is too long: truncated to " + std::to_string(kept) + " bytes"}));
  }
}

TEST(command_line, every_raw_byte_is_measured_and_null_options_are_empty) {
  fake_firmware firmware;
  fake_tpm tpm;
  firmware.image.LoadOptionsSize = 10;
  EXPECT_EQ(obtain_line(firmware), "");
  EXPECT_THAT(tpm.measurements, IsEmpty());

  firmware.set_load_options(u"a\nbc");
  // An odd size splits the last character. All 7 bytes must be measured, including those after the
  // line feed that ends the line.
  firmware.image.LoadOptionsSize = 7;
  EXPECT_EQ(obtain_line(firmware), "a");
  ASSERT_EQ(tpm.measurements.size(), 1U);
  EXPECT_EQ(tpm.measurements[0].data, bytes("a\0\n\0b\0c", 7));
}

TEST(command_line, the_built_in_one_applies_only_to_an_empty_line_and_is_not_handed_on) {
  for (const std::string line : {"", " "}) {
    fake_firmware firmware;
    std::strcpy(fake_image.built_in_command_line, "nokaslr");
    firmware.set_load_options({line.begin(), line.end()});
    EXPECT_EQ(obtain_line(firmware), line);
    // A single space already counts as a line of its own, so the built-in nokaslr must not take
    // effect then.
    EXPECT_EQ(stub_options.kaslr_off, line.empty());
  }
}

TEST(command_line, each_failed_allocation_has_its_message) {
  // The number says which AllocatePool call fails. A failure of the first is reported as
  // EFI_OUT_OF_RESOURCES, whereas the later two pass on the firmware's own status.
  const struct {
    int allocation;
    EFI_STATUS status;
    const char* message;
  } cases[] = {
      {1, EFI_OUT_OF_RESOURCES, "ERROR: getting command line via LOADED_IMAGE_PROTOCOL"},
      {2, EFI_DEVICE_ERROR, "ERROR: Failed to parse EFI load options"},
      {3, EFI_DEVICE_ERROR, "ERROR: Failed to parse built-in command line"},
  };
  for (const auto& [allocation, status, message] : cases) {
    fake_firmware firmware;
    firmware.fail({"AllocatePool", EFI_DEVICE_ERROR, allocation});
    char* line = nullptr;
    EXPECT_EQ(command_line_obtain(&firmware.image, &line), status);
    EXPECT_EQ(line, nullptr);
    EXPECT_EQ(firmware.console(), logged({message}));
  }
}

}  // namespace
}  // namespace quarn
