// The reference runs without firmware, so it sets up its own stack and floating point.

        .text
        .global _start
_start:
        mov     x0, #(3 << 20)          // CPACR_EL1.FPEN
        msr     cpacr_el1, x0
        isb
        ldr     x0, =stack_top
        mov     sp, x0
        b       reference_main

// What Debian's build expects of a C library, and a decode into a static context never reaches.
        .global __stack_chk_fail, __memcpy_chk, __memset_chk, malloc, calloc, free
__stack_chk_fail:
__memcpy_chk:
__memset_chk:
malloc:
calloc:
free:
        udf     #0

        .bss
        .balign 16
        .space  256 * 1024
stack_top:
        .global __stack_chk_guard
__stack_chk_guard:
        .space  8
