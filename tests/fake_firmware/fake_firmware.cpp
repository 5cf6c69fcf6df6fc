/*
 * Fills in UEFI service tables with lambdas that reach the one live object through a file-level
 * pointer. Fallible services go through serve or serve_release, which record the name, check the
 * side of the exit and apply any planned failure; CopyMem and SetMem only count. Changes to
 * memory, tables or the console move the map key, and ExitBootServices refuses a key that is out
 * of date. Nulling the boot services pointer there is what marks the exit for every later check.
 * The destructor then judges what was left behind.
 */
#include "fake_firmware/fake_firmware.h"

#include <algorithm>
#include <cstring>

#include "boot_inputs/initrd.h"
#include "boot_inputs/named_file.h"
#include "command_line_options/framebuffer_option.h"
#include "command_line_options/stub_options.h"
#include "fake_firmware/fake_image.h"
#include "fake_firmware/fake_processor.h"
#include "firmware_support/firmware.h"
#include "firmware_support/log.h"
#include "image_loader/decompression.h"

namespace quarn {
namespace {

// The services are plain function pointers and cannot capture an object, so they find it here. A
// second live object cannot overwrite this: its memory member is constructed before the
// constructor body runs and throws because the RAM range is already mapped.
fake_firmware* instance;

// What loading the image afresh would do.
void reset_stub() {
  // These globals outlive a test within one process, so a setting left out here would leak into
  // the next test. The image inputs are cleared too, so a test has to fill them after constructing
  // the firmware.
  log_threshold = log_threshold_default;
  stub_options = {};
  framebuffer_option = {};
  device_path_from_text_cache = nullptr;
  decompression_workspace = 0;
  decompression_workspace_size = 0;
  fake_image = {};
  fake_processor = {};
}

// An empty result means that the handle lacks the protocol, which stays distinct from a protocol
// registered with a null interface.
std::optional<void*> find_protocol(const fake_handle& handle, const EFI_GUID& guid) {
  for (const auto& [candidate, interface] : handle.protocols) {
    if (candidate == guid) return interface;
  }
  return {};
}

// Gathers the raw bytes of the nodes so that paths can be compared by prefix. A node shorter than
// its own header also ends the walk, because a length of zero would never advance.
bytes nodes_before_end(const EFI_DEVICE_PATH_PROTOCOL* path) {
  bytes nodes;
  for (const auto* node = path; node->Type != END_DEVICE_PATH_TYPE && node->Length >= sizeof(*node);
       node = pointer_to<EFI_DEVICE_PATH_PROTOCOL>(address_of(node) + node->Length)) {
    nodes += bytes_at(node, node->Length);
  }
  return nodes;
}

}  // namespace

std::string logged(std::initializer_list<std::string> lines) {
  std::string text;
  // The lines "a" and "b" become "EFI stub: a" and "EFI stub: b", each ended by a bare newline,
  // which matches console() once it has dropped the carriage returns.
  for (const std::string& line : lines) text += "EFI stub: " + line + "\n";
  return text;
}

fake_firmware::fake_firmware() {
  instance = this;
  reset_stub();
  provide_memory_services();
  provide_protocol_services();
  provide_event_services();
  provide_exit_and_tables();
  provide_runtime_services();
  provide_console();
  system_table.BootServices = &boot_services_;
  system_table.RuntimeServices = &runtime_services_;
  firmware_system_table = &system_table;

  // Handles live in a deque, so adding more at the end leaves earlier ones in place. With a
  // vector, image_handle and DeviceHandle could dangle after the next new_handle().
  fake_handle& handle = new_handle();
  handle.add(&image);
  image_handle = &handle;
  image.DeviceHandle = &new_handle();
}

fake_firmware::~fake_firmware() {
  // Events and files are checked even after the exit, unlike pool and pages, which then count as
  // handed over.
  EXPECT_EQ(open_objects, 0) << "an event or a file was left open";
  if (!boot_services_ended()) {
    EXPECT_THAT(loose_pool_sizes(), IsEmpty()) << "pool memory was leaked";
    EXPECT_THAT(loose_pages(), IsEmpty()) << "pages were leaked";
  }
  firmware_system_table = nullptr;
  instance = nullptr;
}

// Valid only while a fake_firmware exists, as the pointer is null after destruction.
fake_firmware& fake_firmware::current() { return *instance; }

EFI_STATUS fake_firmware::begin_call(const std::string& call) {
  // SetVirtualAddressMap must come after the exit and every other recorded call before it,
  // including the variable services. A breach is reported but the call still goes on.
  EXPECT_EQ(boot_services_ended(), call == "SetVirtualAddressMap") << call << " on the wrong side of the exit";
  EFI_STATUS status = EFI_SUCCESS;
  // The size is read before this call is recorded, so it equals the index the call is about to
  // get: after three calls, a failure set for index 3 hits this one.
  if (failure_by_index_ && failure_by_index_->first == calls.size()) status = failure_by_index_->second;
  calls.push_back(call);

  // Every plan for this name is stepped on each call, and the last one that fires decides the
  // status. An occurrence of 3 drops to 2, then to 1, and fails the third call; 0 fires each time.
  for (planned_failure& failure : failures_) {
    if (failure.call != call) continue;
    if (failure.occurrence == 0 || failure.occurrence == 1) status = failure.status;
    // An empty name matches no service, so the plan is spent without erasing from the vector
    // during the loop.
    if (failure.occurrence == 1) failure.call.clear();
    if (failure.occurrence > 1) --failure.occurrence;
  }
  return status;
}

// A planned failure skips the body, so outputs and state stay untouched, as if the service had
// refused at once.
EFI_STATUS fake_firmware::serve(const char* call, const std::function<EFI_STATUS()>& body) {
  const EFI_STATUS planned = instance->begin_call(call);
  return planned != EFI_SUCCESS ? planned : body();
}

// The body runs whatever the plan says, so a planned failure changes only the status. Otherwise a
// failed release would also show up as a leak in the destructor.
EFI_STATUS fake_firmware::serve_release(const char* call, const std::function<void()>& body) {
  const EFI_STATUS planned = instance->begin_call(call);
  body();
  return planned;
}

size_t fake_firmware::count(const std::string& call) const {
  return static_cast<size_t>(std::ranges::count(calls, call));
}

void fake_firmware::set_load_options(const std::u16string& text) {
  load_options_ = std::vector<CHAR16>(text.begin(), text.end());  // Exactly as long, so that an overrun shows.
  image.LoadOptions = load_options_.data();
  // The size is in bytes: five characters give 10.
  image.LoadOptionsSize = static_cast<uint32_t>(text.size() * sizeof(CHAR16));
}

void fake_firmware::install_table(const EFI_GUID& guid, void* table) {
  // Any entry with the same GUID goes first, so a GUID appears at most once. A null table
  // therefore only removes, and table() returns null only when there is no entry.
  std::erase_if(tables_, [&](const EFI_CONFIGURATION_TABLE& entry) { return entry.VendorGuid == guid; });
  if (table != nullptr) tables_.push_back({guid, table});
  // The vector may have moved or changed length, so the pointer and the count in the system table
  // are both set again.
  system_table.ConfigurationTable = tables_.data();
  system_table.NumberOfTableEntries = tables_.size();
  ++memory.map_key;
}

void* fake_firmware::table(const EFI_GUID& guid) const {
  const auto entry = std::ranges::find(tables_, guid, &EFI_CONFIGURATION_TABLE::VendorGuid);
  return entry != tables_.end() ? entry->VendorTable : nullptr;
}

bytes fake_firmware::table_bytes(const EFI_GUID& guid) const {
  void* block = table(guid);
  // The size comes from the pool's records, so the table must be the start of a live pool block;
  // at() throws otherwise.
  return block != nullptr ? bytes_at(block, memory.pool.at(block).size) : "";
}

std::vector<size_t> fake_firmware::loose_pool_sizes() const {
  std::vector<size_t> sizes;
  for (const auto& [block, entry] : memory.pool) {
    // A block is accounted for only if a table entry points at its very start.
    if (std::ranges::count(tables_, block, &EFI_CONFIGURATION_TABLE::VendorTable) == 0) sizes.push_back(entry.size);
  }
  return sizes;
}

std::vector<fake_region> fake_firmware::loose_pages() const {
  std::vector<fake_region> blocks = memory.allocated_pages();
  const auto* initrd = static_cast<const initrd_location*>(table(QUARN_EFI_INITRD_MEDIA_GUID));
  // The initrd's pages are held indirectly: the installed table is a small record that names them.
  // A length of zero names no pages, so nothing is excused.
  if (initrd != nullptr && initrd->initrd_length != 0) {
    // The block must start exactly at the initrd but may be longer, since pages round up: 5000
    // bytes occupy 8192.
    const size_t found = std::erase_if(blocks, [&](const fake_region& block) {
      return block.start == initrd->initrd_start && block.size >= initrd->initrd_length;
    });
    EXPECT_EQ(found, 1U) << "the initrd table points at pages that are not allocated";
  }
  return blocks;
}

std::string fake_firmware::console() const {
  std::string text;
  for (const std::u16string& write : console_writes) {
    for (const CHAR16 unit : write) {
      if (unit != u'\r') text += static_cast<char>(unit);
    }
  }
  return text;
}

void fake_firmware::provide_memory_services() {
  boot_services_.AllocatePages = [](EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, size_t pages, uint64_t* address) {
    return serve("AllocatePages", [&] { return instance->memory.allocate_pages(how, type, pages, address); });
  };
  boot_services_.FreePages = [](uint64_t address, size_t pages) {
    return serve_release("FreePages", [&] { instance->memory.free_pages(address, pages); });
  };
  boot_services_.GetMemoryMap = [](size_t* size, void* map, size_t* key, size_t* descriptor_size, uint32_t* version) {
    // The descriptor size and version are written even when the buffer turns out too small, so the
    // caller can plan its next one.
    return serve("GetMemoryMap", [&] {
      *descriptor_size = fake_memory::descriptor_size;
      *version = fake_memory::descriptor_version;
      return instance->memory.get_map(size, map, key);
    });
  };
  boot_services_.AllocatePool = [](EFI_MEMORY_TYPE type, size_t size, void** block) {
    return serve("AllocatePool", [&] {
      *block = instance->memory.allocate_pool(type, size);
      return *block != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
    });
  };
  boot_services_.FreePool = [](void* block) {
    return serve_release("FreePool", [&] {
      // A table has to be removed or replaced before its block is freed, or the system table would
      // point at freed memory.
      for (const auto& entry : instance->tables_) EXPECT_NE(entry.VendorTable, block) << "an installed table was freed";
      instance->memory.free_pool(block);
    });
  };
  // CopyMem and SetMem return nothing and cannot fail, so they stay out of calls and do not shift
  // the indexes that fail_call_at uses. The move, rather than a copy, allows overlapping buffers.
  boot_services_.CopyMem = [](void* destination, const void* source, size_t size) {
    EXPECT_FALSE(instance->boot_services_ended());
    ++instance->copies_and_fills;
    std::memmove(destination, source, size);
  };
  boot_services_.SetMem = [](void* buffer, size_t size, uint8_t value) {
    EXPECT_FALSE(instance->boot_services_ended());
    ++instance->copies_and_fills;
    std::memset(buffer, value, size);
  };
}

void fake_firmware::provide_protocol_services() {
  boot_services_.HandleProtocol = [](EFI_HANDLE handle, const EFI_GUID* guid, void** interface) {
    return serve("HandleProtocol", [&] {
      const std::optional<void*> found = find_protocol(*static_cast<fake_handle*>(handle), *guid);
      *interface = found.value_or(nullptr);
      return found ? EFI_SUCCESS : EFI_UNSUPPORTED;
    });
  };
  boot_services_.LocateProtocol = [](const EFI_GUID* guid, void*, void** interface) {
    return serve("LocateProtocol", [&] {
      // The first handle in creation order that has the protocol wins, so the order in which a
      // test adds handles matters.
      const auto handle =
          std::ranges::find_if(instance->handles_, [&](auto& each) { return !!find_protocol(each, *guid); });
      if (handle == instance->handles_.end()) return EFI_NOT_FOUND;
      *interface = *find_protocol(*handle, *guid);
      return EFI_SUCCESS;
    });
  };
  boot_services_.LocateHandleBuffer = [](EFI_LOCATE_SEARCH_TYPE, const EFI_GUID* guid, void*, size_t* count,
                                         EFI_HANDLE** buffer) {
    return serve("LocateHandleBuffer", [&] {
      bytes found;
      // The handles are joined as raw pointer bytes, so the count is the byte length divided by
      // the pointer size: three handles make 24 bytes. The array is a pool block that the caller
      // must free, but its allocation is not recorded as a call.
      for (const fake_handle& handle : instance->handles_) {
        if (find_protocol(handle, *guid)) found += le(address_of(&handle), sizeof(EFI_HANDLE));
      }
      if (found.empty()) return EFI_NOT_FOUND;
      *count = found.size() / sizeof(EFI_HANDLE);
      *buffer = static_cast<EFI_HANDLE*>(instance->memory.pool_copy(found));
      return EFI_SUCCESS;
    });
  };
  boot_services_.LocateDevicePath = [](const EFI_GUID* guid, const EFI_DEVICE_PATH_PROTOCOL** path,
                                       EFI_HANDLE* device) {
    return serve("LocateDevicePath", [&] {
      for (fake_handle& handle : instance->handles_) {
        // The first handle whose nodes begin the path wins, and the path then moves past them,
        // leaving the rest for the caller. A handle with an empty device path matches any path and
        // consumes nothing.
        if (!find_protocol(handle, *guid) || !nodes_before_end(*path).starts_with(handle.device_path)) continue;
        *path = pointer_to<EFI_DEVICE_PATH_PROTOCOL>(address_of(*path) + handle.device_path.size());
        *device = &handle;
        return EFI_SUCCESS;
      }
      return EFI_NOT_FOUND;
    });
  };
  boot_services_.DisconnectController = [](EFI_HANDLE handle, EFI_HANDLE, EFI_HANDLE) {
    return serve("DisconnectController", [&] {
      // The hook must be set on any handle that gets disconnected, as calling an empty
      // std::function throws.
      static_cast<fake_handle*>(handle)->on_disconnect();
      ++instance->memory.map_key;
      return EFI_SUCCESS;
    });
  };
}

void fake_firmware::provide_event_services() {
  boot_services_.CreateEvent = [](uint32_t type, size_t, EFI_EVENT_NOTIFY, void*, EFI_EVENT* event) {
    return serve("CreateEvent", [&] {
      EXPECT_EQ(type, EVT_TIMER);
      // There is a single timer, so every event created is the same address; the count is what
      // reveals one left open.
      ++instance->open_objects;
      *event = &instance->timer_;
      return EFI_SUCCESS;
    });
  };
  boot_services_.SetTimer = [](EFI_EVENT, EFI_TIMER_DELAY, uint64_t hundreds_of_nanoseconds) {
    return serve("SetTimer", [&] {
      // Kept in microseconds: 50,000,000 units of 100 ns become 5,000,000, or five seconds.
      instance->timer_ = hundreds_of_nanoseconds / 10;
      return EFI_SUCCESS;
    });
  };
  boot_services_.WaitForEvent = [](size_t count, EFI_EVENT* events, size_t* index) {
    return serve("WaitForEvent", [&] {
      // A pending key wins at once and no time passes. Otherwise the timer is taken to have run
      // its full period, which is added to the total without sleeping; SetTimer must have been
      // called by then.
      EFI_EVENT signalled = instance->key_pressed ? instance->input_.WaitForKey : &instance->timer_;
      if (!instance->key_pressed) instance->microseconds_waited += instance->timer_.value();
      *index = static_cast<size_t>(std::find(events, events + count, signalled) - events);
      EXPECT_LT(*index, count) << "this wait would never end";
      return EFI_SUCCESS;
    });
  };
  boot_services_.CloseEvent = [](EFI_EVENT event) {
    return serve_release("CloseEvent", [&] {
      EXPECT_EQ(event, &instance->timer_);
      --instance->open_objects;
    });
  };
  boot_services_.Stall = [](size_t microseconds) {
    return serve("Stall", [&] {
      instance->microseconds_waited += microseconds;
      return EFI_SUCCESS;
    });
  };
}

void fake_firmware::provide_exit_and_tables() {
  boot_services_.InstallConfigurationTable = [](const EFI_GUID* guid, void* table) {
    return serve("InstallConfigurationTable", [&] {
      instance->install_table(*guid, table);
      return EFI_SUCCESS;
    });
  };
  boot_services_.ExitBootServices = [](EFI_HANDLE handle, size_t key) {
    return serve("ExitBootServices", [&] {
      EXPECT_EQ(handle, instance->image_handle);
      // Runs before the key is compared, so a hook that changes memory makes the key out of date.
      // It runs again on each attempt that gets this far.
      if (instance->before_exit) instance->before_exit();
      // Nothing has been torn down yet, so the caller can fetch a new map and try again.
      if (key != instance->memory.map_key) return EFI_INVALID_PARAMETER;
      instance->system_table.BootServices = nullptr;
      instance->system_table.ConIn = nullptr;
      instance->system_table.ConOut = nullptr;
      return EFI_SUCCESS;
    });
  };
}

void fake_firmware::provide_runtime_services() {
  runtime_services_.GetVariable = [](const CHAR16* name, const EFI_GUID* vendor, uint32_t* attributes, size_t* size,
                                     void* data) {
    return serve("GetVariable", [&] {
      const auto entry = instance->variables.find(name);
      if (entry == instance->variables.end() || entry->second.vendor != *vendor) return EFI_NOT_FOUND;
      const bytes& value = entry->second.value;
      // The exchange stores the needed size and yields the caller's capacity in one step. A
      // capacity of 0 for a one-byte value sets the size to 1 and reports the buffer as too small,
      // leaving data and attributes alone.
      if (std::exchange(*size, value.size()) < value.size()) return EFI_BUFFER_TOO_SMALL;
      value.copy(static_cast<char*>(data), value.size());
      if (attributes != nullptr) *attributes = entry->second.attributes;
      return EFI_SUCCESS;
    });
  };
  runtime_services_.SetVariable = [](const CHAR16* name, const EFI_GUID* vendor, uint32_t attributes, size_t size,
                                     const void*) {
    return serve("SetVariable", [&] {
      EXPECT_TRUE(attributes == 0 && size == 0) << "the stub only ever deletes";
      // The variable must exist, as at() throws for an unknown name.
      EXPECT_TRUE(instance->variables.at(name).vendor == *vendor);
      instance->variables.erase(name);
      return EFI_SUCCESS;
    });
  };
  runtime_services_.SetVirtualAddressMap = [](size_t size, size_t descriptor_size, uint32_t version, void* map) {
    return serve("SetVirtualAddressMap", [&] {
      EXPECT_EQ(descriptor_size, fake_memory::descriptor_size);
      EXPECT_EQ(version, fake_memory::descriptor_version);
      instance->virtual_map = bytes_at(map, size);
      return EFI_SUCCESS;
    });
  };
}

void fake_firmware::provide_console() {
  output_.OutputString = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const CHAR16* text) {
    return serve("OutputString", [&] {
      // Because the map key moves below, a message printed between GetMemoryMap and
      // ExitBootServices makes the exit fail with an out-of-date key.
      instance->console_writes.emplace_back(text);
      ++instance->memory.map_key;  // A real console may allocate.
      return EFI_SUCCESS;
    });
  };
  input_.ReadKeyStroke = [](EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, EFI_INPUT_KEY* key) {
    // Taking the key also clears it, so one press is read once. A key must be pending, since
    // value() throws on an empty optional.
    return serve("ReadKeyStroke", [&] {
      *key = {0, std::exchange(instance->key_pressed, std::nullopt).value()};
      return EFI_SUCCESS;
    });
  };
  // Only the address serves as the event; WaitForEvent looks for it in the caller's list.
  input_.WaitForKey = &key_pressed;
  system_table.ConOut = &output_;
  system_table.ConIn = &input_;
}

}  // namespace quarn
