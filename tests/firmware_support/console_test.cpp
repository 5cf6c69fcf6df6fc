/*
 * Tests console output, the timed key wait and the log against a fake firmware that records what
 * was written and how long was waited. The table-driven tests make a new fake_firmware for each
 * case, so writes and planned failures do not carry over to the next one.
 */
#include "firmware_support/console.h"

#include "fake_firmware/fake_firmware.h"
#include "firmware_support/log.h"

namespace quarn {
namespace {

TEST(console, writes_utf8_as_utf16_and_damaged_bytes_as_latin1) {
  // Damaged input is a sequence cut short, an overlong form (E0 80 80), an encoded surrogate (ED
  // A0 80), a value above U+10FFFF (F4 90 80 80) or a stray byte. Each of its bytes becomes the
  // unit of the same value.
  const std::pair<const char*, std::u16string> cases[] = {
      {"a\nb", u"a\r\nb"},
      {"é€😀\U0001D800", u"é€😀\U0001D800"},
      {"\xC3(", u"\xC3("},
      {"\xE2\x82", u"\xE2\x82"},
      {"\xE0\x80\x80", u"\xE0\x80\x80"},
      {"\xED\xA0\x80", u"\xED\xA0\x80"},
      {"\xF4\x90\x80\x80", u"\xF4\x90\x80\x80"},
      {"\x80\xF8\xFF", u"\x80\xF8\xFF"},
  };
  for (const auto& [text, units] : cases) {
    fake_firmware firmware;
    console_write_utf8(text);
    EXPECT_THAT(firmware.console_writes, ElementsAre(units));
  }
}

TEST(console, long_text_goes_out_in_pieces_that_split_no_character) {
  // A piece ends once it holds 126 units or more. A line break or a surrogate pair adds two units
  // at once, so 125 letters and one of these make 127. Empty text causes no write at all.
  const std::pair<std::string, std::vector<size_t>> cases[] = {
      {"", {}},
      {std::string(200, 'a'), {126, 74}},
      {std::string(125, 'a') + "\nb", {127, 1}},
      {std::string(125, 'a') + "😀", {127}},
  };
  for (const auto& [text, expected] : cases) {
    fake_firmware firmware;
    console_write_utf8(text.c_str());
    std::vector<size_t> sizes;
    for (const std::u16string& write : firmware.console_writes) sizes.push_back(write.size());
    EXPECT_EQ(sizes, expected);
  }
}

TEST(console, the_key_wait_ends_by_key_timer_or_failure_and_closes_its_timer) {
  // A key is pressed in the failing cases too, so the error can come only from the call that
  // fails.
  const struct {
    std::optional<CHAR16> pressed;
    std::string failing;
    EFI_STATUS status;
    uint64_t waited;
  } cases[] = {
      {u'k', "", EFI_SUCCESS, 0},
      {{}, "", EFI_TIMEOUT, 1500},
      {u'k', "CreateEvent", EFI_DEVICE_ERROR, 0},
      {u'k', "SetTimer", EFI_DEVICE_ERROR, 0},
      {u'k', "WaitForEvent", EFI_DEVICE_ERROR, 0},
      {u'k', "ReadKeyStroke", EFI_DEVICE_ERROR, 0},
  };
  for (const auto& [pressed, failing, status, waited] : cases) {
    SCOPED_TRACE(failing);
    fake_firmware firmware;
    firmware.key_pressed = pressed;
    firmware.fail({failing});
    EFI_INPUT_KEY key = {0, u'-'};
    EXPECT_EQ(console_wait_key_timeout(1500, &key), status);
    // The '-' must survive unless a key was really read.
    EXPECT_EQ(key.UnicodeChar, status == EFI_SUCCESS ? u'k' : u'-');
    EXPECT_EQ(firmware.microseconds_waited, waited);
  }
}

TEST(log, shows_what_is_below_the_threshold_or_has_no_level) {
  const std::pair<int, std::string> cases[] = {{3, ""},
                                               {5, logged({"error", "warning"})},
                                               {6, logged({"error", "warning"})},
                                               {10, logged({"error", "warning", "info 7"})}};
  for (const auto& [threshold, levelled] : cases) {
    fake_firmware firmware;
    log_threshold = threshold;
    log_message(LOG_ERROR "error\n");
    log_message(LOG_WARNING "warning\n");
    // The result is the length of the text shown, "info 7" and its line break, and not the
    // argument. A suppressed message gives 0.
    EXPECT_EQ(log_message(LOG_INFO "info %d\n", 7), threshold == 10 ? 7 : 0);
    log_message("plain ");
    log_message("\001ccontinued ");
    // An octal escape has at most three digits, so this is byte 1 and then the character '8'. It
    // is no known level and is printed as it stands, as is the lone byte 1 below, whereas the 'c'
    // prefix above is removed.
    log_message("\0018 ");
    log_message("\001");
    EXPECT_EQ(firmware.console(), levelled + "plain continued \0018 \001");
  }
}

TEST(log, cuts_a_message_behind_255_bytes_and_says_so) {
  fake_firmware firmware;
  const std::string longest(255, 'x');
  EXPECT_EQ(log_message("%s", longest.c_str()), 255);
  // The 256th byte, 'y', is lost: the 255 bytes before it still go out, followed by the notice,
  // and the result is -1.
  EXPECT_EQ(log_message("%sy", longest.c_str()), -1);
  EXPECT_EQ(firmware.console(), longest + longest + "[Message truncated]\n");
}

}  // namespace
}  // namespace quarn
