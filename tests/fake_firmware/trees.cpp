/*
 * Builds small device trees with libfdt, reads a node's properties back as byte strings, and
 * checks the tree whose address the fake processor holds for the kernel. The handover check
 * compares that tree, the published memory map table and the fake firmware's own map with each
 * other, so it needs the state that the boot left behind.
 */
#include "fake_firmware/trees.h"

#include <libfdt.h>

#include "fake_firmware/fake_processor.h"
#include "memory_allocation/memory_map.h"

namespace quarn {

bytes tree_of(const std::string& model, const tree_properties& chosen) {
  // Elements of 8 bytes give libfdt the alignment it needs, and are why the size below is 8 times
  // the count.
  std::vector<uint64_t> buffer(512 * KiB);
  void* tree = buffer.data();
  int errors = fdt_create_empty_tree(tree, static_cast<int>(8 * buffer.size()));
  errors |= fdt_add_mem_rsv(tree, 0x1000, 0x1000) | fdt_add_mem_rsv(tree, 0x8000, 0x1000);
  errors |= fdt_setprop(tree, 0, "model", model.data(), static_cast<int>(model.size()));
  if (!chosen.empty()) fdt_add_subnode(tree, 0, "chosen");
  // A /chosen that could not be added shows up here: the lookup then gives a negative offset,
  // which makes fdt_setprop fail.
  for (const auto& [name, value] : chosen) {
    errors |=
        fdt_setprop(tree, fdt_path_offset(tree, "/chosen"), name.c_str(), value.data(), static_cast<int>(value.size()));
  }
  // libfdt's errors are negative and its successes here are 0, so one failure is enough to make
  // the OR differ from 0.
  EXPECT_EQ(errors | fdt_pack(tree), 0);
  return bytes_at(tree, fdt_totalsize(tree));
}

tree_properties properties_of(const void* tree, const char* path) {
  tree_properties properties;
  int property = 0;
  fdt_for_each_property_offset(property, tree, fdt_path_offset(tree, path)) {
    const char* name = nullptr;
    int size = 0;
    const void* value = fdt_getprop_by_offset(tree, property, &name, &size);
    properties[name] = bytes_at(value, static_cast<size_t>(size));
  }
  return properties;
}

const void* kernel_tree() { return pointer_to(fake_processor.kernel_registers[0]); }

void expect_sound_handover(const fake_firmware& firmware) {
  const void* tree = kernel_tree();
  EXPECT_THAT(fake_processor.kernel_registers, ElementsAre(testing::_, 0, 0, 0));
  // An assertion that ends the check, because the reads below rely on a well-formed tree.
  ASSERT_EQ(fdt_check_full(tree, 2 * MiB), 0);
  // In a packed tree the strings come last, with no free space behind them.
  EXPECT_EQ(fdt_totalsize(tree), fdt_off_dt_strings(tree) + fdt_size_dt_strings(tree));
  EXPECT_EQ(fdt_num_mem_rsv(tree), 0);

  const bytes final_map = firmware.memory.descriptors();
  bytes table = firmware.table_bytes(MEMORY_MAP_SNAPSHOT_TABLE_GUID);
  // A 40-byte header precedes the descriptors. The table may have room to spare behind them, so
  // the header gives both the map's size and the room, which is the table's size less 40.
  ASSERT_GE(table.size(), 40 + final_map.size());
  EXPECT_EQ(table.substr(0, 20), le(final_map.size(), 8) + le(48, 8) + le(1, 4));
  EXPECT_EQ(table.substr(24, 16), le(firmware.memory.map_key, 8) + le(table.size() - 40, 8));
  for (size_t offset = 0; offset < final_map.size(); offset += 48) {
    table.replace(40 + offset + 16, 8, zeros(8));  // VirtualStart is ours to fill in.
  }
  EXPECT_EQ(table.substr(40, final_map.size()), final_map);

  // Cells in a device tree are big-endian. The start lies 40 bytes into the table, behind its
  // header, and other properties may be there too.
  EXPECT_THAT(properties_of(tree, "/chosen"),
              testing::IsSupersetOf(tree_properties{
                  {"quarn,uefi-system-table", be(address_of(&firmware.system_table), 8)},
                  {"quarn,uefi-mmap-start", be(address_of(firmware.table(MEMORY_MAP_SNAPSHOT_TABLE_GUID)) + 40, 8)},
                  {"quarn,uefi-mmap-size", be(final_map.size(), 4)},
                  {"quarn,uefi-mmap-desc-size", be(48, 4)},
                  {"quarn,uefi-mmap-desc-ver", be(1, 4)},
              }));
}

}  // namespace quarn
