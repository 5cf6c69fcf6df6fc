/*
 * Tests the formatter against fixed strings and, where the rules agree, against the C library.
 * Most tests go through expect_format, which checks the returned length, the text, its terminator
 * and the byte behind that. The tests of small buffers and extreme fields call the function
 * pointer themselves, since there the output does not fit.
 */
#include "firmware_support/format.h"

#include <climits>

#include "fake_firmware/fake_firmware.h"

namespace quarn {
namespace {

// Out of the compiler's sight, which would reject half of these formats.
int (*const unchecked_snprintf)(char*, size_t, const char*, ...) = quarn::snprintf;

template <typename... Arguments>
void expect_format(const bytes& expected, const char* format, Arguments... arguments) {
  SCOPED_TRACE(format);
  bytes buffer(256, '\xAA');
  EXPECT_EQ(unchecked_snprintf(buffer.data(), buffer.size(), format, arguments...), static_cast<int>(expected.size()));
  // Compares two bytes more than the text: the terminator and one byte of the 0xAA fill, which
  // shows that nothing was written behind the terminator.
  EXPECT_EQ(buffer.substr(0, expected.size() + 2), expected + '\0' + '\xAA');
}

TEST(format, numbers_agree_with_the_c_library_where_the_rules_are_the_same) {
  // 0x80, 0x8000 and 0x80000000 turn negative when narrowed to 8, 16 and 32 bits.
  std::vector<uint64_t> values = {UINT64_MAX, uint64_t{1} << 63, 0xFFFF0000FFFF0000, 0x80, 0x8000, 0x80000000};
  // Adds 9 and 1, 99 and 10, and so on, where the number of digits changes. The last power is
  // 10^18, since the bound keeps power * 10 from overflowing.
  for (uint64_t power = 1; power < UINT64_MAX / 10; power *= 10) values.insert(values.end(), {power * 10 - 1, power});

  for (const std::string flags : {"", "-", "+", " ", "0", "#", "-0", "+ ", " 0", "#0", "#-"}) {
    for (const char* field : {"", "9", ".", ".4", "9.4", "30", ".25"}) {
      for (const char* conversion : {"d", "hhi", "hd", "lld", "u", "hhu", "lu", "o", "lo", "hx", "lx", "llX"}) {
        const std::string format = "[%" + flags + field + conversion + "]";
        for (const uint64_t value : values) {
          // A value that narrows to 0 falls under our own rule for '#'.
          if (flags.starts_with('#') && static_cast<uint16_t>(value) == 0) continue;
          char expected[64];
          (void)std::snprintf(expected, sizeof(expected), format.c_str(), value);
          expect_format(expected, format.c_str(), value);
        }
      }
    }
  }
}

TEST(format, zero_pointers_and_starred_fields) {
  // C leaves the prefix off a zero, but here "%#x" gives 0x0.
  expect_format("0x0 0 0 0", "%#x %#o %#.0o %d", 0, 0, 0, 0);
  // With precision 0 a zero has no digits, so just the sign or the padding remains. 256 counts as
  // zero because hh narrows it first.
  expect_format("[][][+][     ]", "[%#.0x][%.0hhu][%+.0d][%5.0d]", 0, 256, 0, 0);
  expect_format("1777777777777777777777", "%lo", UINT64_MAX);
  // Pointers have 16 digits by default, get 0x only from '#', and are not narrowed by hh.
  expect_format("0000000000001234 0x0000000000001234", "%p %#hhp", pointer_to(0x1234), pointer_to(0x1234));
  expect_format("    0000000000001234 00000000000000001234", "%20p %020p", pointer_to(0x1234), pointer_to(0x1234));
  expect_format("0012[]", "%.4p[%.0p]", pointer_to(0x12), nullptr);
  // A negative starred width means left-justified, which overrides '0'. A negative precision
  // counts as none, so '0' still pads (00042), while a real precision turns that off (two spaces
  // and 042).
  expect_format("42   |-42  |00042|  042", "%*d|%0*d|%05.*d|%05.*d", -5, 42, -5, -42, -3, 42, 3, 42);
}

TEST(format, strings_and_characters) {
  expect_format("  abc|   ab|ab   |xy|%", "%5.3s|%05s|%-5s|%lls|%%", "abcdef", "ab", "ab", "xy");
  // A precision below 6 leaves "(null)" out altogether instead of cutting it.
  expect_format("(null)|(null)|||    (null)", "%s|%.6ls|%.5s|%.3ls|%10s", nullptr, nullptr, nullptr, nullptr, nullptr);
  // %c keeps the low byte, so 0x141 prints 'A', and a zero byte is output that counts towards the
  // length.
  expect_format("A    A" + zeros(1), "%c%05.0c%c", 0x141, 'A', 0);
  // %lc takes 16 bits: 0x1F600 becomes U+F600. A zero prints nothing here, unlike with %c.
  expect_format("|é|\uFFFD|\uF600", "%lc|%lc|%lc|%lc", 0, 0xE9, 0xD800, 0x1F600);
}

TEST(format, utf16_is_never_split_and_lone_surrogates_are_replaced) {
  // Width and precision count bytes of UTF-8. A high surrogate needs room for 4 bytes even if it
  // turns out to be alone: with a precision of 3 nothing is written, although U+FFFD would take
  // just 3.
  const struct {
    const char* format;
    std::u16string text;
    const char* expected;
  } cases[] = {
      {"%ls", u"Aé€😀B", "Aé€😀B"},
      {"%ls", {'A', 0xD800, 'B', 0xDC00, 0xD800}, "A\uFFFDB\uFFFD\uFFFD"},
      {"%ls", {0xD800, 0xD800, 0xDC00}, "\uFFFD\U00010000"},
      {"%.1ls", u"éA", ""},
      {"%.2ls", u"éA", "é"},
      {"%.3ls", u"😀", ""},
      {"%.4ls", u"😀", "😀"},
      {"%.3ls", {0xD800, 'A'}, ""},
      {"%.4ls", {0xD800, 'A'}, "\uFFFDA"},
      {"%5ls", u"é", "   é"},
  };
  for (const auto& [format, text, expected] : cases) expect_format(expected, format, text.c_str());
}

TEST(format, an_unknown_directive_ends_the_output) {
  for (const char* format :
       {"ab%zu cd", "ab%5% cd", "ab%", "ab%5", "ab%.", "ab%l", "ab%hhhd", "ab%hld", "ab%n", "ab%f"}) {
    // The length is 2 as well, so neither the directive nor the text behind it is counted.
    expect_format("ab", format, 1);
  }
}

TEST(format, a_small_buffer_gets_whole_characters_and_the_caller_the_full_length) {
  // What buffers of 0 to 6 bytes hold afterwards. With 4 bytes, the 3 of '€' would leave no room
  // for the terminator: a zero follows 'A', another fills the last byte, and the 0xAA between them
  // stays untouched.
  const bytes stored[] = {
      "", zeros(1), "A" + zeros(1), "A" + zeros(2), bytes("A\0\xAA\0", 4), "A€" + zeros(1), "A€B" + zeros(1)};
  for (const bytes& expected : stored) {
    std::vector<char> buffer(expected.size(), '\xAA');
    EXPECT_EQ(unchecked_snprintf(buffer.data(), buffer.size(), "%ls", u"A€B"), 5);
    EXPECT_EQ(bytes(buffer.begin(), buffer.end()), expected);
  }
}

TEST(format, extreme_widths_and_precisions_stay_defined_and_in_bounds) {
  // INT_MIN has no positive counterpart in an int, neither as a width nor as the value, and the
  // last format has numbers that overflow while they are parsed.
  for (const char* format : {"%*.*d", "%+0*.*d", "%#*.*o", "%#0*.*x", "%*.*c", "%2147483648.99999999999d"}) {
    for (const int width : {INT_MIN, INT_MAX, 0}) {
      for (const int precision : {INT_MIN, INT_MAX}) {
        std::vector<char> buffer(8, 'x');
        unchecked_snprintf(buffer.data(), buffer.size(), format, width, precision, INT_MIN);
        // The text itself is left open. The fill has no zero, so a terminator found here was
        // written by the call.
        EXPECT_THAT(buffer, testing::Contains('\0')) << format;
      }
    }
  }
}

}  // namespace
}  // namespace quarn
