// Making and reading device trees in tests.
#pragma once

#include <map>
#include <string>

#include "fake_firmware/fake_firmware.h"

namespace quarn {

using tree_properties = std::map<std::string, bytes>;

// A tree with two memory reservations, a root "model", and a /chosen with these properties if there are any.
bytes tree_of(const std::string& model, const tree_properties& chosen = {});

tree_properties properties_of(const void* tree, const char* path);

// The tree that the kernel was entered with.
const void* kernel_tree();

// Checks what holds for every boot that reached the kernel: its registers, a valid packed tree without reservations,
// and a /chosen that names the published memory map, which is the firmware's final one.
void expect_sound_handover(const fake_firmware& firmware);

}  // namespace quarn
