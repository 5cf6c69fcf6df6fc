// The firmware under every host test.
//
// Constructing one gives the stub a fresh machine and fresh settings. It is strict: a bad free, a boot service after
// the exit, or anything still held or open when it is destroyed, fails the test. What an installed configuration table
// accounts for counts as handed over, and so does everything once boot services have ended.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_firmware/bytes.h"
#include "fake_firmware/fake_memory.h"
#include "uefi/loaded_image.h"
#include "uefi/system_table.h"

namespace quarn {

using testing::ElementsAre;
using testing::IsEmpty;

// What the console shows for levelled messages with these lines.
std::string logged(std::initializer_list<std::string> lines);

struct fake_handle {
  std::vector<std::pair<EFI_GUID, void*>> protocols;
  bytes device_path;  // Without the end node.
  std::function<void()> on_disconnect;

  template <typename Protocol>
  void add(Protocol* protocol) {
    protocols.emplace_back(Protocol::guid, protocol);
  }
};

struct fake_variable {
  EFI_GUID vendor;
  bytes value;
  uint32_t attributes = 6;  // Boot-service and runtime access.
};

// The `occurrence`-th call of that name from now on, or every one for 0, answers `status` and does nothing else.
// Calls that give something back still take it.
struct planned_failure {
  std::string call;
  EFI_STATUS status = EFI_DEVICE_ERROR;
  int occurrence = 1;
};

class fake_firmware {
 public:
  fake_firmware();
  ~fake_firmware();
  fake_firmware(const fake_firmware&) = delete;
  fake_firmware& operator=(const fake_firmware&) = delete;

  static fake_firmware& current();

  // Serves a fallible call: records it, and either fails it as planned or runs `body`.
  static EFI_STATUS serve(const char* call, const std::function<EFI_STATUS()>& body);
  // The same for a call that gives something back. `body` always runs.
  static EFI_STATUS serve_release(const char* call, const std::function<void()>& body);

  void fail(const planned_failure& failure) { failures_.push_back(failure); }
  // Fails the call that will be calls[index], whichever it is.
  void fail_call_at(size_t index, EFI_STATUS status) { failure_by_index_ = {index, status}; }
  size_t count(const std::string& call) const;

  fake_handle& new_handle() { return handles_.emplace_back(); }
  void set_load_options(const std::u16string& text);  // No terminator is added.

  void install_table(const EFI_GUID& guid, void* table);
  void* table(const EFI_GUID& guid) const;
  // A table's whole pool block; empty if there is no such table.
  bytes table_bytes(const EFI_GUID& guid) const;
  EFI_MEMORY_TYPE table_type(const EFI_GUID& guid) const { return memory.pool.at(table(guid)).type; }

  // What the stub holds that no table accounts for.
  std::vector<size_t> loose_pool_sizes() const;
  std::vector<fake_region> loose_pages() const;

  // The console's text, with CR LF as '\n' and only the low byte of each unit.
  std::string console() const;

  bool boot_services_ended() const { return system_table.BootServices == nullptr; }

  fake_memory memory;
  EFI_SYSTEM_TABLE system_table = {};
  EFI_LOADED_IMAGE_PROTOCOL image = {};
  EFI_HANDLE image_handle = nullptr;
  std::map<std::u16string, fake_variable> variables;
  std::optional<CHAR16> key_pressed;
  std::function<void()> before_exit;  // An event that fires as ExitBootServices begins.

  std::vector<std::string> calls;  // The fallible ones, in order.
  std::vector<std::u16string> console_writes;
  size_t copies_and_fills = 0;
  uint64_t microseconds_waited = 0;
  int open_objects = 0;              // Events and files.
  std::optional<bytes> virtual_map;  // As SetVirtualAddressMap accepted it.

 private:
  EFI_STATUS begin_call(const std::string& call);
  void provide_memory_services();
  void provide_protocol_services();
  void provide_event_services();
  void provide_exit_and_tables();
  void provide_runtime_services();
  void provide_console();

  EFI_BOOT_SERVICES boot_services_ = {};
  EFI_RUNTIME_SERVICES runtime_services_ = {};
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL input_ = {};
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL output_ = {};
  std::deque<fake_handle> handles_;
  std::vector<EFI_CONFIGURATION_TABLE> tables_;
  std::vector<CHAR16> load_options_;
  std::optional<uint64_t> timer_;
  std::vector<planned_failure> failures_;
  std::optional<std::pair<size_t, EFI_STATUS>> failure_by_index_;
};

}  // namespace quarn
