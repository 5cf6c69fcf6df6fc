/*
 * Formats text in the manner of C's vsnprintf, with UTF-16 strings converted to UTF-8. vsnprintf
 * walks the format, read_directive parses each field, and put_directive fetches the argument and
 * picks the routine that prints it. Those routines first work out how long the body is, then let
 * put_field place the padding around it. All output ends in one text_sink, which goes on counting
 * when the buffer is full, so the result is the length that the whole text would have had.
 */
#include "firmware_support/format.h"

#include <stdint.h>

#include "firmware_support/arithmetic.h"
#include "firmware_support/strings.h"
#include "firmware_support/unicode.h"

namespace quarn {
namespace {

// Counts every byte of the text, and stores those that fit.
class text_sink {
 public:
  text_sink(char* buffer, size_t size) : buffer_(buffer), size_(size) {}

  void put(char byte) {
    if (count_ < size_) buffer_[count_] = byte;
    ++count_;
  }

  void put(const char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) put(bytes[i]);
  }

  void repeat(char byte, int64_t times) {
    if (times <= 0) return;
    const size_t end = count_ + static_cast<size_t>(times);
    // The loop is bounded by the buffer, not by `times`, so a huge width costs no time.
    for (size_t i = count_; i < min(end, size_); ++i) buffer_[i] = byte;
    count_ = end;
  }

  // A character that does not fit together with a terminator ends the stored text.
  void put_utf8(char32_t character) {
    const size_t length = utf8_length(character);
    if (length == 1) {
      put(static_cast<char>(character));
    } else if (count_ + length >= size_) {
      // The early terminator hides anything that later fits behind it, so no half character shows.
      // With size 4 and 2 bytes stored, a two-byte character puts it at index 2, and the count
      // still rises to 4.
      put('\0');
      count_ += length - 1;
    } else {
      size_t shift = 6 * (length - 1);
      // The cast to char keeps the low byte: C0, E0 or F0 for a length of 2, 3 or 4. U+20AC has
      // length 3 and becomes E2 82 AC.
      const char32_t lead_marker = 0xFF00U >> length;
      put(static_cast<char>(lead_marker | (character >> shift)));
      while (shift > 0) {
        shift -= 6;
        put(static_cast<char>(0x80 | ((character >> shift) & 0x3F)));
      }
    }
  }

  int finish() {
    // With size 0 nothing is written, so a null buffer will do for measuring a text.
    if (size_ != 0) buffer_[min(count_, size_ - 1)] = '\0';
    return static_cast<int>(count_);
  }

 private:
  char* buffer_;
  size_t size_;
  size_t count_ = 0;
};

enum class operand_size : uint8_t { of_char, of_short, of_int, of_long, of_long_long };

struct directive {
  bool zero_pad = false;
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  int64_t width = 0;       // Wider than its source, so that no int can overflow the column arithmetic.
  int64_t precision = -1;  // Negative: none.
  operand_size size = operand_size::of_int;
  char conversion = '\0';
};

bool read_flag(char byte, directive* field) {
  switch (byte) {
    // The assignment is also the result: true tells the caller to move on to the next flag.
    case '0': return field->zero_pad = true;
    case '-': return field->left = true;
    case '+': return field->plus = true;
    case ' ': return field->space = true;
    case '#': return field->alternate = true;
    default: return false;
  }
}

operand_size read_qualifier(const char** cursor) {
  // The doubled letters come first, since "h" would also match the start of "hh" and leave the
  // second one as the conversion.
  if (skip_prefix(cursor, "hh")) return operand_size::of_char;
  if (skip_prefix(cursor, "h")) return operand_size::of_short;
  if (skip_prefix(cursor, "ll")) return operand_size::of_long_long;
  if (skip_prefix(cursor, "l")) return operand_size::of_long;
  return operand_size::of_int;
}

// Starts behind the '%' and leaves the cursor on the conversion character.
directive read_directive(const char** cursor, va_list* arguments) {
  directive field;
  while (read_flag(**cursor, &field)) ++*cursor;

  // A leading '0' has been taken as a flag by now, so "%08x" arrives here as width 8.
  field.width = format_read_number(cursor, arguments);
  // A negative width can come from a '*' argument and means left alignment: -8 acts like "%-8d".
  if (field.width < 0) {
    field.left = true;
    field.width = -field.width;
  }
  if (skip_prefix(cursor, ".")) field.precision = format_read_number(cursor, arguments);
  // Zeros cannot pad on the right, and a precision already says how many there are, so either one
  // overrides the flag.
  if (field.left || field.precision >= 0) field.zero_pad = false;

  field.size = read_qualifier(cursor);
  field.conversion = **cursor;
  return field;
}

// Pads `length` bytes, which `put_body` produces, to the field's width.
template <typename Body>
void put_field(text_sink& out, const directive& field, size_t length, Body put_body) {
  // Negative when the body is wider than the field, which repeat() takes as nothing to do.
  // `length` must be what put_body really produces, or the columns shift.
  const int64_t fill = field.width - static_cast<int64_t>(length);
  if (!field.left) out.repeat(' ', fill);
  put_body();
  if (field.left) out.repeat(' ', fill);
}

// The significant digits of a number; 0 has none.
class digit_string {
 public:
  digit_string(uint64_t value, char conversion) {
    switch (conversion) {
      case 'o': convert_bits(value, 3, 0); break;
      case 'X': convert_bits(value, 4, 0); break;
      case 'x':
      case 'p': convert_bits(value, 4, ascii_lower_case); break;
      default: convert_decimal(value); break;
    }
  }

  const char* data() const { return area_ + first_; }
  size_t length() const { return capacity - first_; }

 private:
  static constexpr size_t capacity = 22;  // 64 bits in octal.
  static constexpr char ascii_lower_case = 0x20;

  // The area fills from its end towards its start, because the conversions yield the lowest digit
  // first.
  void prepend(char digit) { area_[--first_] = digit; }

  // The case bit is already set in '0' to '9'.
  void convert_bits(uint64_t value, unsigned bits_per_digit, char case_bit) {
    for (; value != 0; value >>= bits_per_digit) {
      prepend(static_cast<char>("0123456789ABCDEF"[value & ((1U << bits_per_digit) - 1)] | case_bit));
    }
  }

  // Long multiplication in base 10000, which needs no division. 2^16 is 6'5536, 2^32 is 42'9496'7296 and 2^48 is
  // 281'4749'7671'0656; each sum below is one column.
  void convert_decimal(uint64_t value) {
    const uint32_t q0 = value & 0xFFFF;
    const uint32_t q1 = (value >> 16) & 0xFFFF;
    const uint32_t q2 = (value >> 32) & 0xFFFF;
    const uint32_t q3 = (value >> 48) & 0xFFFF;

    // Each factor is a four-digit group of a power of two. For 65536 only q1 is 1: this group is
    // 5536, the next is 6, and without leading zeros that reads 65536.
    uint32_t carry = prepend_group(q0 + 5536 * q1 + 7296 * q2 + 656 * q3);
    carry = prepend_group(carry + 6 * q1 + 9496 * q2 + 7671 * q3);
    carry = prepend_group(carry + 42 * q2 + 4749 * q3);
    carry = prepend_group(carry + 281 * q3);
    // The fifth group is the last: the largest 64-bit number begins with 1844, so the carry
    // returned here is 0.
    prepend_group(carry);

    while (first_ < capacity && area_[first_] == '0') ++first_;
  }

  // Prepends the four low decimal digits of `sum` and returns sum / 10000.
  uint32_t prepend_group(uint32_t sum) {
    // Exact below 1,128,869,999; the largest sum is 1,125,520,955.
    const auto carry = static_cast<uint32_t>((uint64_t{sum} * 879609303) >> 43);
    uint32_t group = sum - 10000 * carry;
    for (int i = 0; i < 4; ++i) {
      // 3277 / 32768 is just above a tenth. For 5536 this gives 553, which leaves 6 as the digit.
      const uint32_t tenth = (group * 3277) >> 15;  // Exact below 16,389.
      prepend(static_cast<char>('0' + group - 10 * tenth));
      group = tenth;
    }
    return carry;
  }

  char area_[capacity];
  size_t first_ = capacity;
};

// `prefix` is a sign, a "0x", or empty.
void put_number(text_sink& out, const directive& field, const char* prefix, uint64_t magnitude) {
  const digit_string digits(magnitude, field.conversion);
  const auto digit_count = static_cast<int64_t>(digits.length());
  const size_t prefix_length = strlen(prefix);

  // The digits with their leading zeros. At least one place makes 0 print as "0", while an
  // explicit precision of 0 prints it as nothing.
  int64_t body = max(digit_count, field.precision < 0 ? 1 : field.precision);
  // An octal '#' needs a leading 0, added only where no zero is there yet: 8 prints as "010".
  if (field.alternate && field.conversion == 'o' && body == digit_count) ++body;
  // The zeros go between sign and digits, so the prefix is taken off the width: -42 in "%05d" has
  // a body of 4 and prints "-0042".
  if (field.zero_pad) body = max(body, field.width - static_cast<int64_t>(prefix_length));

  put_field(out, field, prefix_length + static_cast<size_t>(body), [&] {
    out.put(prefix, prefix_length);
    out.repeat('0', body - digit_count);
    out.put(digits.data(), digits.length());
  });
}

void put_signed(text_sink& out, const directive& field, int64_t value) {
  const auto bits = static_cast<uint64_t>(value);
  const char* sign = "";
  // Later assignments win: a minus sign over '+', and '+' over a space.
  if (field.space) sign = " ";
  if (field.plus) sign = "+";
  if (value < 0) sign = "-";
  // Negated as unsigned, so that the most negative value gets its magnitude 2^63 without overflow.
  put_number(out, field, sign, value < 0 ? -bits : bits);
}

void put_hexadecimal(text_sink& out, const directive& field, uint64_t value) {
  // Zero with precision 0 has no digits, so it gets no prefix either.
  const bool prints_a_digit = value != 0 || field.precision != 0;
  const char* prefix = field.conversion == 'X' ? "0X" : "0x";
  put_number(out, field, field.alternate && prints_a_digit ? prefix : "", value);
}

void put_pointer(text_sink& out, directive field, const void* pointer) {
  // Two digits for each byte make all addresses equally long. `field` is a copy, so the change
  // stays here.
  if (field.precision < 0) field.precision = 2 * sizeof(pointer);
  put_hexadecimal(out, field, address_of(pointer));
}

int64_t next_signed(operand_size size, va_list* arguments) {
  switch (size) {
    // Small types arrive promoted to int, and the cast cuts them back: 300 under "%hhd" prints 44.
    case operand_size::of_char: return static_cast<int8_t>(va_arg(*arguments, int));
    case operand_size::of_short: return static_cast<int16_t>(va_arg(*arguments, int));
    case operand_size::of_int: return va_arg(*arguments, int);
    default: return va_arg(*arguments, int64_t);
  }
}

uint64_t next_unsigned(operand_size size, va_list* arguments) {
  switch (size) {
    case operand_size::of_char: return static_cast<uint8_t>(va_arg(*arguments, unsigned));
    case operand_size::of_short: return static_cast<uint16_t>(va_arg(*arguments, unsigned));
    case operand_size::of_int: return va_arg(*arguments, unsigned);
    default: return va_arg(*arguments, uint64_t);
  }
}

void put_bytes(text_sink& out, const directive& field, const char* bytes, size_t length) {
  put_field(out, field, length, [&] { out.put(bytes, length); });
}

// Hands `take` the characters whose UTF-8 fits `limit` bytes, and returns how many bytes that is. It reads no unit
// that the limit has no room for, so text that ends at the limit needs no terminator.
template <typename Take>
size_t utf16_walk(const char16_t* text, size_t limit, Take take) {
  size_t total = 0;
  // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult): it takes the terminator for a low surrogate.
  while (total < limit && *text != u'\0') {
    char32_t character = *text++;
    if (is_high_surrogate(character)) {
      // Whether a pair follows is known only after reading the next unit, so there must be room
      // for the longest character first.
      if (total + utf8_longest > limit) break;
      if (is_low_surrogate(*text)) character = surrogates_join(character, *text++);
    }
    if (is_surrogate(character)) character = replacement_character;
    if (total + utf8_length(character) > limit) break;
    total += utf8_length(character);
    take(character);
  }
  return total;
}

void put_utf16(text_sink& out, const directive& field, const char16_t* text, size_t limit) {
  // Two walks with the same limit: the first one measures for the padding, the second one writes.
  // They must agree, or the field gets the wrong width.
  const size_t length = utf16_walk(text, limit, [](char32_t) {});
  put_field(out, field, length, [&] { utf16_walk(text, limit, [&](char32_t character) { out.put_utf8(character); }); });
}

void put_character(text_sink& out, const directive& field, int value) {
  if (field.size == operand_size::of_long) {
    // The terminator keeps a lone high surrogate from reading past the array. A value of 0 prints
    // nothing here, whereas a plain "%c" puts out the zero byte.
    const char16_t text[] = {static_cast<char16_t>(value), u'\0'};
    put_utf16(out, field, text, INT32_MAX);
  } else {
    const auto byte = static_cast<char>(value);
    put_bytes(out, field, &byte, 1);
  }
}

void put_string(text_sink& out, const directive& field, const void* text) {
  const size_t limit = field.precision < 0 ? INT32_MAX : static_cast<size_t>(field.precision);
  if (text == nullptr) {
    const char* const placeholder = "(null)";
    const size_t length = strlen(placeholder);
    // The placeholder appears whole or not at all, since part of it could pass for real text.
    put_bytes(out, field, placeholder, length <= limit ? length : 0);
  } else if (field.size == operand_size::of_long) {
    put_utf16(out, field, static_cast<const char16_t*>(text), limit);
  } else {
    const auto* bytes = static_cast<const char*>(text);
    // Looks no further than the precision, so a string of at least that length needs no
    // terminator.
    put_bytes(out, field, bytes, strnlen(bytes, limit));
  }
}

// False, with nothing produced, for a conversion that we do not have.
bool put_directive(text_sink& out, const directive& field, va_list* arguments) {
  switch (field.conversion) {
    case 'd':
    case 'i': put_signed(out, field, next_signed(field.size, arguments)); return true;
    case 'o':
    case 'u': put_number(out, field, "", next_unsigned(field.size, arguments)); return true;
    case 'x':
    case 'X': put_hexadecimal(out, field, next_unsigned(field.size, arguments)); return true;
    case 'p': put_pointer(out, field, va_arg(*arguments, const void*)); return true;
    case 'c': put_character(out, field, va_arg(*arguments, int)); return true;
    case 's': put_string(out, field, va_arg(*arguments, const void*)); return true;
    default: return false;
  }
}

}  // namespace

int format_read_number(const char** cursor, va_list* arguments) {
  if (skip_prefix(cursor, "*")) return va_arg(*arguments, int);

  uint32_t value = 0;
  // Without a digit the result is 0, so "%.s" has precision 0. Unsigned arithmetic lets too long a
  // number wrap instead of overflowing.
  for (; **cursor >= '0' && **cursor <= '9'; ++*cursor) value = value * 10 + static_cast<uint32_t>(**cursor - '0');
  return static_cast<int>(value);
}

int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments) {
  // A va_list parameter may have decayed to a pointer, so only a copy can be passed on by address.
  va_list remaining;
  va_copy(remaining, arguments);

  text_sink out(buffer, size);
  for (const char* cursor = format; *cursor != '\0'; ++cursor) {
    // skip_prefix has moved the cursor behind the first '%', so "%%" puts out the second one,
    // once.
    if (!skip_prefix(&cursor, "%") || *cursor == '%') {
      out.put(*cursor);
    } else if (!put_directive(out, read_directive(&cursor, &remaining), &remaining)) {
      // The size of an unknown argument is unknown too, so those behind it cannot be fetched. A
      // '%' at the very end also stops here, before the loop would step over the terminator.
      break;
    }
  }

  va_end(remaining);
  return out.finish();
}

// A result of `size` or more means that the stored text was cut.
int snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = quarn::vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return length;
}

}  // namespace quarn
