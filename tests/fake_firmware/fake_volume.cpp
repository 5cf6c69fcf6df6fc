/*
 * Serves files from an in-memory map through the UEFI file protocol, and builds the device paths
 * that lead to them. Opening a volume creates a root handle, and files opened from it count
 * against that root until closed. Each handle also counts in the firmware's open_objects, so one
 * left open fails the test at the end.
 */
#include "fake_firmware/fake_volume.h"

namespace quarn {
namespace {

constexpr auto serve = fake_firmware::serve;

bytes volume_node(uint8_t number) { return le(0x00050101, 4) + le(number, 1); }  // Odd, so what follows is unaligned.

bytes terminated_utf16(const std::u16string& text) { return bytes_at(text.c_str(), 2 * (text.size() + 1)); }

// A volume's root if `root` is null, and otherwise a file in it. Closing deletes it.
struct open_handle : EFI_FILE_PROTOCOL {
  open_handle(const fake_volume* on_volume, open_handle* in_root, std::u16string file_name);

  // The services receive only the base pointer; the cast holds because the protocols handed out
  // here are all open_handle objects.
  static open_handle& of(EFI_FILE_PROTOCOL* self) { return *static_cast<open_handle*>(self); }
  const fake_file& file() const { return volume->files.at(name); }

  // Not owned, so the volume must outlive its open handles.
  const fake_volume* volume;
  open_handle* root;
  std::u16string name;
  size_t position = 0;
  int open_files = 0;
};

open_handle::open_handle(const fake_volume* on_volume, open_handle* in_root, std::u16string file_name)
    : EFI_FILE_PROTOCOL{}, volume(on_volume), root(in_root), name(std::move(file_name)) {
  ++fake_firmware::current().open_objects;
  if (root != nullptr) ++root->open_files;

  Open = [](EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** opened, const CHAR16* wanted, uint64_t mode, uint64_t) {
    return serve("Open", [&] {
      EXPECT_EQ(mode, EFI_FILE_MODE_READ);
      // The name must equal a map key exactly, including case and backslashes.
      if (!of(self).volume->files.contains(wanted)) return EFI_NOT_FOUND;
      *opened = new open_handle(of(self).volume, &of(self), wanted);
      return EFI_SUCCESS;
    });
  };
  Close = [](EFI_FILE_PROTOCOL* self) {
    return fake_firmware::serve_release("Close", [&] {
      EXPECT_EQ(of(self).open_files, 0) << "a root was closed before its file";
      // The counters are updated before the delete, which ends the life of self.
      if (of(self).root != nullptr) --of(self).root->open_files;
      --fake_firmware::current().open_objects;
      delete &of(self);
    });
  };
  GetInfo = [](EFI_FILE_PROTOCOL* self, const EFI_GUID* type, size_t* size, void* buffer) {
    return serve("GetInfo", [&] {
      EXPECT_TRUE(*type == EFI_FILE_INFO_ID);
      const fake_file& file = of(self).file();
      // Without a backslash, rfind gives npos, and adding 1 wraps to 0, so the whole name is kept.
      const bytes leaf = terminated_utf16(of(self).name.substr(of(self).name.rfind(u'\\') + 1));
      // The fixed fields take 80 bytes, so a one-letter name with its terminator makes 84. The
      // size shown may differ from the real contents when claimed_size is set.
      const bytes info = le(80 + leaf.size(), 8) + le(file.claimed_size.value_or(file.contents.size()), 8) + zeros(56) +
                         le(file.directory ? 0x10 : 0x20, 8) + leaf;
      if (std::exchange(*size, info.size()) < info.size()) return EFI_BUFFER_TOO_SMALL;
      info.copy(static_cast<char*>(buffer), info.size());
      return EFI_SUCCESS;
    });
  };
  Read = [](EFI_FILE_PROTOCOL* self, size_t* size, void* buffer) {
    // A read yields at most 30000 bytes, so callers must loop: 70000 bytes arrive as 30000, 30000
    // and 10000. The position advances by the true count, before overreported inflates the
    // reported one.
    return serve("Read", [&] {
      open_handle& handle = of(self);
      *size = handle.file().contents.copy(static_cast<char*>(buffer), std::min<size_t>(*size, 30000), handle.position);
      handle.position += *size;
      *size += handle.file().overreported;
      return EFI_SUCCESS;
    });
  };
}

}  // namespace

fake_volume::fake_volume(std::map<std::u16string, fake_file> all_files, uint8_t number) : files(std::move(all_files)) {
  handle.device_path = volume_node(number);
  // Volume 0 becomes the device that the image was loaded from.
  if (number == 0) fake_firmware::current().image.DeviceHandle = &handle;
  OpenVolume = [](EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root) {
    return serve("OpenVolume", [&] {
      *root = new open_handle(static_cast<fake_volume*>(self), nullptr, u"");
      return EFI_SUCCESS;
    });
  };
}

fake_path_parser::fake_path_parser() {
  ConvertTextToDevicePath = [](const CHAR16* units) {
    void* path = nullptr;
    (void)serve("ConvertTextToDevicePath", [&] {
      std::u16string text = units;
      bytes nodes;
      if (text.starts_with(u"Vol(")) {
        // The digit at index 4 picks the volume, and the seven characters of a prefix such as
        // "Vol(1)/" are then removed.
        nodes = volume_node(static_cast<uint8_t>(text.at(4) - u'0'));
        text.erase(0, 7);
      }
      // A header of four bytes, a terminator of two and two per character: "a" gives 8. A mark, as
      // in "a#5", makes the node claim 5 instead while carrying the same bytes.
      size_t length = 6 + 2 * text.size();
      if (const size_t mark = text.find(u'#'); mark != std::u16string::npos) {
        length = size_t{text.back()} - u'0';
        text.erase(mark);
      }
      if (!text.empty()) nodes += le(0x0404, 2) + le(length, 2) + terminated_utf16(text);
      // The path is a pool block that the caller must free. Empty text, like a planned failure,
      // leaves it null, which is the only sign of failure as the status is dropped.
      if (!nodes.empty()) path = fake_firmware::current().memory.pool_copy(nodes + le(0x0004FF7F, 4));
      return EFI_SUCCESS;
    });
    return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(path);
  };
}

}  // namespace quarn
