// What zstd and libfdt find as <string.h> in the image.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* memchr(const void* bytes, int value, size_t count);
int memcmp(const void* left, const void* right, size_t count);
// The definition forwards to quarn::memmove, as that of memmove does, so both names share one
// routine. Portable callers must still keep the two areas from overlapping.
void* memcpy(void* destination, const void* source, size_t count);
void* memmove(void* destination, const void* source, size_t count);
void* memset(void* buffer, int value, size_t count);
size_t strlen(const char* text);
size_t strnlen(const char* text, size_t limit);
char* strrchr(const char* text, int character);

#ifdef __cplusplus
}
#endif
