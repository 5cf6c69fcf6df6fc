// The image's only copy and fill. They use the firmware's tuned routines while boot services exist, and byte loops
// before the system table is known and after the exit.
#pragma once

#include <stddef.h>

namespace quarn {

void* memmove(void* destination, const void* source, size_t count);
void* memset(void* buffer, int value, size_t count);

}  // namespace quarn
