// Our routines under the C names that the two libraries and the compiler call. Built for the image only: a host has
// a C library of its own.

#include <string.h>

#include "firmware_support/memory.h"
#include "firmware_support/strings.h"

void* memchr(const void* bytes, int value, size_t count) {
  return const_cast<void*>(quarn::memchr(bytes, value, count));
}
int memcmp(const void* left, const void* right, size_t count) { return quarn::memcmp(left, right, count); }
void* memcpy(void* destination, const void* source, size_t count) { return quarn::memmove(destination, source, count); }
void* memmove(void* destination, const void* source, size_t count) {
  return quarn::memmove(destination, source, count);
}
void* memset(void* buffer, int value, size_t count) { return quarn::memset(buffer, value, count); }
size_t strlen(const char* text) { return quarn::strlen(text); }
size_t strnlen(const char* text, size_t limit) { return quarn::strnlen(text, limit); }
char* strrchr(const char* text, int character) { return const_cast<char*>(quarn::strrchr(text, character)); }
