// File systems for the fake firmware.
#pragma once

#include "fake_firmware/fake_devices.h"
#include "uefi/device_path_from_text.h"
#include "uefi/simple_file_system.h"

namespace quarn {

struct fake_file {
  bytes contents;
  std::optional<uint64_t> claimed_size;  // What GetInfo says, if not the truth.
  bool directory = false;
  size_t overreported = 0;  // Added to the count that each Read reports.
};

// Volume 0 is the one that the image was loaded from. A Read gives at most 30,000 bytes.
struct fake_volume : fake_device<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL> {
  explicit fake_volume(std::map<std::u16string, fake_file> all_files, uint8_t number = 0);

  std::map<std::u16string, fake_file> files;
};

// Knows "Vol(N)" and "Vol(N)/path". Like real firmware, it takes any other text for a bare file path. A path
// that ends in "#L" gives a damaged node, which claims to be L bytes long.
struct fake_path_parser : fake_device<EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL> {
  fake_path_parser();
};

}  // namespace quarn
