// Opening and reading a file that the user named.
#pragma once

#include "uefi/device_path_from_text.h"
#include "uefi/file.h"

namespace quarn {

// Located on first use, and kept for the rest of the boot.
extern EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL* device_path_from_text_cache;

struct file_name {
  static constexpr size_t max_length = 255;
  CHAR16 units[max_length + 1];  // NUL-terminated.
};

// Owns a file or a volume's root.
class open_file {
 public:
  open_file() = default;
  open_file(const open_file&) = delete;
  open_file& operator=(const open_file&) = delete;
  ~open_file() {
    if (handle_ != nullptr) (void)handle_->Close(handle_);
  }

  void adopt(EFI_FILE_PROTOCOL* handle) { handle_ = handle; }
  EFI_FILE_PROTOCOL* get() const { return handle_; }

 private:
  EFI_FILE_PROTOCOL* handle_ = nullptr;
};

struct named_file {
  open_file root;
  open_file file;  // Declared last, so that it is closed before its root.
  uint64_t size = 0;
};

// `name` is device-path text, or else a path on the volume of `own_device`; it ends up as the path that was opened.
// A directory is refused. Every failure is logged.
EFI_STATUS named_file_open(file_name* name, EFI_HANDLE own_device, named_file* opened);

// Reads all `size` bytes of the file. A failure is logged.
EFI_STATUS named_file_read(const named_file& opened, uint8_t* destination);

}  // namespace quarn
