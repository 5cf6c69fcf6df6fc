/*
 * Takes the boot from an unpacked kernel to the jump into it. hand_over allocates the virtual map
 * buffer, finds a source tree and builds the new tree while boot services still run.
 * boot_services_leave then calls memory_map_final_hook, which fills both from the final map
 * through the shared handover_context. After that the virtual map is installed and the kernel
 * entered. On failure the page and pool guards free what was allocated on the way.
 */
#include "boot_handover/handover.h"

#include "boot_handover/boot_services_exit.h"
#include "boot_handover/device_tree.h"
#include "boot_handover/virtual_map.h"
#include "boot_inputs/option_files.h"
#include "boot_inputs/secure_boot.h"
#include "command_line_options/stub_options.h"
#include "firmware_support/log.h"
#include "firmware_support/pool_block.h"
#include "firmware_support/strings.h"
#include "image_loader/kernel_jump.h"
#include "memory_allocation/pages.h"

namespace quarn {
namespace {

// Where the new tree is copied from. `file` owns the memory of a tree that was loaded from a file;
// a tree from the configuration table is only borrowed, so it must not be put there.
struct source_tree {
  const void* tree = nullptr;  // Null: start from an empty one.
  uint64_t size = 0;
  page_block file;  // Empty unless the tree came from a file.
};

// Succeeds, with `source` untouched, if there is no file to use.
EFI_STATUS load_source_file(const EFI_LOADED_IMAGE_PROTOCOL* image, const char* command_line, source_tree* source) {
  static constexpr CHAR16 option[] = u"dtb=";

  // A tree can subvert the kernel as well as code can, and nothing vouches for a file.
  if (secure_boot_state_read() != secure_boot_disabled) {
    // The search only decides whether to log. The option is ignored here in any case, and
    // choose_source goes on to the firmware's tree.
    if (strstr(command_line, "dtb=") != nullptr) log_message(LOG_ERROR "ERROR: Ignoring DTB from command line.\n");
    return EFI_SUCCESS;
  }

  EFI_PHYSICAL_ADDRESS address = 0;
  const EFI_STATUS status = option_files_load(image, option, option_size_of(option), no_address_limit, no_address_limit,
                                              &address, &source->size);
  // This status alone means that there is no file to use. Any other failure goes up and ends the
  // hand-over, so a requested tree that cannot be loaded is not silently replaced by the
  // firmware's.
  if (status == EFI_NOT_READY) return EFI_SUCCESS;
  if (status != EFI_SUCCESS) return status;

  // From here the guard frees the pages when hand_over returns. They have to last until
  // device_tree_build has copied the tree.
  source->file.adopt(source->size, address);
  source->tree = source->file.data();
  return EFI_SUCCESS;
}

// A file wins over the firmware's table, and with neither the tree stays null, which makes
// device_tree_build start from an empty one. Having no source is therefore a success.
EFI_STATUS choose_source(const EFI_LOADED_IMAGE_PROTOCOL* image, const char* command_line, source_tree* source) {
  if (EFI_STATUS status = load_source_file(image, command_line, source); status != EFI_SUCCESS) return status;
  if (source->tree != nullptr) {
    log_message(LOG_INFO "Using DTB from command line\n");
    return EFI_SUCCESS;
  }

  source->tree = device_tree_from_config_table(&source->size);
  if (source->tree != nullptr) {
    log_message(LOG_INFO "Using DTB from configuration table\n");
  } else {
    log_message(LOG_INFO "Generating empty DTB\n");
  }
  return EFI_SUCCESS;
}

// Once boot services have ended this does not return, so no guard can free anything behind the firmware's back.
EFI_STATUS hand_over(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL* image,
                     EFI_PHYSICAL_ADDRESS kernel_address, const char* command_line) {
  // Zeroed, so that with `virtual_map_off` the buffer stays null and its capacity 0.
  // virtual_map_build does not touch the buffer in that case.
  handover_context context = {};
  pool_block<uint8_t> virtual_map;
  uint64_t descriptor_size = 0;
  uint32_t descriptor_version = 0;
  if (!stub_options.virtual_map_off) {
    const EFI_STATUS status = virtual_map_buffer_alloc(virtual_map.receive(), &context.virtual_map_capacity,
                                                       &descriptor_size, &descriptor_version);
    if (status != EFI_SUCCESS) {
      log_message(LOG_ERROR "ERROR: Unable to retrieve UEFI memory map.\n");
      return status;
    }
    context.virtual_map = virtual_map.get();
  }

  source_tree source;
  if (choose_source(image, command_line, &source) != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Failed to load device tree!\n");
    return EFI_LOAD_ERROR;
  }

  log_message(LOG_INFO "Exiting boot services...\n");

  // Allocated at full capacity before the exit, since the hook may not allocate. Its address goes
  // to the kernel, so the block has to stay alive up to the jump.
  page_block tree;
  if (tree.allocate_below(device_tree_capacity, no_address_limit) != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Unable to allocate memory for new device tree.\n");
    return EFI_LOAD_ERROR;
  }
  if (device_tree_build(tree.data(), source.tree, source.size, command_line) != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Unable to construct new device tree.\n");
    return EFI_LOAD_ERROR;
  }

  context.device_tree = tree.data();
  if (boot_services_leave(image_handle, &context, memory_map_final_hook) != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Exit boot services failed.\n");
    return EFI_LOAD_ERROR;
  }

  // Must test the same option as the allocation above, because `descriptor_size`,
  // `descriptor_version` and the buffer are set only there. The hook has filled in the count and
  // `memory_map` by now.
  if (!stub_options.virtual_map_off) {
    virtual_map_install(context.virtual_map, context.virtual_map_count, descriptor_size, descriptor_version,
                        context.memory_map);
  }
  // The tree was packed when it was built and has since been changed only in place, so its header
  // gives the size in use, not the 2 MiB that were allocated.
  kernel_jump(kernel_address, tree.address(), device_tree_size(tree.data()));
}

}  // namespace

EFI_STATUS device_tree_finalize_and_boot(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL* image,
                                         EFI_PHYSICAL_ADDRESS kernel_address, const char* command_line) {
  // Coming back at all means failure, so the message below needs no check of the status.
  const EFI_STATUS status = hand_over(image_handle, image, kernel_address, command_line);
  log_message(LOG_ERROR "ERROR: Failed to update FDT and exit boot services\n");
  return status;
}

EFI_STATUS memory_map_final_hook(memory_map_snapshot* snapshot, void* context) {
  handover_context& handover = *static_cast<handover_context*>(context);
  handover.memory_map = snapshot;

  // The tree receives only the address and sizes of the snapshot. The VirtualStart values that
  // virtual_map_build writes into the descriptors therefore reach the kernel through the snapshot
  // itself, without a copy.
  const EFI_STATUS status =
      virtual_map_build(snapshot->descriptors, snapshot->memory_map_size, snapshot->descriptor_size,
                        handover.virtual_map, handover.virtual_map_capacity, &handover.virtual_map_count);
  return status == EFI_SUCCESS ? device_tree_set_memory_map(handover.device_tree, *snapshot) : status;
}

}  // namespace quarn
