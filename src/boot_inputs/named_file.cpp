/*
 * Turns a given name into an open file of known size, and reads that file into memory. The name is
 * first tried as device-path text; if that leads to no volume, it is taken as a path on the
 * caller's own device. Either way the volume's root lands in `opened->root` and the path in
 * `*name`, and the file is opened from that root. Reading relies on the size found while opening,
 * so the open must have succeeded first.
 */
#include "boot_inputs/named_file.h"

#include "firmware_support/arithmetic.h"
#include "firmware_support/format.h"
#include "firmware_support/log.h"
#include "firmware_support/memory.h"
#include "firmware_support/pool_block.h"
#include "firmware_support/protocols.h"
#include "uefi/simple_file_system.h"

namespace quarn {
namespace {

EFI_STATUS open_volume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* volume, open_file* root) {
  EFI_FILE_PROTOCOL* handle = nullptr;
  if (EFI_STATUS status = volume->OpenVolume(volume, &handle); status != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Failed to open volume\n");
    return status;
  }
  root->adopt(handle);
  return EFI_SUCCESS;
}

EFI_DEVICE_PATH_PROTOCOL* device_path_from_text(const file_name& text) {
  // A null result counts as text that names no volume, so without this protocol names still work
  // on the caller's own device.
  if (device_path_from_text_cache == nullptr && locate_protocol(&device_path_from_text_cache) != EFI_SUCCESS) {
    return nullptr;
  }
  return device_path_from_text_cache->ConvertTextToDevicePath(text.units);
}

void copy_path_name(const EFI_DEVICE_PATH_PROTOCOL* node, file_name* name) {
  // Length counts the node's own header, so 4 + 20 bytes hold ten units. The max() keeps a Length
  // below the header size from wrapping the subtraction.
  const size_t path_size = max<size_t>(node->Length, sizeof(*node)) - sizeof(*node);
  *name = {};
  // The copy stops at 255 units and the array was cleared before, so a terminator remains even if
  // the node's text has none.
  memmove(name->units, node + 1, min(path_size, file_name::max_length * sizeof(CHAR16)));
}

// Takes `name` as device-path text, and replaces it by the path on the volume that it names. EFI_NOT_FOUND and
// EFI_UNSUPPORTED mean that there is no such volume to be had.
EFI_STATUS open_named_volume(file_name* name, open_file* root) {
  const pool_block<EFI_DEVICE_PATH_PROTOCOL> path(device_path_from_text(*name));
  const EFI_DEVICE_PATH_PROTOCOL* rest = path.get();
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* volume;
  if (rest == nullptr || device_path_protocol(&rest, &volume) != EFI_SUCCESS) return EFI_NOT_FOUND;

  // EFI_LOAD_ERROR does not trigger the fallback: the text did name a volume, so the caller's own
  // device is not tried.
  if (rest->Type != MEDIA_DEVICE_PATH || rest->SubType != MEDIA_FILEPATH_DP) {
    log_message(LOG_WARNING "WARNING: Unexpected device path node type: (%x, %x)\n", rest->Type, rest->SubType);
    return EFI_LOAD_ERROR;
  }
  copy_path_name(rest, name);
  return open_volume(volume, root);
}

EFI_STATUS open_own_volume(EFI_HANDLE own_device, open_file* root) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* volume;
  if (EFI_STATUS status = handle_protocol(own_device, &volume); status != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Failed to handle fs_proto\n");
    return status;
  }
  return open_volume(volume, root);
}

void turn_slashes_into_backslashes(file_name* name) {
  for (CHAR16* unit = name->units; *unit != u'\0'; ++unit) {
    if (*unit == u'/') *unit = u'\\';
  }
}

EFI_STATUS report_open_failure(const file_name& name, EFI_STATUS status) {
  log_message(LOG_ERROR "ERROR: Failed to open file: %ls\n", utf16_argument(name.units));
  return status;
}

EFI_STATUS open_on_volume(const file_name& name, named_file* opened) {
  EFI_FILE_PROTOCOL* root = opened->root.get();
  EFI_FILE_PROTOCOL* file = nullptr;
  if (EFI_STATUS status = root->Open(root, &file, name.units, EFI_FILE_MODE_READ, 0); status != EFI_SUCCESS) {
    return report_open_failure(name, status);
  }
  opened->file.adopt(file);

  // GetInfo writes the file's name right behind the fixed part, so there has to be room for it: 80
  // bytes plus 256 units of 2 make 592.
  struct {
    EFI_FILE_INFO fixed;
    file_name name;
  } info = {};
  static_assert(sizeof(info) == 592);
  size_t info_size = sizeof(info);
  if (EFI_STATUS status = file->GetInfo(file, &EFI_FILE_INFO_ID, &info_size, &info); status != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Failed to get file info\n");
    return status;
  }

  // A directory opens and reads like a file, but what it yields is its list of entries.
  if ((info.fixed.Attribute & EFI_FILE_DIRECTORY) != 0) return report_open_failure(name, EFI_INVALID_PARAMETER);

  opened->size = info.fixed.FileSize;
  return EFI_SUCCESS;
}

}  // namespace

EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL* device_path_from_text_cache;

EFI_STATUS named_file_open(file_name* name, EFI_HANDLE own_device, named_file* opened) {
  EFI_STATUS status = open_named_volume(name, &opened->root);
  if (status == EFI_NOT_FOUND || status == EFI_UNSUPPORTED) status = open_own_volume(own_device, &opened->root);
  if (status != EFI_SUCCESS) return status;

  // Only now, since device-path text uses slashes between its nodes. From here on the name is a
  // path, and UEFI file paths take backslashes.
  turn_slashes_into_backslashes(name);
  return open_on_volume(*name, opened);
}

EFI_STATUS named_file_read(const named_file& opened, uint8_t* destination) {
  EFI_FILE_PROTOCOL* file = opened.file.get();
  for (uint64_t remaining = opened.size; remaining != 0;) {
    // Read takes the count wanted and returns the count delivered, which may be smaller: of 10000
    // bytes, a first 4096 leave 5904 for the next round.
    size_t count = remaining;
    EFI_STATUS status = file->Read(file, &count, destination);
    // A file that ends early would keep us here for ever, and a count that is too large would wrap `remaining`.
    if (status == EFI_SUCCESS && (count == 0 || count > remaining)) status = EFI_LOAD_ERROR;
    if (status != EFI_SUCCESS) {
      log_message(LOG_ERROR "ERROR: Failed to read file\n");
      return status;
    }
    destination += count;
    remaining -= count;
  }
  return EFI_SUCCESS;
}

}  // namespace quarn
