/*
 * Turns the firmware's load options into a UTF-8 command line and applies the options in it. The
 * text goes through two passes: converted_length counts the bytes to keep, then snprintf writes at
 * most that many into a block of that size plus a terminator. The result is parsed before it is
 * handed over, and the built-in line is parsed when it is empty.
 */
#include "command_line_options/command_line.h"

#include "command_line_options/char_class.h"
#include "command_line_options/stub_options.h"
#include "firmware_support/format.h"
#include "firmware_support/log.h"
#include "firmware_support/measurement.h"
#include "firmware_support/pool_block.h"
#include "firmware_support/unicode.h"

namespace quarn {
namespace {

// How many bytes of UTF-8 the command line takes from these units.
size_t converted_length(const CHAR16* units, size_t count) {
  size_t length = 0;
  // The length before the latest whitespace outside quote marks, where a line that is too long can
  // be cut. It stays 0 if there is no such whitespace, and then nothing of the line is kept.
  size_t last_gap = 0;
  bool quoted = false;

  for (size_t i = 0; i < count && units[i] != u'\0' && units[i] != u'\n'; ++i) {
    char32_t character = units[i];
    if (is_high_surrogate(character)) {
      // The second half would lie behind the last unit, so it must not be read.
      if (i + 1 == count) break;
      if (is_low_surrogate(units[i + 1])) character = surrogates_join(character, units[++i]);
    }

    if (character == U'"') quoted = !quoted;
    if (!quoted && character < 0x80 && is_whitespace(static_cast<char>(character))) last_gap = length;

    length += utf8_length(character);  // A lone surrogate is as long as the U+FFFD that it becomes.
    if (length > command_line_max_length) {
      log_message(LOG_ERROR "ERROR: Command line is too long: truncated to %d bytes\n", static_cast<int>(last_gap));
      return last_gap;
    }
  }
  return length;
}

}  // namespace

EFI_STATUS command_line_obtain(const EFI_LOADED_IMAGE_PROTOCOL* image, char** line) {
  pool_block<char> converted(load_options_to_utf8(image));
  if (converted.get() == nullptr) {
    log_message(LOG_ERROR "ERROR: getting command line via LOADED_IMAGE_PROTOCOL\n");
    return EFI_OUT_OF_RESOURCES;
  }

  if (EFI_STATUS status = stub_options_parse(converted.get()); status != EFI_SUCCESS) {
    log_message(LOG_ERROR "ERROR: Failed to parse EFI load options\n");
    return status;
  }

  // The built-in line is parsed for its settings alone: the caller still gets the empty line.
  if (*converted == '\0') {
    if (EFI_STATUS status = stub_options_parse(built_in_command_line); status != EFI_SUCCESS) {
      log_message(LOG_ERROR "ERROR: Failed to parse built-in command line\n");
      return status;
    }
  }

  *line = converted.release();
  return EFI_SUCCESS;
}

char* load_options_to_utf8(const EFI_LOADED_IMAGE_PROTOCOL* image) {
  const auto* options = static_cast<const CHAR16*>(image->LoadOptions);
  const uint32_t size = options != nullptr ? image->LoadOptionsSize : 0;

  // All of the bytes, also those behind the end of the line: file names are looked for there too.
  if (size != 0) (void)tagged_event_extend(options, size, tagged_event_load_options);

  // The division drops an odd last byte. Without options the count is 0, and the null pointer is
  // not read.
  const size_t length = converted_length(options, size / sizeof(CHAR16));
  pool_block<char> line;
  if (line.allocate(EfiLoaderData, length + 1) != EFI_SUCCESS) return nullptr;
  // The precision counts UTF-8 bytes, not units, so the text stops where converted_length chose,
  // and the options need no terminator.
  snprintf(line.get(), length + 1, "%.*ls", static_cast<int>(length), utf16_argument(options));
  return line.release();
}

void load_options_fixup_hook(const void** /*options*/, uint32_t* /*size*/) {}

}  // namespace quarn
