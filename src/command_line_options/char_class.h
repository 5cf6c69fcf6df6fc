// The character classes of Latin-1.
#pragma once

#include <stdint.h>

namespace quarn {

enum char_class : uint8_t {
  char_upper = 0x01,
  char_lower = 0x02,
  char_digit = 0x04,
  char_control = 0x08,
  char_punctuation = 0x10,
  char_whitespace = 0x20,
  char_hex_letter = 0x40,
  char_hard_space = 0x80,
};

struct char_classes {
  uint8_t of[256];  // A set of char_class bits for each byte.
};

extern const char_classes char_class_table;

inline bool has_class(char byte, unsigned classes) {
  return (char_class_table.of[static_cast<uint8_t>(byte)] & classes) != 0;
}

// Includes 0xA0, even where that byte is part of a UTF-8 sequence.
inline bool is_whitespace(char byte) { return has_class(byte, char_whitespace); }

inline bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// The first position that is not whitespace; the terminator at the latest.
template <typename Char>
Char* whitespace_skip(Char* text) {
  while (is_whitespace(*text)) ++text;
  return text;
}

}  // namespace quarn
