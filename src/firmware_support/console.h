// The firmware's text console.
#pragma once

#include "uefi/base.h"
#include "uefi/simple_text_input.h"

namespace quarn {

// Writes a line feed as CR LF. A byte that begins no valid UTF-8 sequence is written as the Latin-1 character that it
// is, so damaged text still shows. Console errors are ignored: there is nowhere else to report them.
void console_write_utf8(const char* text);

EFI_STATUS console_write_ucs2(const CHAR16* text);

// EFI_SUCCESS with the key, EFI_TIMEOUT, EFI_UNSUPPORTED without console input, or the firmware's failure.
EFI_STATUS console_wait_key_timeout(uint64_t microseconds, EFI_INPUT_KEY* key);

}  // namespace quarn
