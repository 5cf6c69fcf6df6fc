#include "firmware_support/memory.h"

#include "firmware_support/arithmetic.h"
#include "firmware_support/firmware.h"

namespace quarn {
namespace {

// The compiler is free to emit a copy or a fill ahead of the entry point's first statement.
EFI_BOOT_SERVICES* boot_services_if_any() {
  return firmware_system_table != nullptr ? firmware_system_table->BootServices : nullptr;
}

}  // namespace

// no_builtin keeps the compiler from turning the loops below into calls of these very functions.

[[clang::no_builtin]] void* memmove(void* destination, const void* source, size_t count) {
  if (EFI_BOOT_SERVICES* services = boot_services_if_any()) {
    services->CopyMem(destination, source, count);
    return destination;
  }

  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  const bool destination_begins_inside_source = address_of(to) - address_of(from) < count;
  if (destination_begins_inside_source) {
    for (size_t i = count; i > 0; --i) to[i - 1] = from[i - 1];
  } else {
    for (size_t i = 0; i < count; ++i) to[i] = from[i];
  }
  return destination;
}

[[clang::no_builtin]] void* memset(void* buffer, int value, size_t count) {
  const auto byte = static_cast<uint8_t>(value);
  if (EFI_BOOT_SERVICES* services = boot_services_if_any()) {
    services->SetMem(buffer, count, byte);
    return buffer;
  }

  for (size_t i = 0; i < count; ++i) static_cast<uint8_t*>(buffer)[i] = byte;
  return buffer;
}

}  // namespace quarn
