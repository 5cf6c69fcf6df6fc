#pragma once

#include "uefi/base.h"

namespace quarn {

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  unused_member Reset;
  EFI_STATUS (*OutputString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, const CHAR16* String);
  // Later members are not used.
};

}  // namespace quarn
