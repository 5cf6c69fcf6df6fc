// Event-log records of the TCG PC Client Platform Firmware Profile. A log has no padding anywhere.
#pragma once

#include "uefi/base.h"

namespace quarn {

inline constexpr uint32_t EV_NO_ACTION = 3;
inline constexpr uint32_t EV_EVENT_TAG = 6;

// Every event of a TCG 1.2 log, and the first of a crypto-agile one.
struct [[gnu::packed]] TCG_PCR_EVENT {
  uint32_t PCRIndex;
  uint32_t EventType;
  uint8_t Digest[20];
  uint32_t EventSize;
  uint8_t Event[];
};
static_assert(sizeof(TCG_PCR_EVENT) == 32);

struct [[gnu::packed]] TCG_EfiSpecIdEventAlgorithmSize {
  uint16_t algorithmId;
  uint16_t digestSize;
};

// The data of a crypto-agile log's first event.
struct [[gnu::packed]] TCG_EfiSpecIDEventStruct {
  char signature[16];
  uint32_t platformClass;
  uint8_t specVersionMinor;
  uint8_t specVersionMajor;
  uint8_t specErrata;
  uint8_t uintnSize;
  uint32_t numberOfAlgorithms;
  TCG_EfiSpecIdEventAlgorithmSize digestSizes[];
};
static_assert(offsetof(TCG_EfiSpecIDEventStruct, numberOfAlgorithms) == 24);

// A crypto-agile event is this head, DigestCount times TPMT_HA, and then the tail.
struct [[gnu::packed]] TCG_PCR_EVENT2 {
  uint32_t PCRIndex;
  uint32_t EventType;
  uint32_t DigestCount;
  uint8_t Digests[];
};
static_assert(sizeof(TCG_PCR_EVENT2) == 12);

struct [[gnu::packed]] TPMT_HA {
  uint16_t hashAlg;
  uint8_t digest[];
};

struct [[gnu::packed]] TCG_PCR_EVENT2_TAIL {
  uint32_t EventSize;
  uint8_t Event[];
};

}  // namespace quarn
