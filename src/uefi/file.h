/*
 * Declares the firmware's file interface: Open on a directory yields another EFI_FILE_PROTOCOL,
 * which is read, asked for its EFI_FILE_INFO and closed through its own members.
 */
#pragma once

#include "uefi/base.h"

namespace quarn {

inline constexpr EFI_GUID EFI_FILE_INFO_ID = {
    0x09576E92, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

inline constexpr uint64_t EFI_FILE_MODE_READ = 1;
inline constexpr uint64_t EFI_FILE_DIRECTORY = 0x10;

// Only the size matters here: 16 bytes keep Attribute at its offset.
struct EFI_TIME {
  uint32_t opaque[4];
};

// The file's name follows, NUL-terminated.
struct EFI_FILE_INFO {
  uint64_t Size;
  uint64_t FileSize;
  uint64_t PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  uint64_t Attribute;
};
static_assert(sizeof(EFI_FILE_INFO) == 80);

struct EFI_FILE_PROTOCOL {
  uint64_t Revision;
  EFI_STATUS (*Open)(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle, const CHAR16* FileName, uint64_t OpenMode,
                     uint64_t Attributes);
  EFI_STATUS (*Close)(EFI_FILE_PROTOCOL* This);
  unused_member Delete;
  // BufferSize goes in as the room in Buffer and comes back as the bytes read, 0 at the end of the
  // file.
  EFI_STATUS (*Read)(EFI_FILE_PROTOCOL* This, size_t* BufferSize, void* Buffer);
  unused_member Write;
  unused_member GetPosition;
  unused_member SetPosition;
  // If Buffer is too small for the information and the name, BufferSize comes back as the size
  // needed.
  EFI_STATUS (*GetInfo)(EFI_FILE_PROTOCOL* This, const EFI_GUID* InformationType, size_t* BufferSize, void* Buffer);
  // Later members are not used.
};
static_assert(offsetof(EFI_FILE_PROTOCOL, GetInfo) == 64);

}  // namespace quarn
