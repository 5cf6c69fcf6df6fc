/*
 * Builds at compile time the 256-entry table behind has_class: classify decides the bits for one
 * Latin-1 byte, and classify_every_byte runs it for each index.
 */
#include "command_line_options/char_class.h"

namespace quarn {
namespace {

consteval uint8_t classify(unsigned byte) {
  const auto within = [byte](unsigned first, unsigned last) { return byte >= first && byte <= last; };
  constexpr unsigned no_break_space = 0xA0;
  constexpr unsigned multiplication_sign = 0xD7;
  constexpr unsigned division_sign = 0xF7;

  // Comes before the control test, which would otherwise take 0x09 to 0x0D and leave out their
  // whitespace bit.
  if (within('\t', '\r')) return char_control | char_whitespace;
  if (byte < ' ' || byte == 0x7F) return char_control;
  if (within(0x80, 0x9F)) return 0;
  if (byte == ' ' || byte == no_break_space) return char_whitespace | char_hard_space;
  if (within('0', '9')) return char_digit;
  if (within('A', 'F')) return char_upper | char_hex_letter;
  if (within('a', 'f')) return char_lower | char_hex_letter;
  // These two signs lie inside the letter ranges below, so they have to be caught first.
  if (byte == multiplication_sign || byte == division_sign) return char_punctuation;
  if (within('G', 'Z') || within(0xC0, 0xDE)) return char_upper;
  if (within('g', 'z') || within(0xDF, 0xFF)) return char_lower;
  return char_punctuation;
}

consteval char_classes classify_every_byte() {
  char_classes table = {};
  for (unsigned byte = 0; byte < sizeof(table.of); ++byte) table.of[byte] = classify(byte);
  return table;
}

}  // namespace

constinit const char_classes char_class_table = classify_every_byte();

}  // namespace quarn
