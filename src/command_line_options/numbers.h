// Reading numbers from text. Where there is an `end`, it may be null; it receives the first position not read.
#pragma once

#include <stdint.h>

namespace quarn {

// Base 0 reads as C does: 0x is hexadecimal, a leading 0 octal. No whitespace, no sign; the value wraps modulo 2^64.
uint64_t text_to_u64(const char* text, const char** end, unsigned base);

// The same, behind an optional '-'.
int64_t text_to_i64(const char* text, const char** end, unsigned base);

// A number in base 0 with an optional K, M, G, T, P or E, in either case. All ones if the suffix makes it overflow.
uint64_t size_with_suffix_parse(const char* text, const char** end);

enum int_list_step : int {
  int_list_no_number = 0,
  int_list_last = 1,
  int_list_comma_follows = 2,  // The cursor is behind the ','.
  int_list_dash_follows = 3,   // The cursor is on the '-'.
};

// Reads one number in base 0, and its low 32 bits into `value` unless that is null.
int_list_step int_list_next(const char** cursor, int32_t* value);

// Reads a list such as "1,3-5,9" into values[1] to values[capacity - 1], and how many there are into values[0].
// Capacity 0 only counts. Returns where the reading stopped: at the end, at a full array, or at what is no list.
const char* int_list_parse(const char* text, int32_t capacity, int32_t* values);

}  // namespace quarn
