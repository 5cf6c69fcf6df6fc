// Levelled messages on the firmware's console.
#pragma once

// A format may begin with one of these: the byte 1, then the level as a digit. They are macros so that they join the
// format's string literal.
#define LOG_ERROR "\0013"
#define LOG_WARNING "\0014"
#define LOG_INFO "\0016"

namespace quarn {

inline constexpr int log_threshold_quiet = 3;
inline constexpr int log_threshold_default = 5;
inline constexpr int log_threshold_debug = 10;

// A message is shown if its level is below this.
extern int log_threshold;

// A levelled message is shown behind "EFI stub: ". One without a level, or with 'c' (continuation) in the level's
// place, is always shown, and bare. Returns the length of the text, 0 if its level held it back, or -1 if it was cut
// at 255 bytes. Allocates nothing, and must not be called once boot services have ended.
[[gnu::format(printf, 1, 2)]] int log_message(const char* format, ...);

}  // namespace quarn
