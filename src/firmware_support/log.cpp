/*
 * Sends printf-style messages to the firmware's console: strips a level prefix, drops the message
 * if its level is not below the threshold, and formats the rest into a fixed buffer on the stack.
 */
#include "firmware_support/log.h"

#include "firmware_support/console.h"
#include "firmware_support/format.h"

namespace quarn {
namespace {

constexpr int no_level = -1;

// Moves `*format` behind its level prefix, if it has one.
int read_level(const char** format) {
  const char* prefix = *format;
  if (prefix[0] != '\001') return no_level;

  const bool is_level = prefix[1] >= '0' && prefix[1] <= '7';
  if (is_level || prefix[1] == 'c') *format += 2;
  return is_level ? prefix[1] - '0' : no_level;
}

}  // namespace

int log_threshold = log_threshold_default;

int log_message(const char* format, ...) {
  const int level = read_level(&format);
  // no_level is -1, so a message without a level passes a threshold of 0 or more.
  if (level >= log_threshold) return 0;

  char text[256] = {};
  if (level != no_level) console_write_utf8("EFI stub: ");

  va_list arguments;
  va_start(arguments, format);
  const int length = quarn::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  console_write_utf8(text);

  // The cast turns a negative length into a huge one, which counts as truncated. A length of 255
  // still fits beside the NUL, 256 does not.
  if (static_cast<unsigned>(length) < sizeof(text)) return length;
  console_write_utf8("[Message truncated]\n");
  return -1;
}

}  // namespace quarn
