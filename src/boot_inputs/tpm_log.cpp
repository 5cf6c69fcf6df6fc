/*
 * Finds the firmware's event log, works out its length and installs a copy as a configuration
 * table. find_log settles the format and the start address; the length functions then size the
 * last event of that log and walk the final-events table. For crypto-agile events both rely on
 * agile_event_size, which needs the header event at the start of the log to know how long each
 * digest is. If there is no log or its length does not fit, nothing is published.
 */
#include "boot_inputs/tpm_log.h"

#include "firmware_support/arithmetic.h"
#include "firmware_support/config_table.h"
#include "firmware_support/log.h"
#include "firmware_support/memory.h"
#include "firmware_support/pool_block.h"
#include "firmware_support/protocols.h"
#include "firmware_support/strings.h"
#include "uefi/cc_measurement.h"
#include "uefi/tcg2.h"
#include "uefi/tcg_event_log.h"

namespace quarn {
namespace {

struct firmware_log {
  uint32_t format = 0;
  EFI_PHYSICAL_ADDRESS start = 0;       // 0: there is no log.
  EFI_PHYSICAL_ADDRESS last_event = 0;  // 0: the log is empty.
  const EFI_TCG2_FINAL_EVENTS_TABLE* final_events = nullptr;
};

template <typename Protocol>
firmware_log request_log(Protocol* protocol, uint32_t format) {
  firmware_log log = {.format = format};
  BOOLEAN truncated = 0;  // A truncated log is still worth having.
  const EFI_STATUS status = protocol->GetEventLog(protocol, format, &log.start, &log.last_event, &truncated);
  // On failure the outputs are discarded, so that `start` is 0 for the callers.
  return status == EFI_SUCCESS ? log : firmware_log{};
}

firmware_log with_final_events(firmware_log log, const EFI_GUID& table) {
  log.final_events = static_cast<const EFI_TCG2_FINAL_EVENTS_TABLE*>(config_table_find(table));
  return log;
}

firmware_log find_log() {
  if (EFI_TCG2_PROTOCOL * tcg2; locate_protocol(&tcg2) == EFI_SUCCESS) {
    const firmware_log agile = request_log(tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2);
    if (agile.start != 0) return with_final_events(agile, EFI_TCG2_FINAL_EVENTS_TABLE_GUID);
    // No final events go with this format: their table holds crypto-agile events, which this log
    // has no header to size.
    return request_log(tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2);
  }
  if (EFI_CC_MEASUREMENT_PROTOCOL * cc; locate_protocol(&cc) == EFI_SUCCESS) {
    return with_final_events(request_log(cc, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2), EFI_CC_FINAL_EVENTS_TABLE_GUID);
  }
  return {};
}

// Null unless the log begins with the header event of a crypto-agile log.
const TCG_EfiSpecIDEventStruct* agile_header_of(const void* log_start) {
  const auto* first = static_cast<const TCG_PCR_EVENT*>(log_start);
  // The header event itself has the older fixed layout, with PCR 0, no action and an all-zero
  // digest.
  if (first->PCRIndex != 0 || first->EventType != EV_NO_ACTION) return nullptr;
  for (const uint8_t byte : first->Digest) {
    if (byte != 0) return nullptr;
  }

  const auto* header = reinterpret_cast<const TCG_EfiSpecIDEventStruct*>(first->Event);
  return memcmp(header->signature, "Spec ID Event03", sizeof(header->signature)) == 0 ? header : nullptr;
}

const TCG_EfiSpecIdEventAlgorithmSize* find_algorithm(const TCG_EfiSpecIDEventStruct& header, uint16_t id) {
  for (uint32_t i = 0; i < header.numberOfAlgorithms; ++i) {
    if (header.digestSizes[i].algorithmId == id) return &header.digestSizes[i];
  }
  return nullptr;
}

// The firmware tells only where the last event begins. The result may be too large for the table's field.
uint64_t log_length_of(const firmware_log& log) {
  if (log.last_event == 0) return 0;
  if (log.last_event < log.start) return UINT64_MAX;

  // With a start of 0x1000 and a last event at 0x1400 this is 1024; a last event of 82 bytes makes
  // the log 1106 long.
  const uint64_t before_last = log.last_event - log.start;
  if (log.format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2) {
    return before_last + agile_event_size(pointer_to(log.last_event), pointer_to(log.start));
  }
  return before_last + sizeof(TCG_PCR_EVENT) + pointer_to<TCG_PCR_EVENT>(log.last_event)->EventSize;
}

uint32_t final_events_length_of(const firmware_log& log) {
  if (log.final_events == nullptr) return 0;

  uint32_t length = 0;
  for (uint64_t i = 0; i < log.final_events->NumberOfEvents; ++i) {
    const uint32_t size = agile_event_size(log.final_events->Events + length, pointer_to(log.start));
    // Without a size the next event cannot be found, so the length so far is the result.
    if (size == 0) break;
    length += size;
  }
  return length;
}

}  // namespace

uint32_t agile_event_size(const void* event, const void* log_start) {
  const TCG_EfiSpecIDEventStruct* header = agile_header_of(log_start);
  const auto* head = static_cast<const TCG_PCR_EVENT2*>(event);
  if (header == nullptr || header->numberOfAlgorithms == 0 || head->DigestCount != header->numberOfAlgorithms) return 0;

  // Each digest is a 2-byte algorithm id and as many bytes as the header gives for it. A SHA-1 and
  // a SHA-256 digest take 22 + 34 bytes; with 12 bytes before them, the 4-byte EventSize and 10
  // bytes of event data, the event has 82.
  const uint8_t* cursor = head->Digests;
  for (uint32_t i = 0; i < head->DigestCount; ++i) {
    const auto* digest = reinterpret_cast<const TPMT_HA*>(cursor);
    const TCG_EfiSpecIdEventAlgorithmSize* algorithm = find_algorithm(*header, digest->hashAlg);
    if (algorithm == nullptr) return 0;
    cursor = digest->digest + algorithm->digestSize;
  }

  const auto* tail = reinterpret_cast<const TCG_PCR_EVENT2_TAIL*>(cursor);
  if (head->EventType == 0 && tail->EventSize == 0) return 0;

  // Added in 64 bits, so that a huge EventSize exceeds the limit instead of wrapping to a small
  // size.
  const uint64_t size = address_of(tail->Event) - address_of(event) + tail->EventSize;
  return size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0;
}

void tpm_log_table_publish() {
  const firmware_log log = find_log();
  if (log.start == 0) return;

  const uint64_t log_length = log_length_of(log);
  const uint32_t final_events_length = final_events_length_of(log);
  const uint64_t table_size = sizeof(tpm_log_table) + log_length;
  pool_block<tpm_log_table> table;
  // The length is tested first: UINT64_MAX, from a last event below the start, has wrapped
  // `table_size` to 11.
  if (log_length > UINT32_MAX || table.allocate(EfiACPIReclaimMemory, table_size) != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Unable to allocate memory for event log\n");
    return;
  }

  memset(table.get(), 0, table_size);
  table->log_length = static_cast<uint32_t>(log_length);
  table->final_events_length = final_events_length;
  table->log_format = static_cast<uint8_t>(log.format);
  memmove(table->log_bytes, pointer_to(log.start), log_length);
  // Once installed, the block belongs to the configuration table; otherwise `table` frees it.
  if (config_table_install(TPM_LOG_TABLE_GUID, table.get()) == EFI_SUCCESS) table.release();
}

}  // namespace quarn
