// The values that differ from one image to the next. tools/make_image.sh assembles this file with KERNEL_SIZE and
// KERNEL_CODE_SIZE defined, in a folder that holds the two included files.

        .section .payload, "a"
        .global compressed_payload, uncompressed_size_trailer
compressed_payload:
        .incbin "payload.zst"
uncompressed_size_trailer:
        .long   KERNEL_SIZE

        .section .rodata.image_inputs, "a"
        .global image_code_size, built_in_command_line
        .balign 4
image_code_size:
        .long   KERNEL_CODE_SIZE
built_in_command_line:
        .incbin "command_line.txt"
        .byte   0
