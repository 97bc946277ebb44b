// Small edits on zero-terminated texts.
#pragma once

// Removes one trailing line feed or carriage return, if there is one.
void strip_line_end(char* text);

// Removes trailing blanks (0x20 only).
void trim_trailing_blanks(char* text);
