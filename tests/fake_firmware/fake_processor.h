// Stands in for src/image_loader/processor.S.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "uefi/base.h"

namespace quarn {

struct fake_processor_state {
  uint64_t ctr_el0 = 0x8444C004;  // These two are a Cortex-A72's.
  uint64_t clidr_el1 = 0x0A200023;

  std::vector<std::string> instructions;  // A run of DC CIVAC appears once.
  std::vector<uint64_t> cleaned_lines;
  uint64_t kernel_entry = 0;
  std::array<uint64_t, 4> kernel_registers = {};
};

extern fake_processor_state fake_processor;

// What `boot` returns, or nothing if it entered the kernel. As in a real jump, no destructor runs then.
std::optional<EFI_STATUS> run_until_kernel(const std::function<EFI_STATUS()>& boot);

inline constexpr std::nullopt_t kernel_entered = std::nullopt;

}  // namespace quarn
