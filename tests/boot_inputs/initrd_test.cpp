/*
 * Checks where the initrd is taken from and how it is handed on. An offer on the firmware's device
 * path is tried first, then the files named by the initrd= option; the data lands in pages whose
 * address and size are published as a configuration table. published_initrd follows that record
 * back to the bytes, so the tests compare what a reader of the table would find.
 */
#include "boot_inputs/initrd.h"

#include "command_line_options/stub_options.h"
#include "fake_firmware/fake_volume.h"
#include "firmware_support/log.h"

namespace quarn {
namespace {

// The limit is the last usable address, not the one after it, hence the minus one.
constexpr uint64_t hard_limit = fake_memory::ram_start + 8 * MiB - 1;

EFI_STATUS obtain(fake_firmware& firmware) { return initrd_obtain(&firmware.image, UINT64_MAX, hard_limit, nullptr); }

// No value means that no table was installed, which differs from an installed record of an empty
// initrd.
std::optional<bytes> published_initrd(const fake_firmware& firmware) {
  const auto* record = static_cast<const uint64_t*>(firmware.table(QUARN_EFI_INITRD_MEDIA_GUID));
  if (record == nullptr) return {};
  EXPECT_EQ(firmware.table_type(QUARN_EFI_INITRD_MEDIA_GUID), EfiLoaderData);
  // The record holds the address and then the size. The end may equal the limit plus one because
  // the limit is inclusive.
  EXPECT_LE(record[0] + record[1], hard_limit + 1);
  return bytes_at(record[0], record[1]);
}

TEST(initrd, the_offered_one_comes_before_the_option_and_is_measured) {
  const std::string from_firmware = "Loaded initrd from QUARN_EFI_INITRD_MEDIA_GUID device path";
  const std::string from_option = "Loaded initrd from command line option";
  const std::string measured = "Measured initrd data into PCR 9";
  const struct {
    // Without a value there is no offer at all. An empty offer still wins over the option: it is
    // published with size zero and not measured.
    std::optional<bytes> offered;
    // A failed page allocation for the offer makes the option's file the fallback, while a failed
    // LocateProtocol costs only the measurement.
    planned_failure failure;
    bytes expected;
    std::string console;
  } cases[] = {
      {"offered", {}, "offered", logged({from_firmware, measured})},
      {{}, {}, "file", logged({from_option, measured})},
      {"offered", {"AllocatePages", EFI_NOT_FOUND}, "file", logged({from_option, measured})},
      {"", {}, "", logged({from_firmware})},
      {"offered", {"LocateProtocol"}, "offered", logged({from_firmware})},
  };
  for (const auto& [offered, failure, expected, console] : cases) {
    fake_firmware firmware;
    log_threshold = log_threshold_debug;
    const fake_tpm tpm;
    const fake_volume own({{u"a", {"file"}}});
    const std::optional<fake_initrd_offer> offer(offered);
    firmware.set_load_options(u"initrd=a");
    firmware.fail(failure);

    initrd_publication published;
    EXPECT_EQ(initrd_obtain(&firmware.image, UINT64_MAX, hard_limit, &published), EFI_SUCCESS);
    EXPECT_EQ(published.record, firmware.table(QUARN_EFI_INITRD_MEDIA_GUID));
    EXPECT_EQ(published_initrd(firmware), expected);
    EXPECT_EQ(firmware.console(), console);
    // The row's own console text tells whether a measurement is due.
    ASSERT_EQ(tpm.measurements.size(), console.ends_with("PCR 9\n") ? 1U : 0U);
    for (const fake_measurement& measurement : tpm.measurements) EXPECT_EQ(measurement.data, expected);
  }
}

TEST(initrd, having_none_is_a_success) {
  fake_firmware firmware;
  EXPECT_EQ(obtain(firmware), EFI_SUCCESS);
  EXPECT_EQ(initrd_obtain(nullptr, UINT64_MAX, UINT64_MAX, nullptr), EFI_SUCCESS);

  firmware.set_load_options(u"initrd=a");  // But there is no file system.
  EXPECT_EQ(obtain(firmware), EFI_SUCCESS);

  const fake_initrd_offer offer("offered");
  // This beats both the offer and the option: the console below shows only the one error from the
  // call before.
  stub_options.initrd_off = true;
  EXPECT_EQ(obtain(firmware), EFI_SUCCESS);

  EXPECT_EQ(published_initrd(firmware), std::nullopt);
  EXPECT_EQ(firmware.console(), logged({"ERROR: Failed to handle fs_proto"}));
}

TEST(initrd, a_failure_is_logged_and_frees_all_the_pages_though_fewer_were_filled) {
  const struct {
    planned_failure failure;
    EFI_STATUS status;
    // The last hex digit of the logged status. UEFI errors have the top bit set, so
    // EFI_DEVICE_ERROR, 7, prints as 0x8000000000000007 and EFI_NOT_FOUND, 14, ends in e.
    const char* number;
    // The size query is expected to answer that the buffer is too small; plain success at that
    // point counts as a load error.
    EFI_STATUS probe_status = EFI_BUFFER_TOO_SMALL;
    EFI_STATUS load_status = EFI_SUCCESS;
    // Far more than the few bytes that the offer delivers, so a release that went by the loaded
    // size would leave pages behind.
    size_t probed_size = 200 * KiB;
  } cases[] = {
      {{"LocateDevicePath"}, EFI_DEVICE_ERROR, "7"},
      {{"HandleProtocol"}, EFI_DEVICE_ERROR, "7"},
      {{}, EFI_LOAD_ERROR, "1", EFI_SUCCESS},
      {{"AllocatePages", EFI_OUT_OF_RESOURCES}, EFI_OUT_OF_RESOURCES, "9"},
      {{"AllocatePages", EFI_NOT_FOUND}, EFI_NOT_FOUND, "e"},  // Offered, and the options name no other.
      {{}, EFI_LOAD_ERROR, "1", EFI_BUFFER_TOO_SMALL, EFI_NOT_FOUND},
      {{}, EFI_LOAD_ERROR, "1", EFI_BUFFER_TOO_SMALL, EFI_SUCCESS, 5},  // It reports more than it announced.
      {{"AllocatePool"}, EFI_DEVICE_ERROR, "7"},
      {{"InstallConfigurationTable"}, EFI_DEVICE_ERROR, "7"},
  };
  for (const auto& [failure, status, number, probe_status, load_status, probed_size] : cases) {
    SCOPED_TRACE(failure.call);
    fake_firmware firmware;
    fake_initrd_offer offer("only a few bytes");
    offer.probed_size = probed_size;
    offer.probe_status = probe_status;
    offer.load_status = load_status;
    firmware.fail(failure);
    EXPECT_EQ(obtain(firmware), status);
    EXPECT_EQ(published_initrd(firmware), std::nullopt);
    EXPECT_EQ(firmware.console(), logged({"ERROR: Failed to load initrd: 0x800000000000000" + std::string(number)}));
  }
}

}  // namespace
}  // namespace quarn
