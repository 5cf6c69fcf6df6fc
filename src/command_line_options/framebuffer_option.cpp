/*
 * Reads the items of a video option into the global framebuffer_option. Each item is tried as a
 * mode number, then as a geometry, then as one of two words, and a later match replaces the kind
 * that an earlier one set. The item parsers return false without touching the global, so a
 * malformed item leaves the previous choice in force.
 */
#include "command_line_options/framebuffer_option.h"

#include "command_line_options/char_class.h"
#include "command_line_options/numbers.h"
#include "command_line_options/tokeniser.h"
#include "firmware_support/strings.h"
#include "uefi/graphics_output.h"

namespace quarn {
namespace {

// Needs at least one digit, and keeps the low bits that fit.
template <typename Number>
bool read_decimal(const char** cursor, Number* number) {
  // text_to_u64 reports no failure: without this check a missing number would read as 0.
  if (!is_digit(**cursor)) return false;
  *number = static_cast<Number>(text_to_u64(*cursor, cursor, 10));
  return true;
}

bool read_pixel_layout(const char** cursor, framebuffer_request* request) {
  if (skip_prefix(cursor, "rgb")) {
    request->option_format = PixelRedGreenBlueReserved8BitPerColor;
    return true;
  }
  if (skip_prefix(cursor, "bgr")) {
    request->option_format = PixelBlueGreenRedReserved8BitPerColor;
    return true;
  }
  // The depth has eight bits, so of a larger number the low byte remains: 288 becomes 32.
  return read_decimal(cursor, &request->option_depth);
}

bool apply_mode_number(const char* item) {
  if (!skip_prefix(&item, "mode=")) return false;
  const uint64_t number = text_to_u64(item, &item, 0);
  if (!is_list_item_end(*item)) return false;

  framebuffer_option.option_kind = framebuffer_option_mode_number;
  framebuffer_option.mode_or_width = static_cast<uint32_t>(number);
  return true;
}

bool apply_geometry(const char* item) {
  // Filled on the side and copied when the whole item has been read. "1024x768-foo" fails at the
  // 'f', after width and height were already stored here.
  framebuffer_request request = {.option_kind = framebuffer_option_geometry,
                                 .mode_or_width = 0,
                                 .option_height = 0,
                                 .option_format = any_pixel_format,
                                 .option_depth = any_depth};
  if (!read_decimal(&item, &request.mode_or_width) || !skip_prefix(&item, "x")) return false;
  if (!read_decimal(&item, &request.option_height)) return false;
  // Without a '-' both format and depth keep their "any" values; with one, a layout must follow.
  if (skip_prefix(&item, "-") && !read_pixel_layout(&item, &request)) return false;
  if (!is_list_item_end(*item)) return false;

  framebuffer_option = request;
  return true;
}

}  // namespace

framebuffer_request framebuffer_option;

void framebuffer_option_parse(const char* text) {
  for (const char* item = text; *item != '\0'; item = option_list_rest(item)) {
    if (apply_mode_number(item) || apply_geometry(item)) continue;
    // Just the kind changes here, so the other fields may still hold what an earlier item put
    // there.
    if (option_list_begins_with(item, "auto")) framebuffer_option.option_kind = framebuffer_option_auto;
    if (option_list_begins_with(item, "list")) framebuffer_option.option_kind = framebuffer_option_list;
  }
}

}  // namespace quarn
