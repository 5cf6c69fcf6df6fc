// The C library's string routines, as far as we and libfdt need them. None of them calls the firmware.
#pragma once

#include <stddef.h>

namespace quarn {

size_t strlen(const char* text);
size_t strnlen(const char* text, size_t limit);

// These two answer exactly -1, 0 or 1.
int strcmp(const char* left, const char* right);
int strncmp(const char* left, const char* right, size_t limit);

const char* strstr(const char* haystack, const char* needle);
const char* strrchr(const char* text, int character);
int memcmp(const void* left, const void* right, size_t count);
const void* memchr(const void* bytes, int value, size_t count);

inline bool starts_with(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Moves `*cursor` behind `prefix` if the text there begins with it.
inline bool skip_prefix(const char** cursor, const char* prefix) {
  if (!starts_with(*cursor, prefix)) return false;
  *cursor += strlen(prefix);
  return true;
}

}  // namespace quarn
