/*
 * Declares keyboard input: WaitForKey is the event to wait on before ReadKeyStroke fetches the
 * key.
 */
#pragma once

#include "uefi/base.h"

namespace quarn {

struct EFI_INPUT_KEY {
  uint16_t ScanCode;
  CHAR16 UnicodeChar;
};

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
  unused_member Reset;
  EFI_STATUS (*ReadKeyStroke)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, EFI_INPUT_KEY* Key);
  EFI_EVENT WaitForKey;
};

}  // namespace quarn
