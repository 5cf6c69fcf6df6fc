/*
 * Plain byte loops behind the C string interface. The unbounded functions call the bounded ones
 * with SIZE_MAX as the limit, and the substring search tests for the needle as a prefix at each
 * position.
 */
#include "firmware_support/strings.h"

#include <stdint.h>

namespace quarn {

size_t strlen(const char* text) { return strnlen(text, SIZE_MAX); }

size_t strnlen(const char* text, size_t limit) {
  // The limit is tested before the byte is read, so nothing at or beyond it is touched.
  size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

int strcmp(const char* left, const char* right) { return strncmp(left, right, SIZE_MAX); }

int strncmp(const char* left, const char* right, size_t limit) {
  for (size_t i = 0; i < limit; ++i) {
    // Bytes compare as unsigned, so 0xC3 sorts after 'z' even where char is signed.
    const auto a = static_cast<uint8_t>(left[i]);
    const auto b = static_cast<uint8_t>(right[i]);
    if (a != b) return a < b ? -1 : 1;
    if (a == '\0') break;
  }
  return 0;
}

const char* strstr(const char* haystack, const char* needle) {
  for (;; ++haystack) {
    // Tested before the end of the text, so an empty needle matches even an empty haystack.
    if (starts_with(haystack, needle)) return haystack;
    if (*haystack == '\0') return nullptr;
  }
}

const char* strrchr(const char* text, int character) {
  const char* last = nullptr;
  for (;; ++text) {
    // Tested before the end, so searching for 0 finds the terminator.
    if (*text == static_cast<char>(character)) last = text;
    if (*text == '\0') return last;
  }
}

int memcmp(const void* left, const void* right, size_t count) {
  const auto* a = static_cast<const uint8_t*>(left);
  const auto* b = static_cast<const uint8_t*>(right);
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] - b[i];
  }
  return 0;
}

const void* memchr(const void* bytes, int value, size_t count) {
  const auto* haystack = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    if (haystack[i] == static_cast<uint8_t>(value)) return &haystack[i];
  }
  return nullptr;
}

}  // namespace quarn
