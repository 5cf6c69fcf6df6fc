// The symbols of src/image_loader/image_inputs.S, laid over the writable record of fake_image.h.

        .data
        .balign 4
        .global fake_image, image_code_size, built_in_command_line, compressed_payload, uncompressed_size_trailer
fake_image:
image_code_size:
        .space  4
built_in_command_line:
        .space  64
compressed_payload:
        .space  200001
uncompressed_size_trailer:
        .space  4

        .section .note.GNU-stack, "", %progbits
