// Finding protocols by their type, which knows its GUID. An interface that is not found comes back as null.
#pragma once

#include "firmware_support/firmware.h"
#include "firmware_support/pool_block.h"

namespace quarn {

template <typename Protocol>
EFI_STATUS locate_protocol(Protocol** protocol) {
  void* interface = nullptr;
  const EFI_STATUS status = boot_services().LocateProtocol(&Protocol::guid, nullptr, &interface);
  *protocol = status == EFI_SUCCESS ? static_cast<Protocol*>(interface) : nullptr;
  return status;
}

template <typename Protocol>
EFI_STATUS handle_protocol(EFI_HANDLE handle, Protocol** protocol) {
  void* interface = nullptr;
  const EFI_STATUS status = boot_services().HandleProtocol(handle, &Protocol::guid, &interface);
  *protocol = status == EFI_SUCCESS ? static_cast<Protocol*>(interface) : nullptr;
  return status;
}

// Finds the protocol on the device that `*path` begins with, and moves `*path` behind that device's nodes.
template <typename Protocol>
EFI_STATUS device_path_protocol(const EFI_DEVICE_PATH_PROTOCOL** path, Protocol** protocol) {
  *protocol = nullptr;
  EFI_HANDLE device = nullptr;
  const EFI_STATUS status = boot_services().LocateDevicePath(&Protocol::guid, path, &device);
  return status == EFI_SUCCESS ? handle_protocol(device, protocol) : status;
}

// The handles that carry a protocol, in the firmware's order.
template <typename Protocol>
class handle_list {
 public:
  EFI_STATUS locate() {
    return boot_services().LocateHandleBuffer(ByProtocol, &Protocol::guid, nullptr, &count_, handles_.receive());
  }

  const EFI_HANDLE* begin() const { return handles_.get(); }
  const EFI_HANDLE* end() const { return handles_.get() + count_; }

 private:
  pool_block<EFI_HANDLE> handles_;
  size_t count_ = 0;
};

}  // namespace quarn
