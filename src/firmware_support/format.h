// A small printf that writes UTF-8.
//
// It knows the flags 0 - + space #, a width and a precision (digits or *), the qualifiers hh h l ll, the conversions
// c d i o p s u x X, and %%. Where it parts from C:
//  - any other directive ends the output;
//  - %ls and %lc take UTF-16. The precision counts bytes of output, no character is ever split, and a surrogate
//    without its partner becomes U+FFFD;
//  - %#x prints 0 as 0x0, and %p prints 16 digits, with 0x only under #;
//  - a null string prints as "(null)" if all of that fits the precision, and as nothing otherwise.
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
