/*
 * Applies the recognised options of a command line to the global settings. The line is copied, the
 * copy is cut into names and values, and each pair goes to apply_option, which passes "efi" and
 * "video" values on to item parsers. Settings are not reset between calls, so a second line adds
 * to what the first one set.
 */
#include "command_line_options/stub_options.h"

#include "command_line_options/char_class.h"
#include "command_line_options/framebuffer_option.h"
#include "command_line_options/tokeniser.h"
#include "firmware_support/log.h"
#include "firmware_support/memory.h"
#include "firmware_support/pool_block.h"
#include "firmware_support/strings.h"

namespace quarn {
namespace {

void apply_efi_items(const char* items) {
  if (option_list_contains(items, "novamap")) stub_options.virtual_map_off = true;
  // Unlike the others, this item holds only if the last "efi" option has it.
  stub_options.soft_reserve_off = option_list_contains(items, "nosoftreserve");
  if (option_list_contains(items, "disable_early_pci_dma")) stub_options.early_pci_dma_off = true;
  // Tested after its opposite, so it wins if one list has both, in whichever order.
  if (option_list_contains(items, "no_disable_early_pci_dma")) stub_options.early_pci_dma_off = false;
  if (option_list_contains(items, "debug")) log_threshold = log_threshold_debug;
}

void apply_option(const char* name, const char* value) {
  if (strcmp(name, "nokaslr") == 0) {
    stub_options.kaslr_off = true;
  } else if (strcmp(name, "quiet") == 0) {
    log_threshold = log_threshold_quiet;
  } else if (strcmp(name, "noinitrd") == 0) {
    stub_options.initrd_off = true;
  } else if (strcmp(name, "efi") == 0 && value != nullptr) {
    // A bare "efi" has no value and is skipped, as the item search needs a string to walk through.
    apply_efi_items(value);
  } else if (strcmp(name, "video") == 0 && value != nullptr && skip_prefix(&value, "efifb:")) {
    framebuffer_option_parse(value);
  }
}

}  // namespace

stub_settings stub_options;

EFI_STATUS stub_options_parse(const char* line) {
  if (line == nullptr) return EFI_SUCCESS;

  // The tokeniser cuts in place, and the kernel must get the line as it was.
  const size_t length = strnlen(line, command_line_max_length);
  pool_block<char> copy;
  if (EFI_STATUS status = copy.allocate(EfiLoaderData, length + 1); status != EFI_SUCCESS) return status;
  memmove(copy.get(), line, length);
  copy.get()[length] = '\0';

  // Leading whitespace has to go first: the tokeniser would take it for an empty token.
  for (char* cursor = whitespace_skip(copy.get()); *cursor != '\0';) {
    const char* name;
    const char* value;
    cursor = command_line_next_param(cursor, &name, &value);
    // A bare "--" ends the kernel's own options; what follows is meant for init.
    if (strcmp(name, "--") == 0 && value == nullptr) break;
    apply_option(name, value);
  }
  return EFI_SUCCESS;
}

}  // namespace quarn
