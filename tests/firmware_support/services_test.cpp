/*
 * Tests the support code around the firmware's services: memory and string functions, the search
 * of the configuration table, and measurements. The fakes record calls and measured events, so the
 * tests can tell which service did the work. Several tests depend on the order of their steps, as
 * a service appears or goes away between them.
 */
#include "fake_firmware/fake_devices.h"
#include "firmware_support/config_table.h"
#include "firmware_support/firmware.h"
#include "firmware_support/measurement.h"
#include "firmware_support/memory.h"
#include "firmware_support/strings.h"

namespace quarn {
namespace {

// Makes five moves and one fill, a number that the test below counts on.
void expect_copy_and_fill_work() {
  // The first two cases overlap in opposite directions. Copying "abcde" one place up from its
  // front would spread the 'a', so that move has to start at its end.
  const struct {
    size_t to, from, count;
    const char* expected;
  } cases[] = {{1, 0, 5, "aabcdegh"},
               {0, 1, 5, "bcdeffgh"},
               {4, 0, 4, "abcdabcd"},
               {2, 2, 4, "abcdefgh"},
               {0, 4, 0, "abcdefgh"}};
  for (const auto& [to, from, count, expected] : cases) {
    std::string text = "abcdefgh";
    EXPECT_EQ(memmove(&text[to], &text[from], count), &text[to]);
    EXPECT_EQ(text, expected);
  }

  std::string text = "abcd";
  // The fill value is cut to its low byte, so 0x100 must make no difference.
  EXPECT_EQ(memset(&text[1], 0x100 + '-', 2), &text[1]);
  EXPECT_EQ(text, "a--d");
}

TEST(memory, copy_and_fill_use_the_firmware_only_while_boot_services_exist) {
  expect_copy_and_fill_work();  // Before there is a system table.

  fake_firmware firmware;
  expect_copy_and_fill_work();
  // All six calls reached the firmware, even the move of no bytes and the move onto itself.
  EXPECT_EQ(firmware.copies_and_fills, 6U);

  ASSERT_EQ(boot_services().ExitBootServices(firmware.image_handle, firmware.memory.map_key), EFI_SUCCESS);
  expect_copy_and_fill_work();
  // Still 6: after ExitBootServices the same work is done without the firmware.
  EXPECT_EQ(firmware.copies_and_fills, 6U);
}

TEST(strings, compare_as_unsigned_bytes_and_stop_at_their_limits) {
  // Has no terminator, so a function that ignored its limit of 3 would read past the array.
  const char unterminated[] = {'a', 'b', 'a'};
  const char* const text = "abcabd";
  EXPECT_EQ(strnlen(unterminated, 3), 3U);
  EXPECT_EQ(strlen(text), 6U);
  // As a signed char 0xF0 would be negative and sort before 'b'.
  EXPECT_EQ(strcmp("a\xF0", "ab"), 1);
  EXPECT_EQ(strcmp("a", "az"), -1);
  EXPECT_EQ(strncmp(text, "abd", 2), 0);
  // Goes on past the zero byte and returns the difference, 0xF0 - 0x10, whereas strcmp gives just
  // 1 or -1.
  EXPECT_EQ(memcmp("\0\xF0", "\0\x10", 2), 0xE0);
  EXPECT_EQ(strstr(text, "abd"), text + 3);
  EXPECT_EQ(strstr(text, ""), text);
  EXPECT_EQ(strstr(text, "abde"), nullptr);
  EXPECT_EQ(strrchr(text, 'b'), text + 4);
  EXPECT_EQ(strrchr(text, '\0'), text + 6);
  EXPECT_EQ(strrchr(text, 'z'), nullptr);
  EXPECT_EQ(memchr(unterminated, 0x100 + 'b', 3), unterminated + 1);
  EXPECT_EQ(memchr(unterminated, 'z', 3), nullptr);
}

TEST(config_table, the_first_entry_with_the_whole_guid_wins) {
  fake_firmware firmware;
  EFI_GUID nearly = EFI_DTB_TABLE_GUID;
  // Differs in one bit of the last byte, so comparing less than the whole GUID would find entry 0.
  nearly.Data4[7] ^= 1;
  EFI_CONFIGURATION_TABLE entries[] = {
      {nearly, pointer_to(1)}, {EFI_DTB_TABLE_GUID, pointer_to(2)}, {EFI_DTB_TABLE_GUID, pointer_to(3)}};
  firmware.system_table.ConfigurationTable = entries;

  // The count acts as a signed 32-bit number: 0x80000003 is negative and finds nothing, while
  // 0x100000003 is cut to 3 and finds the second entry.
  const std::pair<size_t, uint64_t> cases[] = {{3, 2}, {1, 0}, {0, 0}, {0x80000003, 0}, {0x100000003, 2}};
  for (const auto& [count, found] : cases) {
    firmware.system_table.NumberOfTableEntries = count;
    EXPECT_EQ(address_of(config_table_find(EFI_DTB_TABLE_GUID)), found) << count;
  }
}

bytes tagged_event(uint32_t index, uint32_t id, const std::string& text) {
  const size_t size = text.size() + 1;
  // The 26 bytes are 18 up to the event's data, then its id and size with 4 each. The size
  // includes the text's terminator: "Quarn initrd" counts 13, which makes 39 in all.
  return le(26 + size, 4) + le(14, 4) + le(1, 2) + le(index, 4) + le(6, 4) + le(id, 4) + le(size, 4) + text + '\0';
}

TEST(measurement, goes_to_the_tpm_or_else_the_guests_register_or_else_nowhere) {
  fake_firmware firmware;
  EXPECT_EQ(tagged_event_extend("none", 4, tagged_event_initrd), EFI_UNSUPPORTED);

  fake_cc_guest guest;
  EXPECT_EQ(tagged_event_extend("one", 3, tagged_event_initrd), EFI_SUCCESS);

  // The guest stays in place, so its single measurement below shows that the TPM takes precedence.
  fake_tpm tpm;
  EXPECT_EQ(tagged_event_extend("two", 3, tagged_event_load_options), EFI_SUCCESS);

  using testing::FieldsAre;
  // The guest's event carries 109 where the TPM's has 9, because the index first goes through
  // MapPcrToMrIndex.
  EXPECT_THAT(guest.measurements, ElementsAre(FieldsAre("one", tagged_event(109, 0x8F3B22EC, "Quarn initrd"))));
  EXPECT_THAT(tpm.measurements,
              ElementsAre(FieldsAre("two", tagged_event(9, 0x8F3B22ED, "LOADED_IMAGE::LoadOptions"))));
  EXPECT_EQ(firmware.console(), "");
}

TEST(measurement, a_failure_is_a_warning) {
  // Each step on the guest's path fails in turn, and the caller gets that step's status as well as
  // the warning.
  for (const char* call : {"MapPcrToMrIndex", "AllocatePool", "HashLogExtendEvent"}) {
    fake_firmware firmware;
    fake_cc_guest guest;
    firmware.fail({call});
    EXPECT_EQ(tagged_event_extend("x", 1, tagged_event_load_options), EFI_DEVICE_ERROR) << call;
    EXPECT_EQ(firmware.console(), logged({"WARNING: Failed to measure data for event 1: 0x8000000000000007"}));
  }
}

}  // namespace
}  // namespace quarn
