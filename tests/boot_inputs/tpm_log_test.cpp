/*
 * Checks the event log table that tpm_log_table_publish installs, by spelling out logs and the
 * expected table byte by byte. A fake TPM or confidential guest hands over a log with the address
 * of its last event, and published runs the code and reads the table back. The tests cover where
 * the copy ends, which log is chosen, and failures, after which no table may be left.
 */
#include "boot_inputs/tpm_log.h"

#include "fake_firmware/fake_devices.h"

namespace quarn {
namespace {

// Puts 32 bytes ahead of the data: PCR, type, a 20-byte digest and, at offset 28, the data size.
bytes legacy_event(uint32_t type, const bytes& data) {
  return le(0, 4) + le(type, 4) + zeros(20) + le(data.size(), 4) + data;
}

// Lists SHA-1 and SHA-256.
bytes header_event() {
  // The signature's final NUL is at offset 47 and the algorithm count at 56. An entry holds the
  // algorithm in its low half and the digest size in its high half: 0x00140004 is algorithm 4 with
  // 20 bytes.
  return legacy_event(3, "Spec ID Event03" + zeros(9) + le(2, 4) + le(0x00140004, 4) + le(0x0020000B, 4) + zeros(1));
}

bytes agile_event(const bytes& data, uint32_t type = 6) {
  // The digest count is at offset 8, the second algorithm at 46, the data size at 68 and the data
  // at 72. The rows that damage an event rely on these offsets.
  return le(9, 4) + le(type, 4) + le(2, 4) + le(0xB, 2) + pattern(32) + le(4, 2) + pattern(20) + le(data.size(), 4) +
         data;
}

bytes with(bytes original, size_t offset, const bytes& change) {
  return original.replace(offset, change.size(), change);
}

fake_event_log log_of(const bytes& earlier, const bytes& last) {
  return {earlier + last + "unused space", earlier.size()};
}

bytes table_of(const bytes& log, uint8_t format, size_t final_events_length = 0) {
  // The log begins at offset 9, right after the one-byte format. Three zeros at the end bring the
  // table to 12 bytes plus the log.
  return le(log.size(), 4) + le(final_events_length, 4) + le(format, 1) + log + zeros(3);
}

bytes published(const fake_firmware& firmware) {
  tpm_log_table_publish();
  return firmware.table_bytes(TPM_LOG_TABLE_GUID);
}

TEST(tpm_log, is_copied_to_the_end_of_the_last_event_that_can_be_sized) {
  const bytes head = header_event() + agile_event("first");
  const bytes last = agile_event("last one");
  // Where last_is_copied is false, the table must stop after the earlier events. In the row whose
  // size wraps, 72 + 0xFFFFFFF0 would come to a plausible 56 in 32 bits.
  const struct {
    const char* what;
    bytes earlier, last;
    bool last_is_copied = false;
  } cases[] = {
      {"sound", head, last, true},
      {"no data", head, agile_event(""), true},
      {"neither type nor data", head, agile_event("", 0)},
      {"digest count", head, with(last, 8, "\1")},
      {"unlisted algorithm", head, with(last, 46, "\x0C")},
      {"size wraps", head, with(last, 68, le(0xFFFFFFF0, 4))},
      {"header's PCR", with(head, 0, "\1"), last},
      {"header's type", with(head, 4, "\4"), last},
      {"header's digest", with(head, 27, "\1"), last},
      {"header's signature", with(head, 47, "x"), last},
      {"no algorithms", with(head, 56, zeros(1)), with(last, 8, zeros(1))},
  };
  for (const auto& row : cases) {
    fake_firmware firmware;
    fake_tpm tpm;
    tpm.logs[2] = log_of(row.earlier, row.last);
    EXPECT_EQ(published(firmware), table_of(row.earlier + (row.last_is_copied ? row.last : ""), 2)) << row.what;
    EXPECT_EQ(firmware.table_type(TPM_LOG_TABLE_GUID), EfiACPIReclaimMemory);
  }
}

TEST(tpm_log, comes_from_the_best_source_with_that_sources_final_events) {
  fake_firmware firmware;
  const bytes event = agile_event("event");
  const bytes legacy = legacy_event(1, "legacy");
  // The guest's table counts one event of two. The TPM's counts 2^32, of which the third cannot be sized.
  bytes guest_final = le(1, 8) + le(1, 8) + event + event;
  bytes tpm_final = le(1, 8) + le(4 * GiB, 8) + event + event + agile_event("", 0) + event;
  firmware.install_table(EFI_CC_FINAL_EVENTS_TABLE_GUID, guest_final.data());
  firmware.install_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID, tpm_final.data());
  // Withdraws and frees the table after comparing it, so that the next step starts without one.
  // The pointer has to be fetched before the entry is removed.
  const auto expect_table = [&](const bytes& expected) {
    EXPECT_EQ(published(firmware), expected);
    void* table = firmware.table(TPM_LOG_TABLE_GUID);
    firmware.install_table(TPM_LOG_TABLE_GUID, nullptr);
    if (table != nullptr) firmware.memory.free_pool(table);
  };
  expect_table("");

  fake_cc_guest guest;
  guest.logs[2] = log_of(header_event(), event);
  expect_table(table_of(header_event() + event, 2, event.size()));

  fake_tpm tpm;  // Even one without a log takes the guest's place.
  expect_table("");

  tpm.logs[1] = log_of(legacy, legacy);
  expect_table(table_of(legacy + legacy, 1));

  tpm.logs[2] = {};  // At location 0.
  expect_table(table_of(legacy + legacy, 1));

  // With a location but no last event, the log counts as present and empty, so the two final
  // events are still reported.
  tpm.logs[2] = {header_event(), std::nullopt};
  expect_table(table_of("", 2, 2 * event.size()));
  EXPECT_EQ(firmware.console(), "");
}

TEST(tpm_log, a_failure_or_an_impossible_length_leaves_no_table) {
  const std::string no_memory = logged({"ERROR: Unable to allocate memory for event log"});
  const struct {
    // Goes into the second event's size field. With UINT32_MAX - 16 the log would take 64 +
    // 4294967279 = 4294967343 bytes, more than 32 bits can hold, so no allocation may be tried.
    uint32_t last_event_size;
    std::string failing, console;
    size_t allocations = 1;
    uint64_t last_event = 32;
  } cases[] = {
      {0, "AllocatePool", no_memory},          {0, "InstallConfigurationTable", ""},
      {UINT32_MAX - 64 - 4, "", no_memory},     // Only adding the table's 12 bytes overflows.
      {UINT32_MAX - 16, "", no_memory, 0},      // A machine with that much memory would grant it.
      {0, "", no_memory, 0, uint64_t{0} - 32},  // Before the log's start.
  };
  for (const auto& [last_event_size, failing, console, allocations, last_event] : cases) {
    fake_firmware firmware;
    fake_tpm tpm;
    tpm.logs[1] = log_of(legacy_event(1, ""), with(legacy_event(1, ""), 28, le(last_event_size, 4)));
    tpm.logs[1].last_event = last_event;
    firmware.fail({failing});
    EXPECT_EQ(published(firmware), "");
    EXPECT_EQ(firmware.console(), console);
    EXPECT_EQ(firmware.count("AllocatePool"), allocations);
  }
}

}  // namespace
}  // namespace quarn
