/*
 * Records cache and barrier operations instead of executing them, and turns the jump into the
 * kernel into a longjmp back to run_until_kernel, so a test can examine the state a boot left
 * behind.
 */
#include "fake_firmware/fake_processor.h"

#include <csetjmp>

#include "fake_firmware/fake_firmware.h"
#include "image_loader/processor.h"

namespace quarn {
namespace {

std::jmp_buf in_the_kernel;

}  // namespace

fake_processor_state fake_processor;

std::optional<EFI_STATUS> run_until_kernel(const std::function<EFI_STATUS()>& boot) {
  // The first pass yields 0 and runs the boot; the longjmp makes it yield 1. The jump is valid
  // only while this function is still active.
  if (setjmp(in_the_kernel) != 0) return kernel_entered;
  return boot();
}

uint64_t processor_read_ctr_el0() { return fake_processor.ctr_el0; }
uint64_t processor_read_clidr_el1() { return fake_processor.clidr_el1; }
void processor_ic_ialluis() { fake_processor.instructions.emplace_back("ic ialluis"); }
void processor_dsb_ish() { fake_processor.instructions.emplace_back("dsb ish"); }
void processor_isb() { fake_processor.instructions.emplace_back("isb"); }

void processor_dc_civac(uint64_t address) {
  std::vector<std::string>& issued = fake_processor.instructions;
  // Only the name is collapsed; every address is still recorded.
  if (issued.empty() || issued.back() != "dc civac") issued.emplace_back("dc civac");
  fake_processor.cleaned_lines.push_back(address);
}

void processor_call(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t entry) {
  EXPECT_TRUE(fake_firmware::current().boot_services_ended());
  fake_processor.kernel_entry = entry;
  fake_processor.kernel_registers = {x0, x1, x2, x3};
  std::longjmp(in_the_kernel, 1);
}

}  // namespace quarn
