/*
 * Writes UTF-8 to the firmware's console, which takes UTF-16, and waits for a key with a time
 * limit. Output is decoded one character at a time into a small buffer on the stack that is
 * flushed whenever it is nearly full, so text of any length needs no allocation.
 */
#include "firmware_support/console.h"

#include "firmware_support/firmware.h"
#include "firmware_support/unicode.h"

namespace quarn {
namespace {

char32_t utf8_next(const char** cursor) {
  const char* bytes = *cursor;
  const auto lead = static_cast<uint8_t>(bytes[0]);
  // Moved by one byte before any check, so each early return consumes just the lead byte, and the
  // next call starts at the byte behind it.
  ++*cursor;

  size_t length = 0;
  while ((lead & (0x80U >> length)) != 0) ++length;
  // The count of leading one bits: 0 for ASCII, 1 for a stray continuation byte.
  if (length < 2 || length > utf8_longest) return lead;

  char32_t character = lead & (0x7FU >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto continuation = static_cast<uint8_t>(bytes[i]);
    // The terminator fails this test as well, so a sequence cut short is not read past its end.
    if ((continuation & 0xC0) != 0x80) return lead;
    character = (character << 6) | (continuation & 0x3F);
  }
  // The length comparison refuses overlong forms: C1 81 would decode to 'A', which takes one byte.
  if (character > last_character || is_surrogate(character) || utf8_length(character) != length) return lead;

  *cursor = bytes + length;
  return character;
}

EFI_STATUS wait_for_key_or_timer(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input, EFI_EVENT timer, EFI_INPUT_KEY* key) {
  EFI_EVENT events[] = {input->WaitForKey, timer};
  size_t signalled = 0;
  if (EFI_STATUS status = boot_services().WaitForEvent(2, events, &signalled); status != EFI_SUCCESS) return status;
  // Index 0 is the keyboard's event, as in the array above; otherwise the timer has fired.
  return signalled == 0 ? input->ReadKeyStroke(input, key) : EFI_TIMEOUT;
}

}  // namespace

void console_write_utf8(const char* text) {
  constexpr size_t capacity = 128;
  constexpr size_t room_for_a_character = 3;  // Two units and the terminator.
  CHAR16 units[capacity];
  size_t count = 0;

  while (*text != '\0') {
    const char32_t character = utf8_next(&text);
    if (character == U'\n') units[count++] = u'\r';
    if (character < first_supplementary_character) {
      units[count++] = static_cast<CHAR16>(character);
    } else {
      units[count++] = high_surrogate_of(character);
      units[count++] = low_surrogate_of(character);
    }

    // One round adds at most two units, so flushing here keeps room for the next round and its
    // terminator.
    if (capacity - count < room_for_a_character || *text == '\0') {
      units[count] = u'\0';
      (void)console_write_ucs2(units);
      count = 0;
    }
  }
}

EFI_STATUS console_write_ucs2(const CHAR16* text) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* output = firmware_system_table->ConOut;
  return output->OutputString(output, text);
}

EFI_STATUS console_wait_key_timeout(uint64_t microseconds, EFI_INPUT_KEY* key) {
  constexpr uint64_t timer_units_per_microsecond = 10;

  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = firmware_system_table->ConIn;
  if (input == nullptr) return EFI_UNSUPPORTED;

  EFI_EVENT timer = nullptr;
  EFI_STATUS status = boot_services().CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer);
  if (status != EFI_SUCCESS) return status;

  // UEFI counts timers in units of 100 ns: one second is 10,000,000 of them.
  status = boot_services().SetTimer(timer, TimerRelative, microseconds * timer_units_per_microsecond);
  if (status == EFI_SUCCESS) status = wait_for_key_or_timer(input, timer, key);
  (void)boot_services().CloseEvent(timer);
  return status;
}

}  // namespace quarn
