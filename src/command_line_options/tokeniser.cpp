/*
 * Splits text by moving pointers and writing terminators, so names and values point into the
 * caller's buffer and live as long as it does. The list functions change nothing and step from
 * comma to comma.
 */
#include "command_line_options/tokeniser.h"

#include "command_line_options/char_class.h"
#include "firmware_support/strings.h"

namespace quarn {

char* command_line_next_param(char* text, const char** param, const char** value) {
  const bool opens_with_quote = *text == '"';
  char* const token = opens_with_quote ? text + 1 : text;

  char* equals = nullptr;
  char* end = token;
  for (bool quoted = opens_with_quote; *end != '\0' && (quoted || !is_whitespace(*end)); ++end) {
    // The first '=' splits, unless it opens the token.
    if (*end == '=' && end != token && equals == nullptr) equals = end;
    if (*end == '"') quoted = !quoted;
  }

  *param = token;
  *value = nullptr;
  const bool value_opens_with_quote = equals != nullptr && equals[1] == '"';
  if (equals != nullptr) {
    *equals = '\0';
    *value = value_opens_with_quote ? equals + 2 : equals + 1;
  }
  // Dropped only if an opening mark was dropped too: a="b c" gives the value b c.
  if ((opens_with_quote || value_opens_with_quote) && end != token && end[-1] == '"') end[-1] = '\0';

  if (*end != '\0') *end++ = '\0';
  return whitespace_skip(end);
}

bool option_list_begins_with(const char* list, const char* item) {
  return skip_prefix(&list, item) && is_list_item_end(*list);
}

const char* option_list_rest(const char* list) {
  while (!is_list_item_end(*list)) ++list;
  // A terminator is not stepped over, which is what ends the callers' loops.
  return *list == ',' ? list + 1 : list;
}

bool option_list_contains(const char* list, const char* item) {
  for (; *list != '\0'; list = option_list_rest(list)) {
    if (option_list_begins_with(list, item)) return true;
  }
  return false;
}

}  // namespace quarn
