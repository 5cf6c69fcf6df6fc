/* 64 KiB of code, then 64 KiB of data. The probe itself writes to neither, so it runs with any code size. */

ENTRY(start)

SECTIONS {
  .text 0 : {
    KEEP(*(.start))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = 0x10000;
  }

  /* A pattern, so that a test can tell whether the data region arrived. */
  .pattern : {
    data_region = .;
    BYTE(0)
    . = ALIGN(0x10000);
  } =0x51756172

  .data : { *(.data .data.* .bss .bss.* .got) }
  .rela.dyn : { *(.rela.*) }
  /DISCARD/ : { *(.dynamic .dynsym .dynstr .hash .gnu.hash .eh_frame .comment) }
}

ASSERT(SIZEOF(.data) + SIZEOF(.rela.dyn) == 0, "the probe must have no variables and need no relocation")
