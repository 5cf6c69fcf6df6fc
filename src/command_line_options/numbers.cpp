/*
 * Reads integers, sizes and integer lists from text without needing a C library. text_to_u64 does
 * the digit work for all the others, which add a sign, a suffix or list punctuation around it.
 * Failure shows in the position alone: a caller learns that there was no digit by comparing where
 * the reading stopped with where it began.
 */
#include "command_line_options/numbers.h"

#include "command_line_options/char_class.h"
#include "firmware_support/arithmetic.h"
#include "firmware_support/strings.h"

namespace quarn {
namespace {

// Sets the bit that tells lower case from upper case in ASCII. The result means something for
// letters only.
char ascii_lower(char letter) { return static_cast<char>(letter | 0x20); }

bool is_hex_digit(char byte) { return has_class(byte, char_digit | char_hex_letter); }

unsigned digit_value(char digit) {
  return static_cast<unsigned>(is_digit(digit) ? digit - '0' : ascii_lower(digit) - 'a' + 10);
}

bool has_hex_prefix(const char* text) { return text[0] == '0' && ascii_lower(text[1]) == 'x'; }

unsigned base_from_prefix(const char* text) {
  // "0x" without a digit behind it is the octal number 0, and the reading stops at the 'x'.
  if (has_hex_prefix(text) && is_hex_digit(text[2])) return 16;
  return text[0] == '0' ? 8 : 10;
}

// 0 for a byte that is no suffix.
unsigned suffix_shift(char suffix) {
  constexpr char suffixes[] = "kmgtpe";
  for (unsigned i = 0; suffixes[i] != '\0'; ++i) {
    if (ascii_lower(suffix) == suffixes[i]) return 10 * (i + 1);
  }
  return 0;
}

}  // namespace

uint64_t text_to_u64(const char* text, const char** end, unsigned base) {
  if (base == 0) base = base_from_prefix(text);
  if (base == 16 && has_hex_prefix(text)) text += 2;

  uint64_t value = 0;
  // A digit too large for the base ends the number: "089" in base 0 gives 0 and stops at the '8'.
  for (; is_hex_digit(*text) && digit_value(*text) < base; ++text) value = value * base + digit_value(*text);
  if (end != nullptr) *end = text;
  return value;
}

int64_t text_to_i64(const char* text, const char** end, unsigned base) {
  const bool negative = skip_prefix(&text, "-");
  const uint64_t magnitude = text_to_u64(text, end, base);
  // Negating the unsigned magnitude wraps, where negating a signed minimum would be undefined.
  return static_cast<int64_t>(negative ? -magnitude : magnitude);
}

uint64_t size_with_suffix_parse(const char* text, const char** end) {
  const char* cursor;
  uint64_t size = text_to_u64(text, &cursor, 0);
  // A suffix counts only behind a number, so a lone "K" is left unread.
  if (const unsigned shift = suffix_shift(*cursor); shift != 0 && cursor != text) {
    // Compared before shifting, because the shift would lose the high bits silently.
    size = size > (UINT64_MAX >> shift) ? UINT64_MAX : size << shift;
    ++cursor;
  }
  if (end != nullptr) *end = cursor;
  return size;
}

int_list_step int_list_next(const char** cursor, int32_t* value) {
  if (cursor == nullptr || *cursor == nullptr || **cursor == '\0') return int_list_no_number;

  // Where the digits should begin. text_to_i64 moves past a '-' even if no digit follows, so the
  // cursor is compared with this position.
  const char* digits = **cursor == '-' ? *cursor + 1 : *cursor;
  const int64_t number = text_to_i64(*cursor, cursor, 0);
  if (value != nullptr) *value = static_cast<int32_t>(number);

  if (*cursor == digits) return int_list_no_number;
  if (skip_prefix(cursor, ",")) return int_list_comma_follows;
  return **cursor == '-' ? int_list_dash_follows : int_list_last;
}

const char* int_list_parse(const char* text, int32_t capacity, int32_t* values) {
  const bool storing = capacity != 0;
  // One element is kept for the count. When counting only, the limit keeps the total within an
  // int32_t.
  const int64_t room = storing ? int64_t{capacity} - 1 : INT32_MAX;
  int64_t count = 0;

  while (count < room) {
    int32_t first = 0;
    const int_list_step step = int_list_next(&text, &first);
    if (step == int_list_no_number) break;

    int64_t run = 1;
    if (step == int_list_dash_follows) {
      // A range's upper bound is only looked at here. The next round reads it as a number of its own.
      const char* upper_bound = ++text;
      int32_t last = 0;
      if (int_list_next(&upper_bound, &last) == int_list_no_number || last < first) break;
      // The upper bound is left out of the run. In "1,3-5,9" the range stores 3 and 4, the next
      // round stores 5, and the count ends at 5.
      run = min(int64_t{last} - first, room - count);
    }

    for (int64_t i = 0; storing && i < run; ++i) values[1 + count + i] = static_cast<int32_t>(first + i);
    count += run;
    if (step == int_list_last) break;
  }

  values[0] = static_cast<int32_t>(count);
  return text;
}

}  // namespace quarn
