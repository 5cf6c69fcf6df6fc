/*
 * Declares the firmware's random number protocol and the identifier of its raw algorithm.
 */
#pragma once

#include "uefi/base.h"

namespace quarn {

inline constexpr EFI_GUID EFI_RNG_PROTOCOL_GUID = {
    0x3152BCA5, 0xEADE, 0x433D, {0x86, 0x2E, 0xC0, 0x1C, 0xDC, 0x29, 0x1F, 0x44}};
inline constexpr EFI_GUID EFI_RNG_ALGORITHM_RAW = {
    0xE43176D7, 0xB6E8, 0x4827, {0xB7, 0x84, 0x7F, 0xFD, 0xC4, 0xB6, 0x85, 0x61}};

struct EFI_RNG_PROTOCOL {
  static constexpr EFI_GUID guid = EFI_RNG_PROTOCOL_GUID;

  unused_member GetInfo;
  // A null RNGAlgorithm leaves the choice to the firmware's default.
  EFI_STATUS (*GetRNG)(EFI_RNG_PROTOCOL* This, const EFI_GUID* RNGAlgorithm, size_t RNGValueLength, void* RNGValue);
};

}  // namespace quarn
