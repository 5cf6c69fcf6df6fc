/*
 * Walks the raw load options, loads a file for each occurrence of an option, and joins the files
 * in one page block. skip_to_value and read_name move one shared cursor forward, and each file is
 * loaded before the next occurrence is sought. append_file opens the file to learn its size, has
 * make_room provide the space, reads behind the bytes so far and only then raises `total`.
 */
#include "boot_inputs/option_files.h"

#include "boot_inputs/named_file.h"
#include "command_line_options/command_line.h"
#include "firmware_support/arithmetic.h"
#include "firmware_support/log.h"
#include "firmware_support/memory.h"
#include "firmware_support/strings.h"
#include "memory_allocation/pages.h"

namespace quarn {
namespace {

// What is left of the load options. They need not be terminated.
struct unread_options {
  const CHAR16* next;
  const CHAR16* end;
};

unread_options options_of(const EFI_LOADED_IMAGE_PROTOCOL* image) {
  const void* options = image->LoadOptions;
  uint32_t size = image->LoadOptionsSize;
  load_options_fixup_hook(&options, &size);
  if (options == nullptr) return {};

  const auto* units = static_cast<const CHAR16*>(options);
  return {units, units + size / sizeof(CHAR16)};
}

// Moves behind the next occurrence that has at least one unit after it. It may stand inside a longer word.
bool skip_to_value(unread_options* options, const CHAR16* option, int32_t option_size) {
  const int32_t option_units = option_size / int32_t{sizeof(CHAR16)};
  // Strictly greater, so that the compare stays inside the options and a match leaves a unit for
  // the value: u"initrd=" needs at least 8 units.
  for (; options->end - options->next > option_units; ++options->next) {
    if (memcmp(options->next, option, static_cast<size_t>(option_size)) == 0) {
      options->next += option_units;
      return true;
    }
  }
  return false;
}

file_name read_name(unread_options* options) {
  while (options->next != options->end && (*options->next == u'\\' || *options->next == u'/')) ++options->next;

  file_name name = {};
  for (size_t length = 0; length < file_name::max_length && options->next != options->end; ++length) {
    const CHAR16 unit = *options->next++;
    // The separator is already consumed, so the next search starts behind it. A name of 255 units
    // ends without one, and the cleared array still terminates it.
    if (unit == u'\0' || unit == u'\n' || unit == u' ') break;
    name.units[length] = unit;
  }
  return name;
}

// The files loaded so far. The block is always `total` rounded up to whole granules.
struct joined_files {
  uint64_t soft_limit;
  uint64_t hard_limit;
  page_block block;
  uint64_t total = 0;
};

EFI_STATUS make_room(joined_files* files, uint64_t extra) {
  // A damaged volume can claim any size.
  const uint64_t new_total = files->total + extra;
  if (new_total < extra) return EFI_OUT_OF_RESOURCES;
  // The rest of the last granule is free to use: with granules of 4096, a total of 5000 owns 8192,
  // so 3000 more fit and 4000 do not.
  if (new_total <= round_up(files->total, allocation_granule)) return EFI_SUCCESS;

  EFI_PHYSICAL_ADDRESS address = 0;
  // This preset sends a soft limit that is not below the hard one straight to the second attempt.
  // Any other failure of the first attempt is final.
  EFI_STATUS status = EFI_OUT_OF_RESOURCES;
  if (files->soft_limit < files->hard_limit) status = pages_alloc_below(new_total, &address, files->soft_limit);
  if (status == EFI_OUT_OF_RESOURCES) status = pages_alloc_below(new_total, &address, files->hard_limit);
  if (status != EFI_SUCCESS) return status;

  // Before adopt(), after which `files->block` means the new pages.
  if (files->total != 0) memmove(pointer_to(address), files->block.data(), files->total);
  files->block.adopt(new_total, address);
  return EFI_SUCCESS;
}

EFI_STATUS append_file(joined_files* files, file_name name, EFI_HANDLE own_device) {
  named_file file;
  if (EFI_STATUS status = named_file_open(&name, own_device, &file); status != EFI_SUCCESS) return status;

  if (EFI_STATUS status = make_room(files, file.size); status != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Failed to allocate memory for files\n");
    return status;
  }

  // Worked out after make_room, which may have moved the block.
  auto* destination = pointer_to<uint8_t>(files->block.address() + files->total);
  if (EFI_STATUS status = named_file_read(file, destination); status != EFI_SUCCESS) return status;
  files->total += file.size;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS option_files_load(const EFI_LOADED_IMAGE_PROTOCOL* image, const CHAR16* option, int32_t option_size,
                             uint64_t soft_limit, uint64_t hard_limit, EFI_PHYSICAL_ADDRESS* address, uint64_t* size) {
  if (address == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;

  unread_options options = options_of(image);
  joined_files files = {.soft_limit = soft_limit, .hard_limit = hard_limit, .block = {}};
  while (skip_to_value(&options, option, option_size)) {
    const EFI_STATUS status = append_file(&files, read_name(&options), image->DeviceHandle);
    if (status == EFI_NOT_READY) return EFI_LOAD_ERROR;  // Our callers would take it for "no file".
    if (status != EFI_SUCCESS) return status;
  }

  *address = files.block.release();
  *size = files.total;
  // Files that are all empty also end here with a total of 0, and count as no file.
  return files.total != 0 ? EFI_SUCCESS : EFI_NOT_READY;
}

}  // namespace quarn
