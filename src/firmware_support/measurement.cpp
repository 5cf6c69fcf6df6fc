/*
 * Measures a buffer through the TCG2 protocol or, where that is not found, through the
 * confidential-computing one. The kind selects a compile-time tag, which supplies the PCR, the
 * event's identifier and its text. Both protocols share one template, which builds the event
 * record in pool memory and passes it to the firmware together with the data to hash. The caller's
 * function owns that record and logs failures.
 */
#include "firmware_support/measurement.h"

#include "firmware_support/arithmetic.h"
#include "firmware_support/log.h"
#include "firmware_support/memory.h"
#include "firmware_support/pool_block.h"
#include "firmware_support/protocols.h"
#include "uefi/cc_measurement.h"
#include "uefi/tcg2.h"
#include "uefi/tcg_event_log.h"

namespace quarn {
namespace {

struct event_tag {
  uint32_t tag_pcr;
  uint32_t tag_id;
  uint32_t tag_text_length;  // With the NUL.
  char tag_text[52];
};
static_assert(sizeof(event_tag) == 64);

// Runs only at compile time, so a text that does not fit tag_text stops the build instead of
// overrunning the array. Length counts the literal's NUL, which is copied too.
template <size_t Length>
consteval event_tag pcr9_tag(uint32_t id, const char (&text)[Length]) {
  event_tag tag = {.tag_pcr = 9, .tag_id = id, .tag_text_length = Length, .tag_text = {}};
  for (size_t i = 0; i < Length; ++i) tag.tag_text[i] = text[i];
  return tag;
}

// Indexed by tagged_event_kind. Attestation policies match on these identifiers and texts.
constexpr event_tag tagged_event_table[] = {
    pcr9_tag(0x8F3B22EC, "Quarn initrd"),
    pcr9_tag(0x8F3B22ED, "LOADED_IMAGE::LoadOptions"),
};

// An event whose data is a TCG_PCClientTaggedEvent.
struct [[gnu::packed]] tagged_event_record {
  EFI_TCG2_EVENT event;
  uint32_t taggedEventID;
  uint32_t taggedEventDataSize;
  char taggedEventData[];
};
// The records go to the firmware as raw bytes, so the packed layout must hold.
static_assert(sizeof(tagged_event_record) == 26);

// `record` outlives this call so that a failure is reported before the record is freed.
template <typename Protocol>
EFI_STATUS extend(Protocol* protocol, uint32_t register_index, const event_tag& tag, const void* data, uint64_t size,
                  pool_block<tagged_event_record>& record) {
  // For "Quarn initrd", 12 characters and the NUL make 13 bytes, and the record takes 26 + 13 =
  // 39.
  const uint32_t record_size = sizeof(tagged_event_record) + tag.tag_text_length;
  if (EFI_STATUS status = record.allocate(EfiLoaderData, record_size); status != EFI_SUCCESS) return status;

  // The pool block arrives with arbitrary contents, so the whole record is written before the
  // firmware sees it.
  record->event = {.Size = record_size,
                   .Header = {.HeaderSize = sizeof(EFI_TCG2_EVENT_HEADER),
                              .HeaderVersion = EFI_TCG2_EVENT_HEADER_VERSION,
                              .PCRIndex = register_index,
                              .EventType = EV_EVENT_TAG}};
  record->taggedEventID = tag.tag_id;
  record->taggedEventDataSize = tag.tag_text_length;
  memmove(record->taggedEventData, tag.tag_text, tag.tag_text_length);
  return protocol->HashLogExtendEvent(protocol, 0, address_of(data), size, &record->event);
}

}  // namespace

EFI_STATUS tagged_event_extend(const void* data, uint64_t size, tagged_event_kind kind) {
  // `kind` indexes the table directly, so a new enumerator needs its entry at the same position.
  const event_tag& tag = tagged_event_table[kind];
  pool_block<tagged_event_record> record;
  EFI_STATUS status;

  // The choice depends only on which protocol is found. If the TPM's call fails, the other
  // protocol is not tried.
  if (EFI_TCG2_PROTOCOL * tcg2; locate_protocol(&tcg2) == EFI_SUCCESS && tcg2 != nullptr) {
    status = extend(tcg2, tag.tag_pcr, tag, data, size, record);
  } else if (EFI_CC_MEASUREMENT_PROTOCOL * cc; locate_protocol(&cc) == EFI_SUCCESS && cc != nullptr) {
    uint32_t register_index = 0;
    // The guest's measurement registers have their own numbering, so the PCR is translated first
    // and the event carries the translated index.
    status = cc->MapPcrToMrIndex(cc, tag.tag_pcr, &register_index);
    if (status == EFI_SUCCESS) status = extend(cc, register_index, tag, data, size, record);
  } else {
    return EFI_UNSUPPORTED;
  }

  if (status != EFI_SUCCESS) {
    log_message(LOG_WARNING "WARNING: Failed to measure data for event %d: 0x%lx\n", static_cast<int>(kind), status);
  }
  return status;
}

}  // namespace quarn
