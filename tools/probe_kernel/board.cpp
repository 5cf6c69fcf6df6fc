/*
 * Writes characters, strings and numbers to a serial port by polling, and reads processor state or
 * turns the machine off with single instructions. The put overloads all end in put(char), so
 * newline handling sits in one place, and transmit alone touches the port.
 */
#include "board.h"

namespace board {
namespace {

constexpr uintptr_t uart_data = 0x09000000;
constexpr uintptr_t uart_flags = uart_data + 0x18;
constexpr uint32_t transmit_queue_full = 0x20;

volatile uint32_t& device_register(uintptr_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }

void transmit(char character) {
  while ((device_register(uart_flags) & transmit_queue_full) != 0) {
  }
  device_register(uart_data) = static_cast<uint8_t>(character);
}

}  // namespace

void put(char character) {
  if (character == '\n') transmit('\r');
  transmit(character);
}

void put(const char* text) {
  for (; *text != '\0'; ++text) put(*text);
}

void put(uint64_t decimal) {
  // Finds the highest power of ten not above the number, so 345 starts at 100 and zero still
  // prints one digit. Comparing the quotient keeps weight from overflowing.
  uint64_t weight = 1;
  while (decimal / weight >= 10) weight *= 10;
  for (; weight != 0; weight /= 10) put(static_cast<char>('0' + decimal / weight % 10));
}

void put(hex number) {
  // Zero gets one digit, and stopping at 16 avoids an undefined shift by 64.
  unsigned count = 1;
  while (count < 16 && number.value >> (4 * count) != 0) ++count;
  put("0x");
  put(hex_digits{number.value, count});
}

void put(hex_digits number) {
  for (unsigned i = number.count; i > 0; --i) put("0123456789abcdef"[(number.value >> (4 * (i - 1))) & 0xF]);
}

uint64_t exception_level() {
  uint64_t current = 0;
  asm("mrs %0, CurrentEL" : "=r"(current));
  return current >> 2;
}

uint64_t ticks() {
  uint64_t count = 0;
  asm volatile("mrs %0, cntvct_el0" : "=r"(count) : : "memory");
  return count;
}

void power_off() {
  constexpr uint64_t psci_system_off = 0x84000008;
  // An hvc at EL2 would be taken to EL2 itself.
  if (exception_level() == 2) {
    asm volatile("mov x0, %0; smc #0" : : "r"(psci_system_off) : "x0", "memory");
  } else {
    asm volatile("mov x0, %0; hvc #0" : : "r"(psci_system_off) : "x0", "memory");
  }
  for (;;) asm volatile("wfi");
}

}  // namespace board
