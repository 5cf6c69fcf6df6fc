/* Lays the image out at address 0, exactly as it lies in the file and in memory. */

ENTRY(compressed_image_entry)

__image_section_alignment = 0x1000;
__image_file_alignment = 0x200;

SECTIONS {
  .header 0 : { KEEP(*(.image_header)) }

  .text : ALIGN(__image_section_alignment) {
    *(.text .text.*)
    KEEP(*(.payload))
    *(.rodata.str1.1) /* Byte-aligned, so that no gap follows the trailer. */
    *(.rodata .rodata.*)
    . = ALIGN(__image_section_alignment);
  }

  .data : {
    *(.data .data.*)
    . = ALIGN(__image_file_alignment);
  }

  .bss : {
    *(.bss .bss.*)
    . = ALIGN(__image_file_alignment);
  }

  PROVIDE(__image_entry = ABSOLUTE(compressed_image_entry));
  __image_text_start = ABSOLUTE(ADDR(.text));
  __image_text_size = SIZEOF(.text);
  __image_payload_start = ABSOLUTE(compressed_payload);
  __image_payload_size = ABSOLUTE(uncompressed_size_trailer - compressed_payload);
  __image_data_start = ABSOLUTE(ADDR(.data));
  __image_data_file_size = SIZEOF(.data);
  __image_size = ABSOLUTE(.);
  __image_data_size = ABSOLUTE(__image_size - __image_data_start);

  /* The firmware loads us at any address, and nothing relocates or constructs anything. Linking as a
     position-independent executable makes the linker own up to all that would need it. */
  .rela.dyn : { *(.rela .rela.*) }
  .got : { *(.got .got.*) }
  .init_array : { KEEP(*(.init_array .init_array.* .preinit_array .ctors .ctors.*)) }

  /DISCARD/ : { *(.dynamic .dynsym .dynstr .hash .gnu.hash .eh_frame .note.* .comment) }
}

ASSERT(SIZEOF(.init_array) == 0, "the image would hold a static constructor: make the object constinit")
ASSERT(SIZEOF(.got) == 0, "the image would hold a GOT entry: declare the symbol with hidden visibility")
ASSERT(SIZEOF(.rela.dyn) == 0, "the image would hold an absolute address: look for a stored pointer or a vtable")
