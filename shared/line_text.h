// Small edits on zero-terminated texts.
#pragma once

// Removes trailing blanks (0x20 only).
void trim_trailing_blanks(char* text);
