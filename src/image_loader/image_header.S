// The first bytes of the file: the compressed-image header, which doubles as the MS-DOS header, and the PE32+ headers.
// Every byte's file offset is also its relative virtual address. image.ld supplies the __image_ values.

        .section .image_header, "a"

// Lets a tool or another loader extract the payload. The stub itself goes by linker symbols.
        .global compressed_image_header
compressed_image_header:
        .ascii  "MZ"
        .short  0
format_tag:
        .ascii  "zimg"
compressed_offset:
        .long   __image_payload_start
compressed_size:
        .long   __image_payload_size
        .long   0, 0
method_name:
        .asciz  "zstd"
        .org    0x38
image_magic:
        .long   0x818223CD
pe_signature_offset:
        .long   pe_signature - compressed_image_header

pe_signature:
        .ascii  "PE\0\0"

coff_header:
        .short  0xAA64                          // Machine: ARM64
        .short  2                               // NumberOfSections
        .long   0                               // TimeDateStamp
        .long   0, 0                            // PointerToSymbolTable, NumberOfSymbols
        .short  section_table - optional_header // SizeOfOptionalHeader
        .short  0x0206                          // Characteristics: executable, no line numbers, no debug information

optional_header:
        .short  0x020B                          // Magic: PE32+
        .byte   0, 0                            // Linker version
        .long   __image_text_size               // SizeOfCode
        .long   __image_data_size               // SizeOfInitializedData
        .long   0                               // SizeOfUninitializedData
        .long   __image_entry                   // AddressOfEntryPoint
        .long   __image_text_start              // BaseOfCode
        .quad   0                               // ImageBase
        .long   __image_section_alignment       // SectionAlignment
        .long   __image_file_alignment          // FileAlignment
        .short  0, 0                            // Operating system version
        .short  3, 0                            // Image version
        .short  0, 0                            // Subsystem version
        .long   0                               // Win32VersionValue
        .long   __image_size                    // SizeOfImage
        .long   __image_text_start              // SizeOfHeaders
        .long   0                               // CheckSum
        .short  10                              // Subsystem: EFI application
        .short  0x0100                          // DllCharacteristics: NX compatible
        .quad   0, 0, 0, 0                      // Stack and heap, reserved and committed
        .long   0                               // LoaderFlags
        .long   (section_table - data_directories) / 8 // NumberOfRvaAndSizes

// Export, import, resource, exception, certificate (which a signing tool fills in) and base relocation.
data_directories:
        .quad   0, 0, 0, 0, 0, 0

        .macro  section_header name, start, memory_size, file_size, characteristics
        .ascii  "\name\0\0\0"                   // Name: five letters, padded to eight
        .long   \memory_size, \start            // VirtualSize, VirtualAddress
        .long   \file_size, \start              // SizeOfRawData, PointerToRawData
        .long   0, 0                            // PointerToRelocations, PointerToLinenumbers
        .short  0, 0                            // NumberOfRelocations, NumberOfLinenumbers
        .long   \characteristics
        .endm

        .set    code_read_execute, 0x60000020
        .set    data_read_write, 0xC0000040

section_table:
        section_header .text, __image_text_start, __image_text_size, __image_text_size, code_read_execute
        section_header .data, __image_data_start, __image_data_size, __image_data_file_size, data_read_write
