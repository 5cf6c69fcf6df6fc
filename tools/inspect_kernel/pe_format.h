// The headers of a PE32+ image, as far as the inspector reads them. Names are those of the PE/COFF standard.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

inline constexpr uint32_t IMAGE_NT_SIGNATURE = 0x00004550;
inline constexpr uint16_t IMAGE_FILE_MACHINE_ARM64 = 0xAA64;
inline constexpr uint16_t IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x020B;
inline constexpr uint32_t IMAGE_SCN_MEM_WRITE = 0x80000000;

struct dos_header {
  uint8_t unread[0x3C];
  uint32_t pe_signature_offset;
};

struct coff_header {
  uint16_t Machine;
  uint16_t NumberOfSections;
  uint32_t TimeDateStamp;
  uint32_t PointerToSymbolTable;
  uint32_t NumberOfSymbols;
  uint16_t SizeOfOptionalHeader;
  uint16_t Characteristics;
};
static_assert(sizeof(coff_header) == 20);

// Later members are not read.
struct optional_header {
  uint16_t Magic;
  uint8_t unread[54];
  uint32_t SizeOfImage;
};
static_assert(offsetof(optional_header, SizeOfImage) == 56);

struct section_header {
  char Name[8];
  uint32_t VirtualSize;
  uint32_t VirtualAddress;
  uint32_t SizeOfRawData;
  uint32_t PointerToRawData;
  uint32_t PointerToRelocations;
  uint32_t PointerToLinenumbers;
  uint16_t NumberOfRelocations;
  uint16_t NumberOfLinenumbers;
  uint32_t Characteristics;
};
static_assert(sizeof(section_header) == 40);

}  // namespace quarn
