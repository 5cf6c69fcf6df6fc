#include "boot_handover/device_tree.h"

#include <libfdt.h>

#include "command_line_options/stub_options.h"
#include "firmware_support/config_table.h"
#include "firmware_support/firmware.h"
#include "firmware_support/log.h"
#include "firmware_support/random.h"
#include "firmware_support/strings.h"

namespace quarn {
namespace {

constexpr int root_node = 0;

constexpr char map_start_property[] = "quarn,uefi-mmap-start";
constexpr char map_size_property[] = "quarn,uefi-mmap-size";
constexpr char descriptor_size_property[] = "quarn,uefi-mmap-desc-size";
constexpr char descriptor_version_property[] = "quarn,uefi-mmap-desc-ver";

bool copy_source(void* tree, const void* source, uint64_t source_size) {
  if (fdt_check_header(source) != 0) {
    log_message(LOG_ERROR "ERROR: Device Tree header not valid!\n");
    return false;
  }
  if (source_size != 0 && source_size < device_tree_size(source)) {
    log_message(LOG_ERROR "ERROR: Truncated device tree! foo!\n");
    return false;
  }
  // fdt_open_into adds up the blocks in an int. If they are huge and overlap, the sum wraps and seems to fit.
  if (device_tree_size(source) > device_tree_capacity) return false;
  // fdt_open_into would take the error for an unterminated reservation block as a count, and copy without end.
  return fdt_num_mem_rsv(source) >= 0 && fdt_open_into(source, tree, device_tree_capacity) == 0;
}

bool create_empty(void* tree) {
  if (fdt_create_empty_tree(tree, device_tree_capacity) != 0) return false;

  // These cannot run out of room in a tree that is still empty.
  const int root = fdt_path_offset(tree, "/");
  fdt_setprop_u32(tree, root, "#address-cells", 2);
  fdt_setprop_u32(tree, root, "#size-cells", 2);
  return true;
}

// Under UEFI the memory map alone says what is reserved.
void delete_memory_reservations(void* tree) {
  for (int i = fdt_num_mem_rsv(tree) - 1; i >= 0; --i) fdt_del_mem_rsv(tree, i);
}

// Negative on failure.
int find_or_add_chosen(void* tree) {
  const int chosen = fdt_subnode_offset(tree, root_node, "chosen");
  return chosen >= 0 ? chosen : fdt_add_subnode(tree, root_node, "chosen");
}

bool set_bootargs(void* tree, int chosen, const char* command_line) {
  if (*command_line == '\0') return true;  // The source's own "bootargs", if any, stays.
  return fdt_setprop(tree, chosen, "bootargs", command_line, static_cast<int>(strlen(command_line) + 1)) == 0;
}

bool set_uefi_properties(void* tree, int chosen) {
  return fdt_setprop_u64(tree, chosen, "quarn,uefi-system-table", address_of(firmware_system_table)) == 0 &&
         fdt_setprop_u64(tree, chosen, map_start_property, UINT64_MAX) == 0 &&
         fdt_setprop_u32(tree, chosen, map_size_property, UINT32_MAX) == 0 &&
         fdt_setprop_u32(tree, chosen, descriptor_size_property, UINT32_MAX) == 0 &&
         fdt_setprop_u32(tree, chosen, descriptor_version_property, UINT32_MAX) == 0;
}

// Having no seed to give is no failure.
bool set_kaslr_seed(void* tree, int chosen) {
  uint8_t seed[8];
  if (stub_options.kaslr_off || efi_get_random_bytes(sizeof(seed), seed) != EFI_SUCCESS) return true;
  return fdt_setprop(tree, chosen, "kaslr-seed", seed, sizeof(seed)) == 0;
}

// Setting a node's properties moves what lies behind it, but never the node itself.
bool fill_chosen(void* tree, const char* command_line) {
  const int chosen = find_or_add_chosen(tree);
  return chosen >= 0 && set_bootargs(tree, chosen, command_line) && set_uefi_properties(tree, chosen) &&
         set_kaslr_seed(tree, chosen);
}

}  // namespace

const void* device_tree_from_config_table(uint64_t* size) {
  const void* tree = config_table_find(EFI_DTB_TABLE_GUID);
  if (tree == nullptr) return nullptr;
  if (fdt_check_header(tree) != 0) {
    log_message(LOG_ERROR "ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...\n");
    return nullptr;
  }
  *size = device_tree_size(tree);
  return tree;
}

EFI_STATUS device_tree_build(void* tree, const void* source, uint64_t source_size, const char* command_line) {
  const bool opened = source != nullptr ? copy_source(tree, source, source_size) : create_empty(tree);
  if (!opened) return EFI_LOAD_ERROR;

  delete_memory_reservations(tree);
  if (!fill_chosen(tree, command_line)) return EFI_LOAD_ERROR;
  fdt_pack(tree);
  return EFI_SUCCESS;
}

EFI_STATUS device_tree_set_memory_map(void* tree, const memory_map_snapshot& snapshot) {
  const int chosen = fdt_path_offset(tree, "/chosen");
  const auto set_u32 = [&](const char* name, uint64_t value) {
    return fdt_setprop_inplace_u32(tree, chosen, name, static_cast<uint32_t>(value)) == 0;
  };

  const bool written =
      chosen >= 0 && fdt_setprop_inplace_u64(tree, chosen, map_start_property, address_of(snapshot.descriptors)) == 0 &&
      set_u32(map_size_property, snapshot.memory_map_size) &&
      set_u32(descriptor_size_property, snapshot.descriptor_size) &&
      set_u32(descriptor_version_property, snapshot.descriptor_version);
  return written ? EFI_SUCCESS : EFI_LOAD_ERROR;
}

uint32_t device_tree_size(const void* tree) { return be32_load(&static_cast<const fdt_header*>(tree)->totalsize); }

uint32_t be32_load(const void* bytes) { return fdt32_ld(static_cast<const fdt32_t*>(bytes)); }

}  // namespace quarn
