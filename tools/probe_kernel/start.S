// The kernel's first byte. It stays on the firmware's stack.

        .section .start, "ax"
        .global start
start:
        mrs     x4, cntvct_el0
        msr     daifset, #0xF
        adr     x5, start
        mov     x6, x30
        b       probe_main
