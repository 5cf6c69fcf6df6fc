// Measurement in a confidential-computing guest. Its events and its final-events table have the TCG2 layouts, with
// the index of a measurement register in place of the PCR's.
#pragma once

#include "uefi/base.h"
#include "uefi/tcg2.h"

namespace quarn {

inline constexpr EFI_GUID EFI_CC_MEASUREMENT_PROTOCOL_GUID = {
    0x96751A3D, 0x72F4, 0x41A6, {0xA7, 0x94, 0xED, 0x5D, 0x0E, 0x67, 0xAE, 0x6B}};
inline constexpr EFI_GUID EFI_CC_FINAL_EVENTS_TABLE_GUID = {
    0xDD4A4648, 0x2DE7, 0x4665, {0x96, 0x4D, 0x21, 0xD9, 0xEF, 0x5F, 0xB4, 0x46}};

using EFI_CC_EVENT = EFI_TCG2_EVENT;

struct EFI_CC_MEASUREMENT_PROTOCOL {
  static constexpr EFI_GUID guid = EFI_CC_MEASUREMENT_PROTOCOL_GUID;

  unused_member GetCapability;
  EFI_STATUS (*GetEventLog)(EFI_CC_MEASUREMENT_PROTOCOL* This, uint32_t EventLogFormat,
                            EFI_PHYSICAL_ADDRESS* EventLogLocation, EFI_PHYSICAL_ADDRESS* EventLogLastEntry,
                            BOOLEAN* EventLogTruncated);
  EFI_STATUS (*HashLogExtendEvent)(EFI_CC_MEASUREMENT_PROTOCOL* This, uint64_t Flags, EFI_PHYSICAL_ADDRESS DataToHash,
                                   uint64_t DataToHashLen, EFI_CC_EVENT* EfiCcEvent);
  EFI_STATUS (*MapPcrToMrIndex)(EFI_CC_MEASUREMENT_PROTOCOL* This, uint32_t PcrIndex, uint32_t* MrIndex);
};

}  // namespace quarn
