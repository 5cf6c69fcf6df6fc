/*
 * Picks a display, switches it to the requested mode, then describes the result for the kernel.
 * The candidates are the handles that carry a graphics output protocol; the chosen handle is kept
 * beside its protocol because the EDID is looked up on the same handle.
 */
#include "graphics_console/graphics_console.h"

#include "firmware_support/log.h"
#include "firmware_support/memory.h"
#include "firmware_support/protocols.h"
#include "graphics_console/graphics_modes.h"
#include "graphics_console/pixel_format.h"
#include "uefi/console_out_device.h"
#include "uefi/edid.h"

namespace quarn {
namespace {

struct display_device {
  EFI_HANDLE handle = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* output = nullptr;
};

// The usable display that the console writes to, or else the first usable one.
display_device choose_display(const handle_list<EFI_GRAPHICS_OUTPUT_PROTOCOL>& handles) {
  display_device first_usable;
  for (EFI_HANDLE handle : handles) {
    EFI_GRAPHICS_OUTPUT_PROTOCOL* output;
    // A display whose current mode is unusable is passed over, even if the console writes to it.
    if (handle_protocol(handle, &output) != EFI_SUCCESS || !mode_is_usable(*output->Mode->Info)) continue;

    EFI_CONSOLE_OUT_DEVICE* marker;
    // Only the marker's presence matters; its interface is not used. A match ends the search,
    // while other usable displays are merely remembered, the first one winning.
    if (handle_protocol(handle, &marker) == EFI_SUCCESS) return {handle, output};
    if (first_usable.output == nullptr) first_usable = {handle, output};
  }
  return first_usable;
}

void apply_requested_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* output) {
  const uint32_t mode = graphics_mode_choose(output);
  // No SetMode call is made if the choice is the current mode. After a failed switch the boot
  // carries on with whatever mode the protocol reports.
  if (mode != output->Mode->Mode && output->SetMode(output, mode) != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Failed to set requested mode\n");
  }
}

const edid_protocol* find_edid(EFI_HANDLE display) {
  // The active EDID goes first because it may be a platform's override of what the display itself
  // reported.
  if (EFI_EDID_ACTIVE_PROTOCOL * active; handle_protocol(display, &active) == EFI_SUCCESS) return active;
  if (EFI_EDID_DISCOVERED_PROTOCOL * found; handle_protocol(display, &found) == EFI_SUCCESS) return found;
  return nullptr;
}

void copy_edid(EFI_HANDLE display, edid_block* edid) {
  const edid_protocol* source = find_edid(display);
  // An EDID shorter than 128 bytes is treated as none. Of a longer one only the first 128 bytes
  // are kept.
  if (source != nullptr && source->Edid != nullptr && source->SizeOfEdid >= sizeof(*edid)) {
    memmove(edid, source->Edid, sizeof(*edid));
  } else {
    *edid = {};
  }
}

}  // namespace

EFI_STATUS graphics_console_prepare(framebuffer_description* record, edid_block* edid) {
  handle_list<EFI_GRAPHICS_OUTPUT_PROTOCOL> handles;
  if (EFI_STATUS status = handles.locate(); status != EFI_SUCCESS) return status;

  const display_device display = choose_display(handles);
  if (display.output == nullptr) return EFI_NOT_FOUND;

  // Must precede the filling of the record, which reads the resolution and the framebuffer's
  // address from the mode then in force.
  apply_requested_mode(display.output);
  if (record != nullptr) framebuffer_description_fill(record, *display.output->Mode);
  if (edid != nullptr) copy_edid(display.handle, edid);
  return EFI_SUCCESS;
}

}  // namespace quarn
