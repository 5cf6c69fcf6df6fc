/*
 * Publishes a framebuffer record as a configuration table, fills it from a graphics mode, and
 * withdraws it again. Installing comes first and leaves the record zeroed; filling relies on those
 * zeros, since it only adds flags and does not touch the gaps. Once installed, the record belongs
 * to the caller, who can hand it back for removal.
 */
#include "graphics_console/framebuffer_description.h"

#include "firmware_support/config_table.h"
#include "firmware_support/firmware.h"
#include "firmware_support/memory.h"
#include "firmware_support/pool_block.h"
#include "graphics_console/pixel_format.h"

namespace quarn {
namespace {

void describe_channels(framebuffer_description* record, const EFI_PIXEL_BITMASK& masks) {
  record->red_bits = mask_width(masks.RedMask);
  record->red_shift = mask_shift(masks.RedMask);
  record->green_bits = mask_width(masks.GreenMask);
  record->green_shift = mask_shift(masks.GreenMask);
  record->blue_bits = mask_width(masks.BlueMask);
  record->blue_shift = mask_shift(masks.BlueMask);
  record->reserved_bits = mask_width(masks.ReservedMask);
  record->reserved_shift = mask_shift(masks.ReservedMask);
  // The reserved bits count as well: four masks of 8 bits make a depth of 32.
  record->depth = record->red_bits + record->green_bits + record->blue_bits + record->reserved_bits;
}

}  // namespace

constinit EFI_GUID FRAMEBUFFER_DESCRIPTION_TABLE_GUID = {
    0xE03FC20A, 0x85DC, 0x406E, {0xB9, 0x0E, 0x4A, 0xB5, 0x02, 0x37, 0x1D, 0x95}};

framebuffer_description* framebuffer_description_install() {
  pool_block<framebuffer_description> record;
  // Memory of this type is not reclaimed when boot services end, so the kernel can still read the
  // record.
  if (record.allocate(EfiACPIReclaimMemory) != EFI_SUCCESS) return nullptr;
  memset(record.get(), 0, sizeof(framebuffer_description));
  // Until the table is installed the pool block keeps ownership, so a failure here frees the
  // record on return.
  if (config_table_install(FRAMEBUFFER_DESCRIPTION_TABLE_GUID, record.get()) != EFI_SUCCESS) return nullptr;
  return record.release();
}

// The table is withdrawn before the memory is freed, so that it does not point at a freed record.
void framebuffer_description_remove(framebuffer_description* record) {
  if (record == nullptr) return;
  (void)config_table_remove(FRAMEBUFFER_DESCRIPTION_TABLE_GUID);
  (void)boot_services().FreePool(record);
}

void framebuffer_description_fill(framebuffer_description* record, const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode) {
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info = *mode.Info;

  record->record_kind = framebuffer_record_kind;
  record->width = static_cast<uint16_t>(info.HorizontalResolution);
  record->height = static_cast<uint16_t>(info.VerticalResolution);
  // The address is split in two: 0x4000000000 gives a low half of 0 and a high half of 0x40.
  record->base_low = static_cast<uint32_t>(mode.FrameBufferBase);
  record->base_high = static_cast<uint32_t>(mode.FrameBufferBase >> 32);
  record->page_count = 1;

  describe_channels(record, channel_masks(info));
  // Needs the depth that describe_channels has just set. A line of 1024 pixels at 32 bits takes
  // 4096 bytes. It counts the pixels per scan line, which may exceed the visible width.
  record->line_bytes = static_cast<uint16_t>(info.PixelsPerScanLine * record->depth / 8);
  record->size_bytes = uint32_t{record->line_bytes} * record->height;

  if (record->base_high != 0) record->capability_flags |= framebuffer_flag_base_high;
  record->capability_flags |= framebuffer_flag_filled;
}

}  // namespace quarn
