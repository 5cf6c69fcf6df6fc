// Cutting a command line into `name` and `name=value` tokens, and a value into comma-separated items.
#pragma once

namespace quarn {

// Cuts the token at `text` in place and returns the start of the next. Whitespace between quote marks belongs to the
// token, and the quote marks around a whole token or a whole value are dropped. `*value` is null without an '='.
char* command_line_next_param(char* text, const char** param, const char** value);

inline bool is_list_item_end(char byte) { return byte == ',' || byte == '\0'; }

// Whether the first item of `list` is exactly `item`.
bool option_list_begins_with(const char* list, const char* item);

// The list without its first item; empty after the last.
const char* option_list_rest(const char* list);

bool option_list_contains(const char* list, const char* item);

}  // namespace quarn
