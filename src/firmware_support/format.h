// A small printf that writes UTF-8.
//
//     %[0-+ #][width or *][.precision or .*][hh|h|l|ll]{c,d,i,o,p,s,u,x,X}   and   %%
//
// Formatting stops at anything else. The other surprises for someone who knows C's:
//     %ls, %lc     read UTF-16. A precision limits the UTF-8 bytes, in whole characters. Lone surrogates give U+FFFD.
//     %#x of 0     0x0
//     %p, %#p      0000000040001000, 0x0000000040001000
//     %s of null   (null), or nothing if the precision is below 6
#pragma once

#include <stdarg.h>
#include <stddef.h>

namespace quarn {

// Both return the length of the whole text, also when only a part of it fitted. Unless `size` is 0, the buffer
// ends up NUL-terminated.
[[gnu::format(printf, 3, 0)]] int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments);
[[gnu::format(printf, 3, 4)]] int snprintf(char* buffer, size_t size, const char* format, ...);

// Reads a width or a precision: digits (modulo 2^32), or * for the next argument. Anything else is 0 and stays unread.
int format_read_number(const char** cursor, va_list* arguments);

// The argument for %ls. The compiler's format check insists on wchar_t; the formatter reads 16-bit units regardless.
inline const wchar_t* utf16_argument(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

}  // namespace quarn
