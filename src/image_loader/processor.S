// See processor.h.

        .macro  function name
        .global \name
        .type   \name, %function
\name:
        .endm

        .text
        .balign 4

function processor_read_ctr_el0
        mrs     x0, ctr_el0
        ret

function processor_read_clidr_el1
        mrs     x0, clidr_el1
        ret

function processor_dc_civac
        dc      civac, x0
        ret

function processor_ic_ialluis
        ic      ialluis
        ret

function processor_dsb_ish
        dsb     ish
        ret

function processor_isb
        isb
        ret

function processor_call
        blr     x4
        udf     #0
