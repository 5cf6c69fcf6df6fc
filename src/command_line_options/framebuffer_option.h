// The graphics mode that "video=efifb:..." asks for.
#pragma once

#include <stdint.h>

namespace quarn {

enum framebuffer_option_kind : uint32_t {
  framebuffer_option_none = 0,
  framebuffer_option_mode_number = 1,  // mode=N
  framebuffer_option_geometry = 2,     // WxH, WxH-rgb, WxH-bgr or WxH-DEPTH
  framebuffer_option_auto = 3,
  framebuffer_option_list = 4,
};

inline constexpr int32_t any_pixel_format = -1;
inline constexpr uint8_t any_depth = 0;

// `option_kind` says which of the other fields are valid.
struct framebuffer_request {
  framebuffer_option_kind option_kind;
  uint32_t mode_or_width;
  uint32_t option_height;
  int32_t option_format;  // An EFI_GRAPHICS_PIXEL_FORMAT, or any_pixel_format.
  uint8_t option_depth;
};

extern framebuffer_request framebuffer_option;

// Reads the comma-separated items behind "efifb:". The last well-formed one wins; the others are skipped silently.
void framebuffer_option_parse(const char* text);

}  // namespace quarn
