// The TCG EFI protocol for TPM 2.0.
#pragma once

#include "uefi/base.h"

namespace quarn {

inline constexpr EFI_GUID EFI_TCG2_PROTOCOL_GUID = {
    0x607F766C, 0x7455, 0x42BE, {0x93, 0x0B, 0xE4, 0xD7, 0x6D, 0xB2, 0x72, 0x0F}};
inline constexpr EFI_GUID EFI_TCG2_FINAL_EVENTS_TABLE_GUID = {
    0x1E2ED096, 0x30E2, 0x4254, {0xBD, 0x89, 0x86, 0x3B, 0xBE, 0xF8, 0x23, 0x25}};

// One of these selects the log that GetEventLog returns, and thereby the record layout in which it
// must be parsed.
inline constexpr uint32_t EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2 = 1;
inline constexpr uint32_t EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 = 2;
inline constexpr uint16_t EFI_TCG2_EVENT_HEADER_VERSION = 1;

// Packing matters: the fields add up to 4 + 2 + 4 + 4 = 14 bytes, while natural alignment would
// make 16.
struct [[gnu::packed]] EFI_TCG2_EVENT_HEADER {
  uint32_t HeaderSize;
  uint16_t HeaderVersion;
  uint32_t PCRIndex;
  uint32_t EventType;
};
static_assert(sizeof(EFI_TCG2_EVENT_HEADER) == 14);

// The event's data follows.
struct [[gnu::packed]] EFI_TCG2_EVENT {
  // Of the whole event, this field and the data included: 10 bytes of data make 4 + 14 + 10 = 28.
  uint32_t Size;
  EFI_TCG2_EVENT_HEADER Header;
};

struct [[gnu::packed]] EFI_TCG2_FINAL_EVENTS_TABLE {
  uint64_t Version;
  uint64_t NumberOfEvents;
  // The records vary in length, so reaching one means walking over those before it.
  uint8_t Events[];
};
static_assert(sizeof(EFI_TCG2_FINAL_EVENTS_TABLE) == 16);

struct EFI_TCG2_PROTOCOL {
  static constexpr EFI_GUID guid = EFI_TCG2_PROTOCOL_GUID;

  unused_member GetCapability;
  EFI_STATUS (*GetEventLog)(EFI_TCG2_PROTOCOL* This, uint32_t EventLogFormat, EFI_PHYSICAL_ADDRESS* EventLogLocation,
                            EFI_PHYSICAL_ADDRESS* EventLogLastEntry, BOOLEAN* EventLogTruncated);
  // The range at DataToHash is what gets measured. The event's own data only describes it in the
  // log.
  EFI_STATUS (*HashLogExtendEvent)(EFI_TCG2_PROTOCOL* This, uint64_t Flags, EFI_PHYSICAL_ADDRESS DataToHash,
                                   uint64_t DataToHashLen, EFI_TCG2_EVENT* EfiTcgEvent);
  // Later members are not used.
};

}  // namespace quarn
