// A kernel that prints what it was handed and powers off.

#include "probe.h"

#include "board.h"

extern "C" const char data_region[];

namespace probe {
namespace {

using board::hex;
using board::print;

// Asks the MMU whether a write would fault.
const char* access_to(uint64_t address) {
  // EL2 has its own translation regime, so the check must name the level the code runs at.
  if (board::exception_level() == 2) {
    asm volatile("at s1e2w, %0" : : "r"(address));
  } else {
    asm volatile("at s1e1w, %0" : : "r"(address));
  }
  uint64_t result = 0;
  // The isb makes the translation's result visible before PAR_EL1 is read. Bit 0 is set if the
  // write would fault.
  asm volatile("isb; mrs %0, par_el1" : "=r"(result));
  return (result & 1) != 0 ? "read-only" : "writable";
}

}  // namespace

extern "C" [[noreturn]] void probe_main(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t ticks,
                                        uint64_t base, uint64_t caller) {
  print("\nProbe kernel at ", hex{base}, ", EL", board::exception_level(), ", called from ", hex{caller}, " at tick ",
        ticks, "\n");
  print("  x0 ", hex{x0}, ", x1 ", hex{x1}, ", x2 ", hex{x2}, ", x3 ", hex{x3}, "\n");
  print("  code ", access_to(base), ", data ", access_to(reinterpret_cast<uint64_t>(data_region)), "\n");

  const uefi_handover uefi = report_chosen(x0);
  // The descriptor size is a divisor in the memory map code, and the system table gets
  // dereferenced, so neither may be zero. Both stay zero when there is no valid tree or /chosen
  // lacks them.
  if (uefi.system_table != 0 && uefi.descriptor_size != 0) {
    report_memory_map(uefi);
    report_tables(uefi);
  }

  print("Powering off\n");
  board::power_off();
}

}  // namespace probe
