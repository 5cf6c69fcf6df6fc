/*
 * Checks the text helpers under the option parser: character classes, the splitting of a line into
 * names and values, and the reading of numbers, sizes and integer lists. The tests are tables of
 * inputs with the expected result. For numbers and lists they also compare the text left unread,
 * since callers continue from there.
 */
#include "command_line_options/char_class.h"
#include "command_line_options/numbers.h"
#include "command_line_options/tokeniser.h"
#include "fake_firmware/fake_firmware.h"

namespace quarn {
namespace {

// The bytes of a class as ranges, such as "09-0d 20".
std::string ranges_of(char_class wanted) {
  // Answers false for -1 and 256, so a range that touches either end of the byte values is still
  // closed, as in f8-ff.
  const auto in = [&](int byte) { return byte >= 0 && byte < 256 && has_class(static_cast<char>(byte), wanted); };
  std::ostringstream text;
  for (int byte = 0; byte < 256; ++byte) {
    // Skips the inside of a range, so that just its two ends are printed. The second end follows a
    // member and gets a hyphen; a first end gets a space, and substr drops the leading one. A
    // class without members would make substr throw.
    if (!in(byte) || (in(byte - 1) && in(byte + 1))) continue;
    text << (in(byte - 1) ? "-" : " ") << std::hex << byte;
  }
  return text.str().substr(1);
}

TEST(char_class, follows_latin1) {
  EXPECT_EQ(ranges_of(char_upper), "41-5a c0-d6 d8-de");
  EXPECT_EQ(ranges_of(char_lower), "61-7a df-f6 f8-ff");
  EXPECT_EQ(ranges_of(char_digit), "30-39");
  EXPECT_EQ(ranges_of(char_control), "0-1f 7f");
  EXPECT_EQ(ranges_of(char_punctuation), "21-2f 3a-40 5b-60 7b-7e a1-bf d7 f7");
  EXPECT_EQ(ranges_of(char_whitespace), "9-d 20 a0");
  EXPECT_EQ(ranges_of(char_hex_letter), "41-46 61-66");
  EXPECT_EQ(ranges_of(char_hard_space), "20 a0");
}

TEST(tokeniser, cuts_names_and_values) {
  // The first line is split into two literals because \xA0d would be read as one escape.
  const std::pair<std::string, const char*> cases[] = {
      {"a \t b=c\xA0"
       "d",
       "<a><b|c><d>"},
      {R"(a="b c" d)", "<a|b c><d>"},
      {R"("a b" "c=d e")", "<a b><c|d e>"},
      {R"(a"b c"d e)", R"(<a"b c"d><e>)"},
      {R"(a="b"c d=e"f")", R"(<a|b"c><d|e"f">)"},
      {"=a ==b a==b a=", "<=a><=|b><a|=b><a|>"},
      {R"(a "b c=d)", "<a><b c|d>"},
      {R"("" a=")", "<><a|>"},
      {R"(")", "<>"},
      {" a", "<><a>"},
  };
  // Copies the row, because the tokeniser needs a writable line. A null value means that there was
  // no equals sign, as opposed to an empty value, which shows as a bar.
  for (auto [line, expected] : cases) {
    std::string tokens;
    for (char* cursor = line.data(); *cursor != '\0';) {
      const char* name;
      const char* value;
      cursor = command_line_next_param(cursor, &name, &value);
      tokens += "<" + std::string(name) + (value != nullptr ? "|" + std::string(value) : "") + ">";
    }
    EXPECT_EQ(tokens, expected);
  }
}

struct number_case {
  const char* text;
  uint64_t value;
  const char* rest;
  unsigned base = 0;
};

TEST(numbers, read_in_every_base) {
  // Base 0 goes by the prefix, so 010 is octal 8 and 09 stops at the 9. Values wrap at 64 bits:
  // 18446744073709551617 is 2^64 + 1 and gives 1.
  const number_case cases[] = {
      {"0x1f,", 31, ","},
      {"0XAb", 171, ""},
      {"010", 8, ""},
      {"0xg", 0, "xg"},
      {"09", 0, "9"},
      {"12ab", 12, "ab", 10},
      {"0x10", 0, "x10", 10},
      {"0x", 0, "", 16},
      {"1012", 5, "2", 2},
      {" 1", 0, " 1"},
      {"+1", 0, "+1"},
      {"18446744073709551617", 1, ""},
      {"-0x10", static_cast<uint64_t>(-16), ""},
      {"-9223372036854775808", uint64_t{1} << 63, ""},
  };
  for (const auto& [text, value, rest, base] : cases) {
    const char* end = nullptr;
    EXPECT_EQ(static_cast<uint64_t>(text_to_i64(text, &end, base)), value) << text;
    EXPECT_STREQ(end, rest);
  }
  EXPECT_EQ(text_to_u64("-1", nullptr, 0), 0U);
}

TEST(numbers, sizes_take_a_suffix_and_saturate) {
  // Takes one suffix letter, so 0x10mb leaves the b. 16E is 16 * 2^60 = 2^64, one more than fits,
  // and gives the maximum.
  const number_case cases[] = {
      {"4K", 4 * KiB, ""},
      {"0x10mb", 16 * MiB, "b"},
      {"3G", 3 * GiB, ""},
      {"1t", 1024 * GiB, ""},
      {"1P", MiB * GiB, ""},
      {"1E", GiB * GiB, ""},
      {"16E", UINT64_MAX, ""},
      {"K", 0, "K"},
      {"7", 7, ""},
      {"7Z", 7, "Z"},
  };
  for (const number_case& row : cases) {
    const char* end = nullptr;
    EXPECT_EQ(size_with_suffix_parse(row.text, &end), row.value) << row.text;
    EXPECT_STREQ(end, row.rest);
  }
}

TEST(numbers, lists_expand_ranges_and_stop_at_a_full_array) {
  // The first element written is the count, and it uses up capacity too: with 3, the list 1,2,3
  // gives a count of 2 and stops at the 3. Capacity 0 counts without storing values. A range that
  // is cut short leaves the text at its upper bound.
  const struct {
    const char* text;
    int32_t capacity;
    std::vector<int32_t> count_and_values;
    const char* rest;
  } cases[] = {
      {"1,3-5,9", 9, {5, 1, 3, 4, 5, 9}, ""},
      {"1,3-5,9", 0, {5}, ""},
      {"1,3-5,9", 1, {0}, "1,3-5,9"},
      {"1,3-5,9", -4, {0}, "1,3-5,9"},
      {"1,2,3", 3, {2, 1, 2}, "3"},
      {"1,3-9,20", 4, {3, 1, 3, 4}, "9,20"},
      {"-2--1,4-4,0x10 5", 9, {4, -2, -1, 4, 16}, " 5"},
      {"1,5-3,7", 9, {1, 1}, "3,7"},
      {"1,0-x", 9, {1, 1}, "x"},
      {"1,-x", 9, {1, 1}, "x"},
      {"-2147483648-2147483647", 0, {INT32_MAX}, "2147483647"},
  };
  for (const auto& [text, capacity, expected, rest] : cases) {
    SCOPED_TRACE(text);
    std::vector<int32_t> values(expected.size(), 99);  // No more than may be written.
    EXPECT_STREQ(int_list_parse(text, capacity, values.data()), rest);
    EXPECT_EQ(values, expected);
  }

  const char* cursor = "1,2-3";
  // The results tell what follows the number: 2 a comma, 3 a hyphen, 1 neither, and 0 that there
  // was no number. A comma is passed over but a hyphen is not, so the next call reads it as a
  // minus sign.
  EXPECT_EQ(int_list_next(&cursor, nullptr), 2);
  EXPECT_EQ(int_list_next(&cursor, nullptr), 3);
  EXPECT_EQ(int_list_next(&cursor, nullptr), 1);  // -3
  EXPECT_EQ(int_list_next(&cursor, nullptr), 0);
}

}  // namespace
}  // namespace quarn
