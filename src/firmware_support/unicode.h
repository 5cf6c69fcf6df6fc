// The facts about UTF-8 and UTF-16 that the console, the formatter and the command line share.
#pragma once

#include <stddef.h>

namespace quarn {

inline constexpr char32_t replacement_character = 0xFFFD;
inline constexpr char32_t first_supplementary_character = 0x10000;
inline constexpr char32_t last_character = 0x10FFFF;
inline constexpr size_t utf8_longest = 4;

constexpr bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool is_surrogate(char32_t unit) { return is_high_surrogate(unit) || is_low_surrogate(unit); }

// Each half carries ten bits: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
// Both arguments must already be known to be surrogates of the right kind.
constexpr char32_t surrogates_join(char32_t high, char32_t low) {
  return first_supplementary_character + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The character must be at least 0x10000, or the subtraction wraps.
constexpr char16_t high_surrogate_of(char32_t character) {
  return static_cast<char16_t>(0xD800 + ((character - first_supplementary_character) >> 10));
}

// Needs no subtraction, because the low ten bits of 0x10000 are zero.
constexpr char16_t low_surrogate_of(char32_t character) { return static_cast<char16_t>(0xDC00 + (character & 0x3FF)); }

// Does not validate: a lone surrogate counts as 3 bytes, and values beyond the last character as
// 4.
constexpr size_t utf8_length(char32_t character) {
  if (character < 0x80) return 1;
  if (character < 0x800) return 2;
  return character < first_supplementary_character ? 3 : 4;
}

}  // namespace quarn
