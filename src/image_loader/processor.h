// The processor instructions that C++ cannot spell. Host tests link their own version of these.
#pragma once

#include <stdint.h>

namespace quarn {
extern "C" {

uint64_t processor_read_ctr_el0();
uint64_t processor_read_clidr_el1();
void processor_dc_civac(uint64_t address);
void processor_ic_ialluis();
void processor_dsb_ish();
void processor_isb();

// Calls `entry` with these four registers, and traps if it returns.
[[noreturn]] void processor_call(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t entry);
}
}  // namespace quarn
