/*
 * Turns the "video" option into a mode number for a display, without setting the mode. A request
 * can name a number, a geometry, the largest mode or a listing. Apart from the request by number,
 * these go through one walk over the display's modes, which hands each mode's information to a
 * visitor and stops when the visitor returns true. The walk's context is a single integer that
 * serves as the visitor's argument and also as the result when no visitor stops it.
 */
#include "graphics_console/graphics_modes.h"

#include "command_line_options/framebuffer_option.h"
#include "firmware_support/arithmetic.h"
#include "firmware_support/console.h"
#include "firmware_support/firmware.h"
#include "firmware_support/log.h"
#include "firmware_support/pool_block.h"
#include "graphics_console/pixel_format.h"

namespace quarn {
namespace {

using mode_information = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

// The firmware allocates the information, and `info` takes ownership and frees it. The size it
// reports is not needed.
EFI_STATUS query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* display, uint32_t mode, pool_block<mode_information>& info) {
  size_t size = 0;
  return display->QueryMode(display, mode, &size, info.receive());
}

uint32_t choose_by_number(EFI_GRAPHICS_OUTPUT_PROTOCOL* display) {
  const uint32_t current = display->Mode->Mode;
  const uint32_t requested = framebuffer_option.mode_or_width;
  // The current mode needs no query and no checks.
  if (requested == current) return current;

  pool_block<mode_information> info;
  // Mode numbers run from 0 to MaxMode - 1. A request that fails one of these checks is logged and
  // leaves the current mode in place.
  if (requested >= display->Mode->MaxMode) {
    log_message(LOG_ERROR "ERROR: Requested mode is invalid\n");
  } else if (query_mode(display, requested, info) != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Couldn't get mode information\n");
  } else if (!mode_is_usable(*info)) {
    log_message(LOG_ERROR "ERROR: Invalid PixelFormat\n");
  } else {
    return requested;
  }
  return current;
}

// Resolution must match exactly. A negative format and any_depth are wildcards; if both format and
// depth are given, both must match.
bool graphics_mode_matches_option(const mode_information& info, uint32_t /*mode*/, uintptr_t /*context*/) {
  const framebuffer_request& wanted = framebuffer_option;
  return mode_is_usable(info) && info.HorizontalResolution == wanted.mode_or_width &&
         info.VerticalResolution == wanted.option_height &&
         (wanted.option_format < 0 || static_cast<uint32_t>(wanted.option_format) == info.PixelFormat) &&
         (wanted.option_depth == any_depth || wanted.option_depth == mode_mask_depth(info));
}

uint32_t choose_by_geometry(EFI_GRAPHICS_OUTPUT_PROTOCOL* display) {
  const uint32_t current = display->Mode->Mode;
  // The current mode is tried first, so a display that already satisfies the request is not
  // switched to a lower-numbered match.
  if (graphics_mode_matches_option(*display->Mode->Info, current, 0)) return current;
  // The visitor ignores its context, so passing `current` only makes it the answer when nothing
  // matches.
  return graphics_modes_walk(display, graphics_mode_matches_option, current);
}

struct best_mode_choice {
  uint32_t best_mode;
  uint32_t best_area;
  uint8_t best_depth;
};

// Returns false even for a new best mode, so that the walk goes on to the end. The result builds
// up in the choice that `context` points to.
bool graphics_mode_keep_largest(const mode_information& info, uint32_t mode, uintptr_t context) {
  if (!mode_is_usable(info)) return false;

  best_mode_choice& choice = *pointer_to<best_mode_choice>(context);
  const uint32_t area = info.HorizontalResolution * info.VerticalResolution;
  const uint8_t depth = mode_mask_depth(info);
  // 1920x1080 has 2073600 pixels and beats 1600x1200 with 1920000. Depth decides only between
  // equal areas, and on a full tie the earlier mode stays.
  if (area > choice.best_area || (area == choice.best_area && depth > choice.best_depth)) {
    choice = {.best_mode = mode, .best_area = area, .best_depth = depth};
  }
  return false;
}

uint32_t choose_largest(EFI_GRAPHICS_OUTPUT_PROTOCOL* display) {
  // Starting from area 0 lets the first usable mode with a nonzero area take over.
  best_mode_choice choice = {};
  // The walk's return value is only the truncated address of the choice, so it is ignored.
  graphics_modes_walk(display, graphics_mode_keep_largest, address_of(&choice));
  return choice.best_mode;
}

// Arrays, because a table of pointers would need relocating.
const char* format_name(EFI_GRAPHICS_PIXEL_FORMAT format) {
  static constexpr char names[][4] = {"rgb", "bgr", "", "blt"};
  // The range check covers formats beyond the table, which a newer firmware might report.
  return format <= PixelBltOnly ? names[format] : "xxx";
}

bool graphics_mode_print(const mode_information& info, uint32_t mode, uintptr_t current_mode) {
  // A bit-mask mode goes by its depth. For the others, %.0 prints the 0 as nothing.
  const uint8_t depth = info.PixelFormat == PixelBitMask ? mode_mask_depth(info) : 0;
  // A current, usable RGB mode 3 prints as "Mode   3 * : Resolution 1024x768-rgb". The format has
  // no level prefix, so the list appears even when the threshold is set to quiet.
  log_message("Mode %3u %c%c: Resolution %ux%u-%s%.0hhu\n", mode, mode == current_mode ? '*' : ' ',
              mode_is_usable(info) ? ' ' : '-', info.HorizontalResolution, info.VerticalResolution,
              format_name(info.PixelFormat), depth);
  return false;
}

void list_modes(EFI_GRAPHICS_OUTPUT_PROTOCOL* display) {
  constexpr uint64_t pause_microseconds = 10'000'000;

  log_message("Available graphics modes are 0-%u\n", display->Mode->MaxMode - 1);
  console_write_utf8("  * = current mode\n  - = unusable mode\n");
  graphics_modes_walk(display, graphics_mode_print, display->Mode->Mode);
  console_write_utf8("\nPress any key to continue (or wait 10 seconds)\n");

  EFI_INPUT_KEY key = {};
  const EFI_STATUS status = console_wait_key_timeout(pause_microseconds, &key);
  // A key and a timeout both end the pause normally. After another error the wait may have been
  // cut short, so the stall gives the reader the full 10 seconds.
  if (status != EFI_SUCCESS && status != EFI_TIMEOUT) {
    log_message(LOG_ERROR "ERROR: Unable to read key, continuing in 10 seconds\n");
    (void)boot_services().Stall(pause_microseconds);
  }
}

}  // namespace

uint32_t graphics_mode_choose(EFI_GRAPHICS_OUTPUT_PROTOCOL* display) {
  const uint32_t current = display->Mode->Mode;
  switch (framebuffer_option.option_kind) {
    case framebuffer_option_mode_number: return choose_by_number(display);
    case framebuffer_option_geometry: return choose_by_geometry(display);
    case framebuffer_option_auto: return choose_largest(display);
    // Listing selects nothing, so the display stays in its current mode.
    case framebuffer_option_list: list_modes(display); return current;
    default: return current;
  }
}

// Returns the first mode that the visitor accepts, or else `context` cut to 32 bits. Modes that
// the firmware fails to describe are skipped. `info` is freed after each round, so a visitor must
// copy what it wants to keep.
uint32_t graphics_modes_walk(EFI_GRAPHICS_OUTPUT_PROTOCOL* display, graphics_mode_visitor visit, uintptr_t context) {
  for (uint32_t mode = 0; mode < display->Mode->MaxMode; ++mode) {
    pool_block<mode_information> info;
    if (query_mode(display, mode, info) == EFI_SUCCESS && visit(*info, mode, context)) return mode;
  }
  return static_cast<uint32_t>(context);
}

}  // namespace quarn
