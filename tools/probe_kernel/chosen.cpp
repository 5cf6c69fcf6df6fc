// Just enough of a flattened-device-tree reader to print /chosen.

#include "board.h"
#include "probe.h"

namespace probe {
namespace {

using board::hex;
using board::print;

constexpr uint64_t tree_magic = 0xD00DFEED;
enum token : uint32_t { begin_node = 1, end_node = 2, property = 3, end_of_tree = 9 };

const char* text_at(uint64_t address) { return reinterpret_cast<const char*>(address); }

// Counts the terminator, so "chosen" gives 7, which padded rounds up to 8.
uint64_t text_size(const char* text) {
  uint64_t size = 1;
  while (*text++ != '\0') ++size;
  return size;
}

bool equal(const char* left, const char* right) {
  for (; *left == *right; ++left, ++right) {
    if (*left == '\0') return true;
  }
  return false;
}

uint64_t padded(uint64_t size) { return (size + 3) & ~uint64_t{3}; }

// `value` is the address of the property's bytes. Numbers are read only at 4 or 8 bytes; for other
// sizes just the length is printed. Numbers under the four names below are also kept for the
// caller.
void report_property(const char* name, uint64_t value, uint64_t size, uefi_handover* uefi) {
  print("  ", name);
  if (equal(name, "bootargs") || equal(name, "stdout-path")) {
    print(" = \"", text_at(value), "\"\n");
    return;
  }
  if (size != 4 && size != 8) {
    print(": ", size, " bytes\n");
    return;
  }

  const uint64_t number = big_endian(value, static_cast<unsigned>(size));
  print(" = ", hex{number}, "\n");
  if (equal(name, "quarn,uefi-system-table")) uefi->system_table = number;
  if (equal(name, "quarn,uefi-mmap-start")) uefi->map_start = number;
  if (equal(name, "quarn,uefi-mmap-size")) uefi->map_size = number;
  if (equal(name, "quarn,uefi-mmap-desc-size")) uefi->descriptor_size = number;
}

}  // namespace

uefi_handover report_chosen(uint64_t tree) {
  uefi_handover uefi = {};
  if (big_endian(tree, 4) != tree_magic) {
    print("x0 points at no device tree\n");
    return uefi;
  }
  print("/chosen, in a tree of ", big_endian(tree + 4, 4), " bytes\n");

  // The header gives both blocks as offsets from the start of the tree.
  const uint64_t strings = tree + big_endian(tree + 12, 4);
  uint64_t cursor = tree + big_endian(tree + 8, 4);
  unsigned depth = 0;
  bool in_chosen = false;
  for (;;) {
    const uint64_t kind = big_endian(cursor, 4);
    cursor += 4;
    if (kind == begin_node) {
      // The root is at depth 1, so only its direct children can match, and a deeper node called
      // "chosen" does not.
      in_chosen = ++depth == 2 && equal(text_at(cursor), "chosen");
      cursor += padded(text_size(text_at(cursor)));
    } else if (kind == end_node) {
      --depth;
      // Also clears the flag when a subnode of /chosen ends. Nothing is lost, since a node's
      // properties come before its subnodes.
      in_chosen = false;
    } else if (kind == property) {
      const uint64_t size = big_endian(cursor, 4);
      if (in_chosen) report_property(text_at(strings + big_endian(cursor + 4, 4)), cursor + 8, size, &uefi);
      // Skips the length, the name offset and the padded value: a 5-byte value advances the cursor
      // by 16. Tokens matching no branch are passed over by the 4 bytes already added.
      cursor += 8 + padded(size);
    } else if (kind == end_of_tree) {
      return uefi;
    }
  }
}

}  // namespace probe
